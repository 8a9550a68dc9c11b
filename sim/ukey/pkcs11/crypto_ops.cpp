// Signing, verifying, encrypting and decrypting with the keys of a
// container. Private keys are used through the token core, which admits
// their use only with the user logged in.
#include <cstring>

#include "sim/crypto/blobs.h"
#include "sim/ukey/pkcs11/codes.h"
#include "sim/ukey/pkcs11/internal.h"
#include "sim/ukey/pkcs11/mechanisms.h"
#include "sim/ukey/pkcs11/vendor_mechanisms.h"

namespace ukey::p11 {
namespace {

using store::ContainerType;

// These bytes go in front of the hash when the mechanism is CKM_SHA1_RSA_PKCS. kSha256Info does
// the same for CKM_SHA256_RSA_PKCS, and SM3 with SM2 gets no prefix.
const uint8_t kSha1Info[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                             0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
const uint8_t kSha256Info[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                               0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
// This caps the unhashed data that Update gathers at 1 << 20 = 1,048,576 bytes.
constexpr size_t kMaxGathered = 1u << 20;

// Gives the mechanism-table flag that an operation kind needs, and OperationInit rejects a row
// without it. The trailing 0 is reached only for a value outside the four kinds.
CK_FLAGS FlagFor(OpKind kind) {
  switch (kind) {
    case OpKind::kSign:
      return CKF_SIGN;
    case OpKind::kVerify:
      return CKF_VERIFY;
    case OpKind::kEncrypt:
      return CKF_ENCRYPT;
    case OpKind::kDecrypt:
      return CKF_DECRYPT;
  }
  return 0;
}

// A session holds one operation per kind, indexed by the enum's value. A sign and a verify may
// therefore run side by side, but two signs may not.
std::unique_ptr<Operation>& Slot(Session& s, OpKind kind) {
  return s.ops[static_cast<int>(kind)];
}

// The container is looked up again on every call instead of being kept from init, so a key deleted
// since init yields null. The first container whose name matches decides the result.
const store::Container* RecordOf(const Bound& b, const ObjectId& id) {
  for (const auto& c : b.app->containers)
    if (c.name == id.container) return ObjectPresent(c, id.kind, id.sign) ? &c : nullptr;
  return nullptr;
}

// For RSA this gives the signature or ciphertext length: bits/8 when a bit count is recorded (2048
// gives 256), else the stored public-key length.
size_t ModulusBytes(const store::Container& c, bool sign) {
  const store::KeyPair& pair = sign ? c.sign : c.enc;
  return pair.bits ? pair.bits / 8 : pair.pub.size();
}

// What is signed or verified: the DigestInfo of the hashed data (RSA with a
// hash), the SM3 value of Z and the data (SM3 with SM2), else the data.
CK_RV FinishInput(Operation& op, const uint8_t* in, CK_ULONG inLen, Bytes& out) {
  // Without a digest, the input is the data gathered by Update followed by this call's data. Raw
  // CKM_SOFTUKEY_SM2 requires that input to be exactly 32 bytes.
  if (!op.digest) {
    out = op.pending;
    if (inLen) out.insert(out.end(), in, in + inLen);
    if (op.mechanism == CKM_SOFTUKEY_SM2 && out.size() != 32) return CKR_DATA_LEN_RANGE;
    return CKR_OK;
  }
  // Finalising uses up the digest context, so FinishInput can succeed only once per operation.
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if ((inLen && EVP_DigestUpdate(op.digest, in, inLen) != 1) ||
      EVP_DigestFinal_ex(op.digest, hash, &n) != 1)
    return CKR_FUNCTION_FAILED;
  out.clear();
  // For RSA with a hash, the prefix comes before the hash: 15 + 20 = 35 bytes for SHA-1 and 19 +
  // 32 = 51 bytes for SHA-256. SM3 gives the bare hash.
  if (op.mechanism == CKM_SHA1_RSA_PKCS) out.assign(std::begin(kSha1Info), std::end(kSha1Info));
  if (op.mechanism == CKM_SHA256_RSA_PKCS)
    out.assign(std::begin(kSha256Info), std::end(kSha256Info));
  out.insert(out.end(), hash, hash + n);
  return CKR_OK;
}

// Follows Cryptoki's size rule. If the buffer is too small, nothing is copied, outLen is set to
// the size needed and CKR_BUFFER_TOO_SMALL is returned.
CK_RV Put(const Bytes& data, uint8_t* out, CK_ULONG& outLen) {
  if (outLen < data.size()) {
    outLen = data.size();
    return CKR_BUFFER_TOO_SMALL;
  }
  if (!data.empty()) std::memcpy(out, data.data(), data.size());
  outLen = data.size();
  return CKR_OK;
}

// First checks that the shared container is still live, then lends its private key to use. A store
// code is mapped through FromSar, and a false from use becomes CKR_FUNCTION_FAILED.
CK_RV WithKey(Operation& op, const store::Container& record,
              const std::function<bool(EVP_PKEY*)>& use) {
  token::ContainerView view;
  if (uint32_t rc = op.container->Live(view)) return FromSar(rc);
  bool ok = false;
  uint32_t rc = op.container->WithPrivateKey(view, op.key.sign, record.type, [&](EVP_PKEY* k) {
    ok = use(k);
    return 0u;
  });
  if (rc) return FromSar(rc);
  return ok ? CKR_OK : CKR_FUNCTION_FAILED;
}

CK_RV SignNow(Operation& op, const store::Container& record, const uint8_t* in, CK_ULONG inLen,
              uint8_t* out, CK_ULONG& outLen, bool& finished) {
  bool rsa = record.type == ContainerType::kRsa;
  // An SM2 signature is always 64 bytes: r and s, each 32 bytes. An RSA signature is the modulus
  // length.
  size_t size = rsa ? ModulusBytes(record, op.key.sign) : 64;
  // A null out is a length query. outLen is set and the operation stays active for the real call.
  if (!out) {
    outLen = size;
    return CKR_OK;
  }
  // A buffer that is too small also leaves the operation active, so the caller can retry with the
  // returned outLen.
  if (outLen < size) {
    outLen = size;
    return CKR_BUFFER_TOO_SMALL;
  }
  // The operation is marked finished before FinishInput runs, so it ends whatever happens from
  // here on; the digest cannot be finalised twice.
  finished = true;
  Bytes input;
  if (CK_RV rv = FinishInput(op, in, inLen, input)) return rv;
  // Eleven bytes of the modulus are kept for padding: with a 256-byte modulus, the input may be at
  // most 245 bytes.
  if (rsa && input.size() + 11 > size) return CKR_DATA_LEN_RANGE;
  Bytes sig;
  CK_RV rv = WithKey(op, record, [&](EVP_PKEY* k) {
    if (rsa) return simcrypto::RsaSignRaw(k, input.data(), input.size(), sig);
    Bytes r, s;
    if (!simcrypto::Sm2SignDigest(k, input.data(), input.size(), r, s) || r.size() > 32 ||
        s.size() > 32)
      return false;
    // r and s are right-aligned in their 32-byte halves, so a 31-byte r gets one leading zero.
    sig.assign(64, 0);
    std::memcpy(sig.data() + 32 - r.size(), r.data(), r.size());
    std::memcpy(sig.data() + 64 - s.size(), s.data(), s.size());
    return true;
  });
  if (rv) return rv;
  return Put(sig, out, outLen);
}

// The plaintext length is known only after decrypting, so even a length query decrypts, and the
// operation then stays active.
CK_RV DecryptNow(Operation& op, const store::Container& record, const uint8_t* in, CK_ULONG inLen,
                 uint8_t* out, CK_ULONG& outLen, bool& finished) {
  bool rsa = record.type == ContainerType::kRsa;
  // RSA ciphertext must be exactly the modulus length. A wrong length ends the operation.
  if (rsa && inLen != ModulusBytes(record, false)) {
    finished = true;
    return CKR_ENCRYPTED_DATA_LEN_RANGE;
  }
  // SM2 ciphertext is laid out as 0x04, x (32 bytes), y (32), hash (32), then the encrypted text.
  // It therefore needs at least 98 bytes; a 110-byte input leaves 13 bytes of encrypted text.
  if (!rsa && (inLen <= 97 || in[0] != 0x04)) {
    finished = true;
    return CKR_ENCRYPTED_DATA_LEN_RANGE;
  }
  Bytes plain;
  CK_RV rv = WithKey(op, record, [&](EVP_PKEY* k) {
    if (rsa) return simcrypto::RsaDecrypt(k, in, inLen, plain);
    simcrypto::Sm2Cipher c;
    c.x.assign(in + 1, in + 33);
    c.y.assign(in + 33, in + 65);
    c.hash.assign(in + 65, in + 97);
    c.cipher.assign(in + 97, in + inLen);
    return simcrypto::Sm2Decrypt(k, c, plain);
  });
  // A key-use failure is reported as bad ciphertext. Store codes mapped by FromSar pass through
  // unchanged.
  if (rv == CKR_FUNCTION_FAILED) rv = CKR_ENCRYPTED_DATA_INVALID;
  if (rv) {
    finished = true;
    return rv;
  }
  if (!out) {
    outLen = plain.size();
    return CKR_OK;
  }
  rv = Put(plain, out, outLen);
  // A buffer that is too small keeps the operation active, and the retry decrypts again.
  finished = rv == CKR_OK;
  return rv;
}

// Encryption uses the public key kept at init, so it needs neither a login nor a live container.
CK_RV EncryptNow(Operation& op, const store::Container& record, const uint8_t* in,
                 CK_ULONG inLen, uint8_t* out, CK_ULONG& outLen, bool& finished) {
  bool rsa = record.type == ContainerType::kRsa;
  // SM2 output is the 97-byte header plus the plaintext length; 16 bytes of data give 113 bytes.
  size_t size = rsa ? ModulusBytes(record, false) : 97 + inLen;
  // RSA plaintext may be at most the modulus length minus 11, and SM2 takes 1 to kMaxEccPlain
  // bytes. A length error ends the operation, even on a size query.
  if ((rsa && inLen + 11 > size) || (!rsa && (inLen == 0 || inLen > simcrypto::kMaxEccPlain))) {
    finished = true;
    return CKR_DATA_LEN_RANGE;
  }
  if (!out) {
    outLen = size;
    return CKR_OK;
  }
  if (outLen < size) {
    outLen = size;
    return CKR_BUFFER_TOO_SMALL;
  }
  finished = true;
  Bytes result;
  if (rsa) {
    if (!simcrypto::RsaEncrypt(op.publicKey.get(), in, inLen, result)) return CKR_FUNCTION_FAILED;
  } else {
    simcrypto::Sm2Cipher c;
    if (!simcrypto::Sm2Encrypt(op.publicKey.get(), in, inLen, c)) return CKR_FUNCTION_FAILED;
    // Laid out the way DecryptNow reads it: 0x04, then x, y, hash and the encrypted text.
    result = {0x04};
    for (const Bytes* part : {&c.x, &c.y, &c.hash, &c.cipher})
      result.insert(result.end(), part->begin(), part->end());
  }
  return Put(result, out, outLen);
}

}  // namespace

// The checks run in this order: no operation of this kind already active, a mechanism allowed for
// the kind, no parameters, a key handle that resolves, the right key class, a login for private
// use, a matching RSA or SM2 family, and a matching pair role. Only after all of them is an
// Operation stored.
CK_RV OperationInit(CK_SESSION_HANDLE h, OpKind kind, const CK_MECHANISM& mechanism,
                    CK_OBJECT_HANDLE keyHandle) {
  Bound b;
  if (CK_RV rv = Bind(h, b)) return rv;
  auto& slot = Slot(*b.session, kind);
  if (slot) return CKR_OPERATION_ACTIVE;
  const MechanismRow* row = FindMechanism(mechanism.mechanism);
  if (!row || !(row->flags & FlagFor(kind))) return CKR_MECHANISM_INVALID;
  // Every mechanism here is used without parameters, so any supplied parameter is an error.
  if (mechanism.pParameter || mechanism.ulParameterLen) return CKR_MECHANISM_PARAM_INVALID;
  ObjectRef ref;
  // Any failure from Resolve is reported as an invalid key handle.
  if (Resolve(b, keyHandle, ref, true) != CKR_OK) return CKR_KEY_HANDLE_INVALID;
  bool usesPrivate = kind == OpKind::kSign || kind == OpKind::kDecrypt;
  ObjectKind wanted = usesPrivate ? ObjectKind::kPrivateKey : ObjectKind::kPublicKey;
  if (ref.id.kind != wanted) return CKR_KEY_TYPE_INCONSISTENT;
  if (usesPrivate && !b.login.user) return CKR_USER_NOT_LOGGED_IN;
  if (row->rsa != (ref.record->type == ContainerType::kRsa)) return CKR_KEY_TYPE_INCONSISTENT;
  bool signing = kind == OpKind::kSign || kind == OpKind::kVerify;
  // A signing pair signs and verifies; an encryption pair encrypts and
  // decrypts.
  if (signing != ref.id.sign) return CKR_KEY_FUNCTION_NOT_PERMITTED;

  auto op = std::make_unique<Operation>();
  op->mechanism = mechanism.mechanism;
  op->key = ref.id;
  if (usesPrivate) {
    // Private-key use goes through the container shared within the session's application.
    // Public-key operations keep their own key, taken from the record.
    op->container = SharedContainer(b.session->app, ref.id.container);
  } else {
    op->publicKey = PublicKeyOf(*ref.record, ref.id.sign);
    if (!op->publicKey) return CKR_KEY_HANDLE_INVALID;
  }
  // Hashing mechanisms get a digest context here. The others gather their data in pending instead.
  const EVP_MD* md = mechanism.mechanism == CKM_SHA1_RSA_PKCS     ? EVP_sha1()
                     : mechanism.mechanism == CKM_SHA256_RSA_PKCS ? EVP_sha256()
                     : mechanism.mechanism == CKM_SOFTUKEY_SM3_SM2 ? EVP_sm3()
                                                                   : nullptr;
  if (md) {
    op->digest = EVP_MD_CTX_new();
    if (!op->digest || EVP_DigestInit_ex(op->digest, md, nullptr) != 1) return CKR_HOST_MEMORY;
    // For SM3 with SM2, the digest starts with Z. Z is computed from the public point's x (first
    // 32 bytes), y (the rest) and the default SM2 identity, so the value signed is SM3(Z || data).
    if (mechanism.mechanism == CKM_SOFTUKEY_SM3_SM2) {
      const Bytes& xy = (ref.id.sign ? ref.record->sign : ref.record->enc).pub;
      Bytes z = simcrypto::Sm2Z(Bytes(xy.begin(), xy.begin() + 32), Bytes(xy.begin() + 32, xy.end()),
                                reinterpret_cast<const uint8_t*>(simcrypto::kSm2DefaultId.data()),
                                simcrypto::kSm2DefaultId.size());
      EVP_DigestUpdate(op->digest, z.data(), z.size());
    }
  }
  // The slot is filled only here, so any early return above leaves it empty for a new init.
  slot = std::move(op);
  return CKR_OK;
}

// Handles single-call sign, encrypt and decrypt. A kind that has already used Update is refused,
// and kVerify has its own entry, so it fails here.
CK_RV OneShot(CK_SESSION_HANDLE h, OpKind kind, const uint8_t* in, CK_ULONG inLen, uint8_t* out,
              CK_ULONG& outLen) {
  Bound b;
  if (CK_RV rv = Bind(h, b)) return rv;
  auto& slot = Slot(*b.session, kind);
  if (!slot) return CKR_OPERATION_NOT_INITIALIZED;
  if (slot->multiPart) return CKR_OPERATION_ACTIVE;
  const store::Container* record = RecordOf(b, slot->key);
  // If the key was removed since init, the operation ends.
  if (!record) {
    slot.reset();
    return CKR_KEY_HANDLE_INVALID;
  }
  bool finished = false;
  CK_RV rv = CKR_OK;
  switch (kind) {
    case OpKind::kSign:
      rv = SignNow(*slot, *record, in, inLen, out, outLen, finished);
      break;
    case OpKind::kDecrypt:
      rv = DecryptNow(*slot, *record, in, inLen, out, outLen, finished);
      break;
    case OpKind::kEncrypt:
      rv = EncryptNow(*slot, *record, in, inLen, out, outLen, finished);
      break;
    case OpKind::kVerify:
      return CKR_FUNCTION_FAILED;
  }
  // finished stays false only for a length query or a buffer that is too small. Those cases keep
  // the operation for the retry.
  if (finished) slot.reset();
  return rv;
}

// Marks the operation as multi-part, after which OneShot and Verify refuse it. Hashing mechanisms
// feed the digest, and the others append to pending.
CK_RV Update(CK_SESSION_HANDLE h, OpKind kind, const uint8_t* in, CK_ULONG inLen) {
  Bound b;
  if (CK_RV rv = Bind(h, b)) return rv;
  auto& slot = Slot(*b.session, kind);
  if (!slot) return CKR_OPERATION_NOT_INITIALIZED;
  slot->multiPart = true;
  if (slot->digest) {
    if (inLen && EVP_DigestUpdate(slot->digest, in, inLen) != 1) {
      slot.reset();
      return CKR_FUNCTION_FAILED;
    }
    return CKR_OK;
  }
  // For example, 1,048,000 bytes already pending plus 1,000 new bytes exceed 1,048,576, which ends
  // the operation.
  if (slot->pending.size() + inLen > kMaxGathered) {
    slot.reset();
    return CKR_DATA_LEN_RANGE;
  }
  slot->pending.insert(slot->pending.end(), in, in + inLen);
  return CKR_OK;
}

// Signs what Update gathered. The size-query and retry rules of SignNow apply.
CK_RV SignFinal(CK_SESSION_HANDLE h, uint8_t* out, CK_ULONG& outLen) {
  Bound b;
  if (CK_RV rv = Bind(h, b)) return rv;
  auto& slot = Slot(*b.session, OpKind::kSign);
  if (!slot) return CKR_OPERATION_NOT_INITIALIZED;
  const store::Container* record = RecordOf(b, slot->key);
  if (!record) {
    slot.reset();
    return CKR_KEY_HANDLE_INVALID;
  }
  bool finished = false;
  CK_RV rv = SignNow(*slot, *record, nullptr, 0, out, outLen, finished);
  if (finished) slot.reset();
  return rv;
}

namespace {

CK_RV VerifyNow(Bound& b, const uint8_t* data, CK_ULONG dataLen, const uint8_t* sig,
                CK_ULONG sigLen) {
  auto& slot = Slot(*b.session, OpKind::kVerify);
  if (!slot) return CKR_OPERATION_NOT_INITIALIZED;
  std::unique_ptr<Operation> op = std::move(slot);  // a verification always ends
  // The key family is read from the public key itself, so no container lookup is needed.
  bool rsa = EVP_PKEY_is_a(op->publicKey.get(), "RSA");
  // An RSA signature must be exactly the key size in bytes. An SM2 signature must be r followed by
  // s, 32 bytes each.
  size_t size = rsa ? static_cast<size_t>(EVP_PKEY_get_size(op->publicKey.get())) : 64;
  if (sigLen != size) return CKR_SIGNATURE_LEN_RANGE;
  Bytes input;
  if (CK_RV rv = FinishInput(*op, data, dataLen, input)) return rv;
  bool ok = rsa ? simcrypto::RsaVerifyRaw(op->publicKey.get(), input.data(), input.size(), sig,
                                          sigLen)
                : simcrypto::Sm2VerifyDigest(op->publicKey.get(), input.data(), input.size(),
                                             Bytes(sig, sig + 32), Bytes(sig + 32, sig + 64));
  return ok ? CKR_OK : CKR_SIGNATURE_INVALID;
}

}  // namespace

// Handles single-call verify, which is refused once Update has gathered data. With no operation at
// all, VerifyNow reports that it was not initialised.
CK_RV Verify(CK_SESSION_HANDLE h, const uint8_t* data, CK_ULONG dataLen, const uint8_t* sig,
             CK_ULONG sigLen) {
  Bound b;
  if (CK_RV rv = Bind(h, b)) return rv;
  auto& slot = Slot(*b.session, OpKind::kVerify);
  if (slot && slot->multiPart) return CKR_OPERATION_ACTIVE;
  return VerifyNow(b, data, dataLen, sig, sigLen);
}

// data is empty here, so only what Update gathered, or the Z already hashed at init, is verified.
CK_RV VerifyFinal(CK_SESSION_HANDLE h, const uint8_t* sig, CK_ULONG sigLen) {
  Bound b;
  if (CK_RV rv = Bind(h, b)) return rv;
  return VerifyNow(b, nullptr, 0, sig, sigLen);
}

}  // namespace ukey::p11
