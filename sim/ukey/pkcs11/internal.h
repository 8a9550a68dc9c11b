// The module's work behind its entry points. The entry points (front_*.cpp)
// check the caller's pointers and hand off here; everything here may assume
// its arguments are readable and answers with Cryptoki codes.
#pragma once

#include <p11-kit/pkcs11.h>

#include <mutex>
#include <string>
#include <vector>

#include "sim/ukey/pkcs11/objects.h"
#include "sim/ukey/pkcs11/state.h"
#include "sim/ukey/pkcs11/templates.h"

namespace ukey::p11 {

// ---- a session and its token as they are now (session_ops.cpp) ----
struct Bound {
  std::shared_ptr<Session> session;
  std::unique_lock<std::mutex> lock;  // the session's own
  std::shared_ptr<const store::Key> key;
  const store::Application* app = nullptr;
  token::SecureState login;
};
// CKR_SESSION_HANDLE_INVALID for a handle of no open session,
// CKR_DEVICE_REMOVED once the key has been pulled.
CK_RV Bind(CK_SESSION_HANDLE h, Bound& b);
CK_STATE SessionState(const Session& s, token::SecureState login);
// The object `h` names in the session's token; private keys only while the
// user is logged in unless `evenHidden`.
CK_RV Resolve(const Bound& b, CK_OBJECT_HANDLE h, ObjectRef& out, bool evenHidden = false);

// The process's one object for a container of a key as plugged in, which
// keeps its private keys parsed between calls.
std::shared_ptr<token::Container> SharedContainer(const token::Application& app,
                                                  const std::string& name);

// ---- general and slots (general_ops.cpp) ----
CK_RV Initialize(const CK_C_INITIALIZE_ARGS* args);
CK_RV Finalize();
void FillInfo(CK_INFO& info);
std::vector<CK_SLOT_ID> SlotList(bool tokenPresent);
CK_RV SlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO& info);
CK_RV TokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO& info);
CK_RV MechanismList(CK_SLOT_ID slot, std::vector<CK_MECHANISM_TYPE>& out);
CK_RV MechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO& info);
// The key behind a slot: CKR_SLOT_ID_INVALID, CKR_TOKEN_NOT_PRESENT.
CK_RV KeyOfSlot(CK_SLOT_ID slot, std::string& serial);

// ---- sessions and PINs (session_ops.cpp) ----
CK_RV OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_SESSION_HANDLE& out);
CK_RV CloseSession(CK_SESSION_HANDLE h);
CK_RV CloseAllSessions(CK_SLOT_ID slot);
CK_RV GetSessionInfo(CK_SESSION_HANDLE h, CK_SESSION_INFO& info);
CK_RV Login(CK_SESSION_HANDLE h, CK_USER_TYPE user, const std::string& pin);
CK_RV Logout(CK_SESSION_HANDLE h);
CK_RV InitPin(CK_SESSION_HANDLE h, const std::string& pin);
CK_RV SetPin(CK_SESSION_HANDLE h, const std::string& oldPin, const std::string& newPin);

// ---- objects (object_ops.cpp, object_edit.cpp) ----
CK_RV FindObjectsInit(CK_SESSION_HANDLE h, const Template& t);
CK_RV FindObjects(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE* out, CK_ULONG max, CK_ULONG& count);
CK_RV FindObjectsFinal(CK_SESSION_HANDLE h);
CK_RV GetAttributeValue(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE obj, CK_ATTRIBUTE* attrs,
                        CK_ULONG count);
CK_RV GetObjectSize(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE obj, CK_ULONG& size);
CK_RV SetAttributeValue(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE obj, const Template& t);
CK_RV CreateObject(CK_SESSION_HANDLE h, const Template& t, CK_OBJECT_HANDLE& out);
CK_RV DestroyObject(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE obj);

// ---- cryptography (crypto_ops.cpp, key_generation.cpp) ----
CK_RV OperationInit(CK_SESSION_HANDLE h, OpKind kind, const CK_MECHANISM& mechanism,
                    CK_OBJECT_HANDLE key);
// One-part Sign, Encrypt, Decrypt: `out` null asks for the length.
CK_RV OneShot(CK_SESSION_HANDLE h, OpKind kind, const uint8_t* in, CK_ULONG inLen, uint8_t* out,
              CK_ULONG& outLen);
CK_RV Update(CK_SESSION_HANDLE h, OpKind kind, const uint8_t* in, CK_ULONG inLen);
CK_RV SignFinal(CK_SESSION_HANDLE h, uint8_t* out, CK_ULONG& outLen);
CK_RV Verify(CK_SESSION_HANDLE h, const uint8_t* data, CK_ULONG dataLen, const uint8_t* sig,
             CK_ULONG sigLen);
CK_RV VerifyFinal(CK_SESSION_HANDLE h, const uint8_t* sig, CK_ULONG sigLen);
CK_RV GenerateKeyPair(CK_SESSION_HANDLE h, const CK_MECHANISM& mechanism,
                      const Template& publicTemplate, const Template& privateTemplate,
                      CK_OBJECT_HANDLE& publicKey, CK_OBJECT_HANDLE& privateKey);
CK_RV GenerateRandom(CK_SESSION_HANDLE h, uint8_t* out, CK_ULONG len);

}  // namespace ukey::p11
