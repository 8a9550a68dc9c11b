/*
 * Installs a key-management-centre issued pair on a key opened for import. The signing certificate
 * is written first. Next, the Base64 enveloped key pair blob is checked for length and version,
 * rebuilt into an ENVELOPEDKEYBLOB and imported. The encryption certificate comes last. Each step
 * that fails returns at once, and what is already on the key stays.
 */
#include "assistant/keys/import_km_key_pair.h"

#include <cstring>

#include "assistant/core/diag_log.h"
#include "assistant/keys/key_pair_import.h"
#include "assistant/keys/skf_log.h"
#include "assistant/keys/skf_step.h"
#include "platform/crypt/base64.h"

namespace {

// Little-endian read, e.g. bytes 01 00 00 00 give 1.
uint32_t Le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The record handed to the key: a fresh blob with the fixed algorithm, bits
// and cipher length, the key material copied from the centre's blob.
EnvelopedKeyPair Rebuilt(const std::vector<unsigned char>& in) {
  EnvelopedKeyPair out;
  std::memset(&out, 0, sizeof out);
  ENVELOPEDKEYBLOB& b = out.blob;
  b.Version = 1;
  b.ulSymmAlgID = SGD_SM1_ECB;
  b.ulBits = 256;
  std::memcpy(b.cbEncryptedPriKey, &in[12], 64);
  b.PubKey.BitLen = 256;
  std::memcpy(b.PubKey.XCoordinate, &in[80], 64);
  std::memcpy(b.PubKey.YCoordinate, &in[144], 64);
  std::memcpy(b.ECCCipherBlob.XCoordinate, &in[208], 64);
  std::memcpy(b.ECCCipherBlob.YCoordinate, &in[272], 64);
  std::memcpy(b.ECCCipherBlob.HASH, &in[336], 32);
  b.ECCCipherBlob.CipherLen = 16;
  // The 16 cipher bytes are placed at byte 372 of the record, the same offset they had in the
  // centre's blob.
  unsigned char* cipher = reinterpret_cast<unsigned char*>(&out) + 372;
  std::memcpy(cipher, &in[372], 16);
  return out;
}

}  // namespace

int ImportKmKeyPair(CSkfKey& key, const std::string& signCert, const std::string& keyPair,
                    const std::string& encCert) {
  LogSuccess("---------------导入证书开始，导入KM密钥，加密密钥对结构体--------------", 0);
  // Any nonzero result from opening is returned unchanged.
  if (int rc = OpenForImport(key, /*km=*/true)) return rc;

  auto signDer = CertificateTextBytes(signCert);
  if (!signDer) return kImportBadKeyPair;
  ULONG rc = ImportCertificateBytes(key, true, *signDer);
  if (!SkfStep(key, "SKF_ImportCertificate", rc, "导入签名证书失败!",
               "SKF_ImportCertificate:导入签名证书"))
    return SkfCodeAsInt(rc);

  auto blob =
      platform::crypt::Base64Decode(keyPair, platform::crypt::Base64Rules::kCertificateText);
  if (!blob) return kImportBadKeyPair;
  // The exact size is checked before Rebuilt reads up to byte 388.
  if (blob->size() != kEnvelopedKeyPairSize) {
    key.message = "密钥对密文数据长度!";
    return kImportBadKeyPair;
  }
  // The first four bytes must hold version 1.
  if (Le32(blob->data()) != 1) {
    key.message = "版本号有问题!";
    return kImportBadKeyPair;
  }
  EnvelopedKeyPair record = Rebuilt(*blob);
  rc = key.functions.SKF_ImportECCKeyPair(key.container, &record.blob);
  if (!SkfStep(key, "SKF_ImportECCKeyPair", rc, "导入加密密钥对失败")) return SkfCodeAsInt(rc);

  auto encDer = CertificateTextBytes(encCert);
  if (!encDer) return kImportBadKeyPair;
  rc = ImportCertificateBytes(key, false, *encDer);
  if (!SkfStep(key, "SKF_ImportCertificate", rc, "导入加密证书失败!", "SKF_ImportCertificate：enc"))
    return SkfCodeAsInt(rc);
  LogSuccess("导入KM密钥-success", 0);
  return 0;
}
