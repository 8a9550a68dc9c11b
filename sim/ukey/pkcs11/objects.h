// The objects a token shows: for every container of the key's application,
// the certificate and the public and private key of its signing pair, then
// those of its encryption pair, each only when the container holds it.
// Private keys are seen only while the user is logged in.
//
// Identifiers (CKA_ID): keys of type 2603 name the objects of a pair by
// the container's name followed by "#2" (signing) or "#1" (encryption), as
// a NUL-terminated text; other keys by the SHA-1 of the public key (the
// modulus of RSA keys, X || Y of SM2 keys), so that a certificate and its
// key pair share one identifier. Labels are the container's name followed
// by " sign" or " enc".
#pragma once

#include <p11-kit/pkcs11.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/ukey/pkcs11/state.h"
#include "sim/ukey/store/key_model.h"

namespace ukey::p11 {

struct ObjectRef {
  ObjectId id;
  const store::Container* record = nullptr;
};

struct AttributeSet {
  std::map<CK_ATTRIBUTE_TYPE, Bytes> values;
  std::set<CK_ATTRIBUTE_TYPE> sensitive;  // there, but never handed out
};

bool ObjectPresent(const store::Container& c, ObjectKind kind, bool sign);

// The token's objects in their order; private keys only with `withPrivate`.
std::vector<ObjectRef> TokenObjects(const std::string& serial, uint32_t insertion,
                                    const store::Application& app, bool withPrivate);

AttributeSet AttributesOf(int32_t typeCode, const ObjectRef& object);

// The identifier of the objects of one pair of `container`; `publicValue` is
// the pair's (or its certificate's) public key value.
Bytes IdentifierFor(int32_t typeCode, const std::string& container, bool sign,
                    const Bytes& publicValue);
// The container and pair a 2603 identifier names ("NAME#2"), false for any
// other form.
bool ParseHaiTaiIdentifier(const Bytes& id, std::string& container, bool& sign);

// The public key value of a DER certificate (RSA modulus, SM2 X || Y), empty
// when it has none of these; `keyUsage` gets its first key usage byte.
Bytes CertificatePublicValue(const Bytes& der, int* keyUsage = nullptr);

// The public key of a pair as a key of its own, for verifying and
// encrypting; null when the pair is not whole.
simcrypto::PKey PublicKeyOf(const store::Container& c, bool sign);

}  // namespace ukey::p11
