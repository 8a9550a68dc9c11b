// A Cryptoki module as a test reaches it: loaded by file name the way the
// suite loads vendor libraries (install folder, then system folder), bound
// through its function list, finalised and unloaded at the end.
#pragma once

#include <p11-kit/pkcs11.h>

#include <string>
#include <vector>

#include "platform/library.h"

namespace p11test {

using Bytes = std::vector<unsigned char>;

class Module {
 public:
  Module() = default;
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Loads "Name.dll" (or a host path) and takes its function list; no
  // C_Initialize yet.
  bool Load(const std::string& name);
  CK_FUNCTION_LIST* operator->() const { return f_; }
  CK_FUNCTION_LIST* get() const { return f_; }

  // C_Initialize with no arguments; true on success.
  bool Init();

  // Slots with a token, in the module's order.
  std::vector<CK_SLOT_ID> Slots(bool tokenPresent = true) const;
  // A session on the first slot with a token (0 when none).
  CK_SESSION_HANDLE Open(bool rw = true) const;
  CK_RV Login(CK_SESSION_HANDLE s, const std::string& pin, CK_USER_TYPE user = CKU_USER) const;
  // Every object matching the template.
  std::vector<CK_OBJECT_HANDLE> Find(CK_SESSION_HANDLE s, std::vector<CK_ATTRIBUTE> t) const;
  // Objects of a class, optionally with an identifier.
  std::vector<CK_OBJECT_HANDLE> FindClass(CK_SESSION_HANDLE s, CK_OBJECT_CLASS cls,
                                          const Bytes& id = {}) const;
  // One attribute's value; empty when it cannot be read.
  Bytes Attribute(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE type) const;
  CK_ULONG UlongAttribute(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE type) const;
  // Signs `data` with `mechanism`; CKR_* in *rv.
  Bytes Sign(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE key, CK_MECHANISM_TYPE mechanism,
             const Bytes& data, CK_RV* rv = nullptr) const;

 private:
  platform::library::Handle handle_ = nullptr;
  CK_FUNCTION_LIST* f_ = nullptr;
  bool initialized_ = false;
};

// A template entry over a value kept by the caller.
template <class T>
CK_ATTRIBUTE Attr(CK_ATTRIBUTE_TYPE type, T& value) {
  return CK_ATTRIBUTE{type, &value, sizeof(T)};
}
inline CK_ATTRIBUTE Attr(CK_ATTRIBUTE_TYPE type, Bytes& value) {
  return CK_ATTRIBUTE{type, value.data(), value.size()};
}

// The text of a NUL-terminated identifier as bytes ("ZERE_ECC#2" and its NUL).
Bytes TextId(const std::string& text);

// Runs a program of the system (pkcs11-tool, openssl, softhsm2-util) with the
// sanitizer runtime preloaded when the build is sanitized, so that it can
// load our sanitized modules. Its exit code; standard output and error in
// *out.
int RunTool(const std::string& command, std::string* out = nullptr);

}  // namespace p11test
