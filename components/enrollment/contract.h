// The enrollment stand-in's contract: the newer and the legacy enrollment
// objects, their class ids and dispatch ids. A failed call raises the error
// code as the call's result (nonzero), which the host shows.
#pragma once

namespace enrollment {

// The newer object: a private key made in a named provider, a PKCS#10
// request signed with it, and the installation of a certificate response.
inline constexpr const char* kClassId = "{6A1F2C37-0E45-4B8D-9C21-7D3B5E9A4F10}";

// Properties put before the request (the private key's and the request's).
inline constexpr int kProviderName = 1;    // text
inline constexpr int kProviderType = 2;    // 1: RSA full
inline constexpr int kKeySpec = 3;         // 1 exchange, 2 signature
inline constexpr int kExportPolicy = 4;    // 0: not exportable
inline constexpr int kKeyUsage = 5;        // 0xffffff: all usages
inline constexpr int kKeyProtection = 6;   // 0: none
inline constexpr int kMachineContext = 7;  // bool: false for the user
inline constexpr int kLength = 8;          // bits: 1024 or 2048
inline constexpr int kSubject = 9;         // distinguished name "C=CN,CN=TestUser"
inline constexpr int kDescription = 10;    // text
inline constexpr int kContainerName = 11;  // get: the container the key was made in

// Methods.
inline constexpr int kInitializeFromPrivateKey = 20;  // (context 1 user / 2 machine, template) -> 0
inline constexpr int kAddKeyUsage = 21;               // (key usage bits, 16 data encipherment) -> 0
inline constexpr int kAddEnhancedKeyUsage = 22;       // (object identifier) -> 0
inline constexpr int kCreateRequest = 23;  // (encoding 1 Base64) -> Base64 PKCS#10; makes the key
inline constexpr int kInitialize = 24;     // (context) -> 0, before an installation
// (restrictions 4 allow an untrusted root, response, encoding 6 any Base64,
// password) -> 0; the certificate goes into the container whose key it holds.
inline constexpr int kInstallResponse = 25;

// Context codes and flags the host passes.
inline constexpr int kContextUser = 1;
inline constexpr int kContextMachine = 2;
inline constexpr int kEncodingBase64 = 1;
inline constexpr int kEncodingAnyBase64 = 6;
inline constexpr int kAllowUntrustedRoot = 4;

}  // namespace enrollment

namespace legacyenroll {

// The legacy object: provider, hash and flags as properties, one call for
// the request and one to accept the response.
inline constexpr const char* kClassId = "{6A1F2C38-0E45-4B8D-9C21-7D3B5E9A4F10}";

inline constexpr int kProviderName = 1;       // text
inline constexpr int kProviderType = 2;       // integer
inline constexpr int kHashAlgorithm = 3;      // "MD5", "SHA1", "SHA256"
inline constexpr int kKeySpec = 4;            // 1 exchange, 2 signature
inline constexpr int kGenKeyFlags = 5;        // 1 exportable; bits in the upper 16 bits (0: 1024)
inline constexpr int kUseExistingKeySet = 6;  // bool
inline constexpr int kContainerName = 7;      // get/put: the container of the key

inline constexpr int kCreatePkcs10 =
    10;                                  // (distinguished name, usage identifier) -> Base64 PKCS#10
inline constexpr int kAcceptPkcs7 = 11;  // (Base64 PKCS#7 response) -> 0

}  // namespace legacyenroll
