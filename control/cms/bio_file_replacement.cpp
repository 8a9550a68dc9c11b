/*
 * Defines a write-only OpenSSL BIO type whose data pointer is a FileReplacement: each write goes
 * straight to it, a flush reports success and other controls return 0. The method is built once
 * and shared by every BIO made here.
 */
#include "control/cms/bio_file_replacement.h"

#include <string_view>

namespace cms {
namespace {

int Write(BIO* bio, const char* data, int size) {
  auto* file = static_cast<platform::files::FileReplacement*>(BIO_get_data(bio));
  // A missing target or failed write returns -1, so the OpenSSL writer sees an error and stops.
  if (!file || size < 0) return -1;
  return file->Write(std::string_view(data, static_cast<size_t>(size))) ? size : -1;
}

long Control(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int Create(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

BIO_METHOD* Method() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "file replacement");
    BIO_meth_set_write(m, Write);
    BIO_meth_set_ctrl(m, Control);
    BIO_meth_set_create(m, Create);
    return m;
  }();
  return method;
}

}  // namespace

BIO* NewReplacementBio(platform::files::FileReplacement* file) {
  BIO* bio = BIO_new(Method());
  if (bio) BIO_set_data(bio, file);
  return bio;
}

}  // namespace cms
