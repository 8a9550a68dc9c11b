// Finding objects and reading their attributes.
#include "sim/ukey/pkcs11/internal.h"

namespace ukey::p11 {

// Matching handles are saved in the session, so later FindObjects calls page through a fixed list.
// A second Init before Final is refused. Private keys are listed only while the user is logged in.
CK_RV FindObjectsInit(CK_SESSION_HANDLE h, const Template& t) {
  Bound b;
  if (CK_RV rv = Bind(h, b)) return rv;
  if (b.session->found) return CKR_OPERATION_ACTIVE;
  const token::Device& dev = b.session->app.device();
  std::vector<CK_OBJECT_HANDLE> found;
  for (const ObjectRef& ref : TokenObjects(dev.Serial(), dev.Insertion(), *b.app, b.login.user)) {
    if (!Matches(AttributesOf(b.key->typeCode, ref), t)) continue;
    // The global lock is held only while a handle is handed out; attribute building and matching
    // run without it.
    State& s = State::Get();
    std::lock_guard<std::mutex> g(s.mutex);
    found.push_back(s.HandleOf(ref.id));
  }
  b.session->found = std::move(found);
  b.session->foundNext = 0;
  return CKR_OK;
}

CK_RV FindObjects(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE* out, CK_ULONG max, CK_ULONG& count) {
  Bound b;
  if (CK_RV rv = Bind(h, b)) return rv;
  if (!b.session->found) return CKR_OPERATION_NOT_INITIALIZED;
  const auto& found = *b.session->found;
  count = 0;
  // Copies at most max handles, starting at foundNext. For example, with 5 found and max 2,
  // successive calls return 2, 2, 1 and then 0 handles.
  while (count < max && b.session->foundNext < found.size())
    out[count++] = found[b.session->foundNext++];
  return CKR_OK;
}

CK_RV FindObjectsFinal(CK_SESSION_HANDLE h) {
  Bound b;
  CK_RV rv = Bind(h, b);
  // A search is ended even on a key that has been pulled meanwhile.
  if (rv != CKR_OK && rv != CKR_DEVICE_REMOVED) return rv;
  // If the key has been pulled and no search is active, the removal code is returned rather than
  // not-initialised.
  if (!b.session->found) return rv != CKR_OK ? rv : CKR_OPERATION_NOT_INITIALIZED;
  b.session->found.reset();
  return rv;
}

CK_RV GetAttributeValue(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE obj, CK_ATTRIBUTE* attrs,
                        CK_ULONG count) {
  Bound b;
  if (CK_RV rv = Bind(h, b)) return rv;
  ObjectRef ref;
  if (CK_RV rv = Resolve(b, obj, ref)) return rv;
  return CopyOut(AttributesOf(b.key->typeCode, ref), attrs, count);
}

CK_RV GetObjectSize(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE obj, CK_ULONG& size) {
  Bound b;
  if (CK_RV rv = Bind(h, b)) return rv;
  ObjectRef ref;
  if (CK_RV rv = Resolve(b, obj, ref)) return rv;
  size = 0;
  // Sums the byte lengths of the values only. Sensitive attributes have no entry in values, so
  // they add nothing.
  for (const auto& [type, value] : AttributesOf(b.key->typeCode, ref).values) size += value.size();
  return CKR_OK;
}

}  // namespace ukey::p11
