// Cryptographic service providers and their key containers.
//
// A provider is registered in the registry under
//   HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Cryptography\Defaults\Provider\<name>
// with "Type" (Dword, 1 for RSA full) and "Image Path" (String, the file
// name of its library, loaded through platform::library, so "Name.dll" is
// Name.so in the install folder, then the system folder). The library
// offers the C interface of provider.h. A context names a provider and one
// of its containers; through it the containers are listed, their key pairs
// made and used and their certificates read and written.
//
// Numbers (flags, key specs, hash algorithms, error codes) are those the
// suite's callers know from CryptoAPI. Signatures and ciphertexts are most
// significant byte first, as in PKCS#1.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct OrvaCspFunctions;
struct OrvaCspSession;

namespace platform::csp {

inline constexpr uint32_t kProvRsaFull = 1;

// Acquire flags.
inline constexpr uint32_t kVerifyContext = 0xF0000000u;
inline constexpr uint32_t kNewKeyset = 0x8;
inline constexpr uint32_t kMachineKeyset = 0x20;
inline constexpr uint32_t kDeleteKeyset = 0x10;
inline constexpr uint32_t kSilent = 0x40;

// Key specs.
inline constexpr uint32_t kAtKeyExchange = 1;
inline constexpr uint32_t kAtSignature = 2;

// Hash algorithms.
inline constexpr uint32_t kCalgMd5 = 0x8003;
inline constexpr uint32_t kCalgSha1 = 0x8004;
inline constexpr uint32_t kCalgSsl3Shamd5 = 0x8008;
inline constexpr uint32_t kCalgSha256 = 0x800c;

// Results.
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorMoreData = 234;
inline constexpr uint32_t kErrorNoMoreItems = 259;
inline constexpr uint32_t kNteBadUid = 0x80090001;
inline constexpr uint32_t kNteBadKey = 0x80090003;
inline constexpr uint32_t kNteBadLen = 0x80090004;
inline constexpr uint32_t kNteBadData = 0x80090005;
inline constexpr uint32_t kNteBadAlgid = 0x80090008;
inline constexpr uint32_t kNteBadFlags = 0x80090009;
inline constexpr uint32_t kNteNoKey = 0x8009000D;
inline constexpr uint32_t kNteExists = 0x8009000F;
inline constexpr uint32_t kNtePerm = 0x80090010;
inline constexpr uint32_t kNteBadKeyset = 0x80090016;
inline constexpr uint32_t kNteKeysetNotDef = 0x80090019;
inline constexpr uint32_t kNteKeysetEntryBad = 0x8009001A;
inline constexpr uint32_t kNteProvTypeNoMatch = 0x8009001B;
inline constexpr uint32_t kNteProviderDllFail = 0x8009001D;
inline constexpr uint32_t kNteProvDllNotFound = 0x8009001E;
inline constexpr uint32_t kNteFail = 0x80090020;
inline constexpr uint32_t kNteSilentContext = 0x80090022;
inline constexpr uint32_t kScardNoSmartcard = 0x8010000C;
inline constexpr uint32_t kScardNoSuchCertificate = 0x8010002C;
inline constexpr uint32_t kScardRemovedCard = 0x80100069;
inline constexpr uint32_t kScardWrongChv = 0x8010006B;
inline constexpr uint32_t kScardChvBlocked = 0x8010006C;
inline constexpr uint32_t kScardNotAuthenticated = 0x8010006F;

// The registry key under which providers are registered.
inline constexpr char kProvidersKey[] = "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider";

struct Provider {
  std::string name;
  uint32_t type = 0;
  std::string image;  // file name of its library
};

// The registered providers, in the order of their names. A registry code
// (platform::registry) when they cannot be read.
int ListProviders(std::vector<Provider>& out);
// The provider of number `index` among those of `type`, as the providers
// are enumerated one by one; false past the last.
bool EnumProvider(uint32_t index, uint32_t type, Provider& out);
int RegisterProvider(const Provider& provider);
int UnregisterProvider(const std::string& name);

// Asks the holder for the PIN of a provider's key, as a provider's own PIN
// dialog would; false when the holder declines. Without one, operations
// that need the PIN fail with kScardNotAuthenticated.
using PinPrompt = std::function<bool(const std::string& provider, std::string& pin)>;
void SetPinPrompt(PinPrompt prompt);

class Context {
 public:
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // A context of `provider` (of `type`) on `container` (empty: none, or the
  // provider's default). With kDeleteKeyset the container is deleted and
  // `out` stays empty. 0 or an error code, which LastError() also gives.
  static uint32_t Acquire(const std::string& container, const std::string& provider, uint32_t type,
                          uint32_t flags, std::unique_ptr<Context>& out);

  // The containers one by one: `first` starts again at the first.
  // kErrorNoMoreItems past the last.
  uint32_t EnumContainers(bool first, std::string& name);
  // The certificate of a key; kNteNoKey without the key pair,
  // kScardNoSuchCertificate without a certificate.
  uint32_t GetCertificate(uint32_t keySpec, std::vector<uint8_t>& der);
  uint32_t SetCertificate(uint32_t keySpec, const std::vector<uint8_t>& der);
  // A new RSA key pair of `bits` (1024 or 2048) for the key spec.
  uint32_t GenerateKey(uint32_t keySpec, uint32_t bits);
  uint32_t GetPublicKey(uint32_t keySpec, std::vector<uint8_t>& spki);
  uint32_t SignHash(uint32_t keySpec, uint32_t hashAlg, const std::vector<uint8_t>& hash,
                    std::vector<uint8_t>& signature);
  uint32_t Decrypt(uint32_t keySpec, const std::vector<uint8_t>& in, std::vector<uint8_t>& out);
  // An RSA key pair (PKCS#8 DER) made elsewhere becomes the pair of the key
  // spec, as a private key blob is imported.
  uint32_t ImportKeyPair(uint32_t keySpec, const std::vector<uint8_t>& pkcs8);
  // Gives the PIN now rather than when it is first needed.
  uint32_t SetPin(const std::string& pin);

  const std::string& ProviderName() const { return provider_; }

 private:
  Context() = default;
  // Runs `call`, asking for the PIN once when the provider wants it.
  uint32_t WithPin(const std::function<uint32_t()>& call);
  uint32_t Out(const std::function<uint32_t(uint8_t*, uint32_t*)>& call,
               std::vector<uint8_t>& out);

  void* library_ = nullptr;
  const OrvaCspFunctions* functions_ = nullptr;
  OrvaCspSession* session_ = nullptr;
  std::string provider_;
  uint32_t flags_ = 0;
  uint32_t nextContainer_ = 0;
};

// The result of this thread's last failed call.
uint32_t LastError();

}  // namespace platform::csp
