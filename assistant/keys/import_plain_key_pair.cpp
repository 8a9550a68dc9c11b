/*
 * Installs a pair whose encryption key pair arrived in the clear. After the signing certificate is
 * written, the key's signing public key is exported and the transport key is encrypted to it into
 * the blob's ECCCipherBlob. The same transport key, loaded as an SM1 session key, encrypts the
 * private key. The assembled ENVELOPEDKEYBLOB is imported, and then the encryption certificate.
 * The transport key and the plain pair are wiped with OPENSSL_cleanse on each path after use.
 */
#include "assistant/keys/import_plain_key_pair.h"

#include <openssl/crypto.h>

#include <cstring>

#include "assistant/core/diag_log.h"
#include "assistant/keys/import_km_key_pair.h"
#include "assistant/keys/key_pair_import.h"
#include "assistant/keys/plain_key_transport_key.h"
#include "assistant/keys/skf_log.h"
#include "assistant/keys/skf_step.h"
#include "platform/crypt/base64.h"

namespace {

// The transport key's handle on the device, closed when the import ends.
struct SessionKey {
  // Closes the session key handle on every return once SKF_SetSymmKey has filled it.
  SkfFunctions& functions;
  HANDLE handle = nullptr;
  ~SessionKey() {
    if (handle) functions.SKF_CloseHandle(handle);
  }
};

}  // namespace

int ImportPlainKeyPair(CSkfKey& key, const std::string& signCert, const std::string& keyPair,
                       const std::string& encCert) {
  LogSuccess("---------------导入证书开始，导入格尔密钥，明文密钥对--------------", 0);
  SkfFunctions& f = key.functions;
  if (int rc = OpenForImport(key, /*km=*/false)) return rc;

  auto signDer = CertificateTextBytes(signCert);
  if (!signDer) {
    key.message = "base64证书解码失败!";
    return kImportBadKeyPair;
  }
  ULONG rc = ImportCertificateBytes(key, true, *signDer);
  if (!SkfStep(key, "SKF_ImportCertificate", rc, "导入签名证书失败!",
               "SKF_ImportCertificate:导入签名证书"))
    return SkfCodeAsInt(rc);

  ECCPUBLICKEYBLOB signPublic;
  std::memset(&signPublic, 0, sizeof signPublic);
  ULONG publicSize = sizeof signPublic;
  // TRUE selects the signing public key, which will receive the enveloped transport key.
  rc =
      f.SKF_ExportPublicKey(key.container, TRUE, reinterpret_cast<BYTE*>(&signPublic), &publicSize);
  if (!SkfStep(key, "SKF_ExportPublicKey", rc, "导出签名公钥失败!",
               "SKF_ExportPublicKey:导出签名公钥"))
    return SkfCodeAsInt(rc);

  auto transport = PlainKeyTransportKey();
  EnvelopedKeyPair record;
  std::memset(&record, 0, sizeof record);
  rc = f.SKF_ExtECCEncrypt(key.device, &signPublic, transport.data(), transport.size(),
                           &record.blob.ECCCipherBlob);
  if (!SkfStep(key, "SKF_ExtECCEncrypt", rc, "外来签名公钥加密失败!",
               "SKF_ExtECCEncrypt:外来签名公钥加密")) {
    OPENSSL_cleanse(transport.data(), transport.size());
    return SkfCodeAsInt(rc);
  }

  SessionKey session{f};
  // The transport key is wiped right after loading, whether or not the load succeeded.
  rc = f.SKF_SetSymmKey(key.device, transport.data(), SGD_SM1_ECB, &session.handle);
  OPENSSL_cleanse(transport.data(), transport.size());
  if (!SkfStep(key, "SKF_SetSymmKey", rc, "设置明文对称密钥!", "SKF_SetSymmKey:设置明文对称密钥"))
    return SkfCodeAsInt(rc);
  BLOCKCIPHERPARAM param;
  std::memset(&param, 0, sizeof param);
  rc = f.SKF_EncryptInit(session.handle, param);
  if (!SkfStep(key, "SKF_EncryptInit", rc, "加密初始化失败!", "SKF_EncryptInit:加密初始化zere"))
    return SkfCodeAsInt(rc);

  auto pair =
      platform::crypt::Base64Decode(keyPair, platform::crypt::Base64Rules::kCertificateText);
  if (!pair) {
    key.message = "base64密钥解码失败";
    return kImportBadKeyPair;
  }
  LogValue(std::to_string(pair->size()) + ",ulX509DataLen :" + std::to_string(signDer->size()));
  // A blob too short to hold the private key is refused rather than read
  // past its end.
  if (pair->size() < kPlainKeyPairSize) {
    key.message = "明文密钥对长度不足!";
    OPENSSL_cleanse(pair->data(), pair->size());
    return kImportBadKeyPair;
  }
  BYTE encrypted[32] = {};
  ULONG encryptedSize = sizeof encrypted;
  // The 256-bit private key is the last 32 bytes: 132 + 4 + 32 = 168, up to byte 200.
  rc = f.SKF_Encrypt(session.handle, pair->data() + 168, 32, encrypted, &encryptedSize);
  ENVELOPEDKEYBLOB& b = record.blob;
  b.PubKey.BitLen = 256;
  std::memcpy(b.PubKey.XCoordinate, pair->data() + 4, 64);
  std::memcpy(b.PubKey.YCoordinate, pair->data() + 68, 64);
  // The plain pair is wiped before the encryption result is checked, so a failure leaves no copy
  // in memory either.
  OPENSSL_cleanse(pair->data(), pair->size());
  if (!SkfStep(key, "SKF_Encrypt", rc, "加密私钥失败")) return SkfCodeAsInt(rc);

  b.Version = 1;
  b.ulSymmAlgID = SGD_SM1_ECB;
  b.ulBits = 256;
  // The ciphertext fills the second half of the 64-byte field; the first half stays zero from the
  // memset.
  std::memcpy(b.cbEncryptedPriKey + 32, encrypted, 32);
  rc = f.SKF_ImportECCKeyPair(key.container, &b);
  if (!SkfStep(key, "SKF_ImportECCKeyPair", rc, "导入加密密钥对失败")) return SkfCodeAsInt(rc);

  auto encDer = CertificateTextBytes(encCert);
  if (!encDer) {
    key.message = "base64证书解码失败2";
    return kImportBadKeyPair;
  }
  rc = ImportCertificateBytes(key, false, *encDer);
  if (!SkfStep(key, "SKF_ImportCertificate", rc, "导入加密证书失败!",
               "SKF_ImportCertificate:导入加密证书"))
    return SkfCodeAsInt(rc);
  LogSuccess("导入格尔密钥success", 0);
  return 0;
}
