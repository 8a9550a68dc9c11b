// The files of an application, each with its own read and write rights; who
// may create files is the application's own right.
#include <cstring>

#include "platform/skf/skf.h"
#include "sim/ukey/token/application.h"

namespace ukey::token {
namespace {
// At most 64 files for each application, each at most 1,048,576 bytes.
constexpr size_t kMaxFiles = 64;
constexpr uint32_t kMaxFileSize = 1u << 20;

// Works on read-only snapshots; the Modify paths use FindFile on the locked copy instead.
const store::File* Find(const store::Application& app, const std::string& name) {
  for (const auto& f : app.files)
    if (f.name == name) return &f;
  return nullptr;
}
}  // namespace

std::vector<std::string> Application::FileNames(const store::Application& app) {
  std::vector<std::string> names;
  for (const auto& f : app.files) names.push_back(f.name);
  return names;
}

uint32_t Application::GetFileInfo(const store::Application& app, const std::string& name,
                                  FileInfo& out) {
  const store::File* f = Find(app, name);
  if (!f) return SAR_FILE_NOT_EXIST;
  out = {f->name, f->size, f->readRights, f->writeRights};
  return SAR_OK;
}

uint32_t Application::CreateFile(const std::string& name, uint32_t size, uint32_t readRights,
                                 uint32_t writeRights) const {
  // The name, size and rights are checked before Login and the lock, so bad arguments never touch
  // the record.
  if (!store::ValidName(name)) return SAR_NAMELENERR;
  if (size > kMaxFileSize || !ValidRights(readRights) || !ValidRights(writeRights))
    return SAR_INVALIDPARAMERR;
  // The login state read here is used inside the lock.
  SecureState state = Login();
  return Modify([&](Key& k, store::Application& a, bool&) -> uint32_t {
    if (!RightsAllow(a.createFileRights, state)) return SAR_USER_NOT_LOGGED_IN;
    if (a.FindFile(name)) return SAR_FILE_ALREADY_EXIST;
    // Free space is checked before the file is added, so its whole size must fit in what is free
    // now; a size of zero needs only a free slot.
    if (a.files.size() >= kMaxFiles || k.FreeSpace() < size) return SAR_NO_ROOM;
    store::File f;
    f.name = name;
    f.size = size;
    f.readRights = readRights;
    f.writeRights = writeRights;
    // A new file is its full size at once, filled with zeros.
    f.data.assign(size, 0);
    a.files.push_back(std::move(f));
    return SAR_OK;
  });
}

uint32_t Application::DeleteFile(const std::string& name) const {
  SecureState state = Login();
  return Modify([&](Key&, store::Application& a, bool&) -> uint32_t {
    store::File* f = a.FindFile(name);
    if (!f) return SAR_FILE_NOT_EXIST;
    // Deleting a file needs its write rights, not the right to create files.
    if (!RightsAllow(f->writeRights, state)) return SAR_USER_NOT_LOGGED_IN;
    std::erase_if(a.files, [&](const store::File& x) { return x.name == name; });
    return SAR_OK;
  });
}

uint32_t Application::ReadFile(const store::Application& app, const std::string& name,
                               uint32_t offset, uint32_t size, Bytes& out) const {
  const store::File* f = Find(app, name);
  if (!f) return SAR_FILE_NOT_EXIST;
  if (!RightsAllow(f->readRights, Login())) return SAR_USER_NOT_LOGGED_IN;
  // An offset equal to the size is allowed and reads nothing.
  if (offset > f->size) return SAR_INDATALENERR;
  // For a file of 100 bytes, offset 90 and a request of 50 give n = 10.
  size_t n = std::min<size_t>(size, f->size - offset);
  out.assign(f->data.begin() + offset, f->data.begin() + static_cast<long>(offset + n));
  return SAR_OK;
}

uint32_t Application::WriteFile(const std::string& name, uint32_t offset, const uint8_t* data,
                                uint32_t size) const {
  SecureState state = Login();
  return Modify([&](Key&, store::Application& a, bool&) -> uint32_t {
    store::File* f = a.FindFile(name);
    if (!f) return SAR_FILE_NOT_EXIST;
    if (!RightsAllow(f->writeRights, state)) return SAR_USER_NOT_LOGGED_IN;
    // Written as a subtraction so offset plus size cannot wrap: for a file of 100 bytes, offset 90
    // and size 20 give 20 > 10, which is refused.
    if (offset > f->size || size > f->size - offset) return SAR_INDATALENERR;
    // A size of zero copies nothing, so `data` is not read then.
    if (size) std::memcpy(f->data.data() + offset, data, size);
    return SAR_OK;
  });
}

}  // namespace ukey::token
