// The module's state in this process: whether it is initialised, the slots
// it has numbered, its sessions and the handles it gave to objects. Slot
// numbers and object handles stay the same for the life of the process;
// session handles are never given out twice.
#pragma once

#include <p11-kit/pkcs11.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/crypto/gm_crypto.h"
#include "sim/ukey/token/container.h"

namespace ukey::p11 {

using simcrypto::Bytes;

enum class ObjectKind { kCertificate, kPublicKey, kPrivateKey };

// Which object of a key a handle names: one certificate or one half of one
// key pair of a container, on the key as plugged in at the time.
struct ObjectId {
  std::string serial;
  uint32_t insertion = 0;
  std::string app;
  std::string container;
  ObjectKind kind = ObjectKind::kCertificate;
  bool sign = true;  // of the signing pair (else of the encryption pair)
  auto operator<=>(const ObjectId&) const = default;
};

enum class OpKind { kSign, kVerify, kEncrypt, kDecrypt };
inline constexpr int kOpKinds = 4;

// One cryptographic operation in progress.
struct Operation {
  CK_MECHANISM_TYPE mechanism = 0;
  ObjectId key;
  std::shared_ptr<token::Container> container;
  simcrypto::PKey publicKey;  // verify and encrypt
  EVP_MD_CTX* digest = nullptr;  // the hashing mechanisms
  Bytes pending;                 // the data of the others, gathered
  bool multiPart = false;        // an update has been made
  Operation() = default;
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;
  ~Operation();
};

struct Session {
  Session(CK_SESSION_HANDLE h, CK_SLOT_ID s, token::Application a, bool readWrite)
      : handle(h), slot(s), app(std::move(a)), rw(readWrite) {}
  const CK_SESSION_HANDLE handle;
  const CK_SLOT_ID slot;
  const token::Application app;
  const bool rw;
  std::mutex mutex;  // one call at a time per session
  std::optional<std::vector<CK_OBJECT_HANDLE>> found;  // between FindObjectsInit and Final
  size_t foundNext = 0;
  std::unique_ptr<Operation> ops[kOpKinds];
};

class State {
 public:
  static State& Get();

  std::mutex mutex;  // guards everything below
  bool initialized = false;

  // Slots: one per key served, numbered when first seen.
  CK_SLOT_ID SlotOf(const std::string& serial);
  std::optional<std::string> SerialOf(CK_SLOT_ID slot) const;

  CK_SESSION_HANDLE AddSession(CK_SLOT_ID slot, token::Application app, bool rw);
  std::shared_ptr<Session> FindSession(CK_SESSION_HANDLE h) const;
  std::shared_ptr<Session> RemoveSession(CK_SESSION_HANDLE h);
  std::vector<std::shared_ptr<Session>> SessionsOf(CK_SLOT_ID slot) const;
  std::vector<std::shared_ptr<Session>> AllSessions() const;
  void ClearSessions();

  CK_OBJECT_HANDLE HandleOf(const ObjectId& id);
  std::optional<ObjectId> ObjectOf(CK_OBJECT_HANDLE h) const;

  // The container object that keeps a container's private keys parsed
  // between calls.
  std::shared_ptr<token::Container> ContainerFor(const token::Application& app,
                                                 const std::string& name);

 private:
  std::map<std::string, CK_SLOT_ID> slots_;
  CK_SLOT_ID nextSlot_ = 1;
  std::map<CK_SESSION_HANDLE, std::shared_ptr<Session>> sessions_;
  CK_SESSION_HANDLE nextSession_;
  std::map<ObjectId, CK_OBJECT_HANDLE> handles_;
  std::map<CK_OBJECT_HANDLE, ObjectId> objects_;
  CK_OBJECT_HANDLE nextObject_;
  std::map<std::string, std::shared_ptr<token::Container>> containers_;

  State();
};

}  // namespace ukey::p11
