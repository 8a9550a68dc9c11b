/*
 * Wraps a PKCS#11 module for tests. Load opens the library and fetches its function list into f_,
 * and Init calls C_Initialize. Every session, search, attribute and signing helper goes through
 * f_, so Load must succeed before any of them is called. The destructor finalizes only after a
 * successful Init and then frees the library. TextId and RunTool stand apart: one builds
 * identifiers, the other runs command-line tools.
 */
#include "tests/support/p11_module.h"

#include <stdio.h>
#include <sys/wait.h>

namespace p11test {

Module::~Module() {
  // C_Finalize is only called when an Init succeeded.
  if (f_ && initialized_) f_->C_Finalize(nullptr);
  platform::library::Free(handle_);
}

bool Module::Load(const std::string& name) {
  handle_ = platform::library::Load(name);
  if (!handle_) return false;
  auto get = reinterpret_cast<CK_C_GetFunctionList>(
      platform::library::Symbol(handle_, "C_GetFunctionList"));
  // Succeeds only when the symbol exists, returns CKR_OK and yields a non-null list.
  return get && get(&f_) == CKR_OK && f_;
}

bool Module::Init() {
  CK_RV rv = f_->C_Initialize(nullptr);
  // Once true it stays true, so a later failing Init does not stop the destructor from finalizing
  // the earlier one.
  initialized_ = initialized_ || rv == CKR_OK;
  return rv == CKR_OK;
}

std::vector<CK_SLOT_ID> Module::Slots(bool tokenPresent) const {
  CK_ULONG n = 0;
  // The first call, with a null buffer, asks for the count and the second fills the vector; n is
  // read back and the vector is resized to it. A count of 0 skips the second call and returns
  // empty.
  if (f_->C_GetSlotList(tokenPresent, nullptr, &n) != CKR_OK) return {};
  std::vector<CK_SLOT_ID> slots(n);
  if (n && f_->C_GetSlotList(tokenPresent, slots.data(), &n) != CKR_OK) return {};
  slots.resize(n);
  return slots;
}

CK_SESSION_HANDLE Module::Open(bool rw) const {
  auto slots = Slots();
  // Returns 0 when no slot has a token; only the first slot is used, even when there are several.
  if (slots.empty()) return 0;
  CK_SESSION_HANDLE s = 0;
  CK_FLAGS flags = CKF_SERIAL_SESSION | (rw ? CKF_RW_SESSION : 0);
  return f_->C_OpenSession(slots[0], flags, nullptr, nullptr, &s) == CKR_OK ? s : 0;
}

CK_RV Module::Login(CK_SESSION_HANDLE s, const std::string& pin, CK_USER_TYPE user) const {
  // C_Login takes a non-const pointer, so the pin goes through a modifiable copy.
  std::string copy = pin;
  return f_->C_Login(s, user, reinterpret_cast<CK_UTF8CHAR*>(copy.data()), copy.size());
}

std::vector<CK_OBJECT_HANDLE> Module::Find(CK_SESSION_HANDLE s,
                                           std::vector<CK_ATTRIBUTE> t) const {
  std::vector<CK_OBJECT_HANDLE> out;
  if (f_->C_FindObjectsInit(s, t.data(), t.size()) != CKR_OK) return out;
  // Reads handles 16 at a time until a call fails or returns none; C_FindObjectsFinal runs after
  // every successful init, so the session can start another search.
  CK_OBJECT_HANDLE batch[16];
  CK_ULONG n = 0;
  while (f_->C_FindObjects(s, batch, 16, &n) == CKR_OK && n > 0) out.insert(out.end(), batch, batch + n);
  f_->C_FindObjectsFinal(s);
  return out;
}

std::vector<CK_OBJECT_HANDLE> Module::FindClass(CK_SESSION_HANDLE s, CK_OBJECT_CLASS cls,
                                                const Bytes& id) const {
  // Each template entry points at its value, so a mutable copy of id and the parameter cls must
  // live until Find returns. An empty id filters by class alone.
  Bytes idCopy = id;
  std::vector<CK_ATTRIBUTE> t = {Attr(CKA_CLASS, cls)};
  if (!id.empty()) t.push_back(Attr(CKA_ID, idCopy));
  return Find(s, t);
}

Bytes Module::Attribute(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE type) const {
  // The first call, with a null pValue, reports the length in ulValueLen and the second fills a
  // buffer of that size. Either call failing gives an empty result, and so does a zero-length
  // attribute.
  CK_ATTRIBUTE a{type, nullptr, 0};
  if (f_->C_GetAttributeValue(s, o, &a, 1) != CKR_OK) return {};
  Bytes v(a.ulValueLen);
  a.pValue = v.data();
  if (f_->C_GetAttributeValue(s, o, &a, 1) != CKR_OK) return {};
  v.resize(a.ulValueLen);
  return v;
}

CK_ULONG Module::UlongAttribute(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o,
                                CK_ATTRIBUTE_TYPE type) const {
  // The call's result is not checked; v keeps this preset unless the module writes it.
  CK_ULONG v = CK_UNAVAILABLE_INFORMATION;
  CK_ATTRIBUTE a{type, &v, sizeof v};
  f_->C_GetAttributeValue(s, o, &a, 1);
  return v;
}

Bytes Module::Sign(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE key, CK_MECHANISM_TYPE mechanism,
                   const Bytes& data, CK_RV* rv) const {
  CK_MECHANISM m{mechanism, nullptr, 0};
  CK_RV r = f_->C_SignInit(s, &m, key);
  // A fixed 512-byte buffer is passed with n as its capacity, and n comes back as the length of
  // the signature. The mechanism takes no parameters. A failed C_SignInit skips C_Sign, and its
  // code is the one put in *rv.
  Bytes sig(512);
  CK_ULONG n = sig.size();
  Bytes in = data;
  if (r == CKR_OK) r = f_->C_Sign(s, in.data(), in.size(), sig.data(), &n);
  if (rv) *rv = r;
  if (r != CKR_OK) return {};
  sig.resize(n);
  return sig;
}

Bytes TextId(const std::string& text) {
  Bytes id(text.begin(), text.end());
  // Appends a NUL, so "ab" becomes three bytes: 'a', 'b', 0.
  id.push_back(0);
  return id;
}

int RunTool(const std::string& command, std::string* out) {
  // The preload path comes from the build; when it is empty the command runs unchanged.
  std::string preload = ORVA_SANITIZER_PRELOAD;
  std::string line = preload.empty()
                         ? command
                         : "env LD_PRELOAD='" + preload +
                               "' ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 " + command;
  // stderr is merged into the captured text.
  FILE* pipe = popen((line + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  int status = pclose(pipe);
  if (out) *out = text;
  // Returns -1 when popen fails or the program did not exit normally, for instance when a signal
  // killed it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace p11test
