// The OpenSSL key modules of the CMS engine: their engine identifiers, the
// file names they are loaded by from the system folder, and the control
// commands they take. The CMS engine and the modules take the numbers from
// here.
#pragma once

namespace keymodules {

// Engine identifiers (ENGINE_by_id) and library file names.
inline constexpr const char* kPkcs11RsaKeyId = "pkcs11_rsa_key";
inline constexpr const char* kCapiId = "capi";
inline constexpr const char* kGmEngineId = "gmEngine";

// Numbered control commands (ENGINE_ctrl). Commands 2, 6, 8 and 9 reach the
// module: libcrypto hands every number to the module except 10 to 18, which
// it answers itself. The application name therefore travels as the named
// command kApplicationCommand, not as 10.
inline constexpr int kCmdPin = 2;          // p: the PIN (NUL-terminated)
inline constexpr int kCmdEncryptMode = 6;  // i or p "1": an enveloping or opening operation follows; "0": it has begun
inline constexpr int kCmdDecryptMode = 8;  // p "1": the operation that follows opens enveloped data
inline constexpr int kCmdReadCert = 9;     // p "READCERT": the next client-certificate request reads the certificate

// Named commands (ENGINE_ctrl_cmd_string).
inline constexpr const char* kApplicationCommand = "APPLICATION";  // gmEngine: SKF device to use
inline constexpr const char* kCspNameCommand = "csp_name";         // capi: provider name
inline constexpr const char* kLookupMethodCommand = "lookup_method";  // capi: 3 = by container name
inline constexpr const char* kKeyTypeCommand = "key_type";         // capi: 1 exchange, 2 signature

// gmEngine: SM2 decryption of a GM/T 0009 SM2Cipher (DER) with the
// encryption key of the container behind a private key the engine loaded.
// ENGINE_ctrl(e, kCmdSm2Decrypt, 0, Sm2DecryptRequest*, nullptr), 1 on success.
inline constexpr int kCmdSm2Decrypt = 230;
struct Sm2DecryptRequest {
  void* privateKey;            // EVP_PKEY* from ENGINE_load_private_key
  const unsigned char* in;     // SM2Cipher DER
  unsigned long inLength;
  unsigned char* out;          // at least inLength bytes
  unsigned long outLength;     // set to the plain text's length
  unsigned long skfResult;     // the SKF code of a failed decryption
};

// gmEngine's own SHA-1 (digest type 11 of the CMS engine): ENGINE_get_digest
// with NID_sha1 on the loaded engine.

// The certificate kinds the modules serve (callback data of the
// client-certificate request, an int*): 1 encryption, 2 signing.
inline constexpr int kKindEncryption = 1;
inline constexpr int kKindSigning = 2;

}  // namespace keymodules
