/* The C interface a cryptographic provider library offers the suite. A
 * provider is registered under its name in the registry (see csp.h) with the
 * file name of its library; the library exports one function,
 * OrvaCspGetFunctions, which gives the table below.
 *
 * Every function answers 0 or one of the error numbers of csp.h. Output
 * buffers follow one rule: a null buffer asks for the size (written to
 * *length); a short one gets kErrorMoreData and the size needed.
 *
 * A function that needs the holder's PIN and has none answers
 * kScardNotAuthenticated; the caller then gives the PIN (Login, or the
 * `pin` of Acquire) and calls again. */
#ifndef ORVA_PLATFORM_CSP_PROVIDER_H
#define ORVA_PLATFORM_CSP_PROVIDER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORVA_CSP_INTERFACE_VERSION 2u

typedef struct OrvaCspSession OrvaCspSession;

struct OrvaCspFunctions {
  uint32_t version; /* ORVA_CSP_INTERFACE_VERSION */
  /* A session of provider `provider` on `container` (null or empty: none),
   * with the acquire flags of csp.h. With the delete flag the container is
   * deleted and no session is made. */
  uint32_t (*Acquire)(const char* provider, const char* container, uint32_t flags,
                      const char* pin, OrvaCspSession** session);
  void (*Release)(OrvaCspSession* session);
  /* The name of container number `index`; kErrorNoMoreItems past the last. */
  uint32_t (*EnumContainers)(OrvaCspSession* session, uint32_t index, char* name,
                             uint32_t* length);
  uint32_t (*Login)(OrvaCspSession* session, const char* pin);
  /* keySpec: kAtKeyExchange or kAtSignature. */
  uint32_t (*GetCertificate)(OrvaCspSession* session, uint32_t keySpec, uint8_t* der,
                             uint32_t* length);
  uint32_t (*SetCertificate)(OrvaCspSession* session, uint32_t keySpec, const uint8_t* der,
                             uint32_t length);
  uint32_t (*GenerateKey)(OrvaCspSession* session, uint32_t keySpec, uint32_t bits);
  /* The public key as a DER SubjectPublicKeyInfo. */
  uint32_t (*GetPublicKey)(OrvaCspSession* session, uint32_t keySpec, uint8_t* spki,
                           uint32_t* length);
  /* A PKCS#1 v1.5 signature, most significant byte first, of a hash of
   * algorithm hashAlg (kCalgSha1, kCalgSha256, kCalgMd5, kCalgSsl3Shamd5). */
  uint32_t (*SignHash)(OrvaCspSession* session, uint32_t keySpec, uint32_t hashAlg,
                       const uint8_t* hash, uint32_t hashLength, uint8_t* signature,
                       uint32_t* length);
  /* PKCS#1 v1.5 decryption, the ciphertext most significant byte first. */
  uint32_t (*Decrypt)(OrvaCspSession* session, uint32_t keySpec, const uint8_t* in,
                      uint32_t inLength, uint8_t* out, uint32_t* length);
  /* A key pair brought from elsewhere (an RSA private key as PKCS#8 DER)
   * becomes the container's pair of keySpec, replacing the one there. */
  uint32_t (*ImportKeyPair)(OrvaCspSession* session, uint32_t keySpec, const uint8_t* pkcs8,
                            uint32_t length);
};

typedef const struct OrvaCspFunctions* (*OrvaCspGetFunctionsFn)(void);

#ifdef __cplusplus
}
#endif

#endif
