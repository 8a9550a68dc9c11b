// The user's certificate stores ("MY"): a folder per store under drive C's
// user profile, one DER file per certificate named by its SHA-1 thumbprint,
// so an identical certificate added twice is kept once. A certificate whose
// private key lives in a provider's key container carries that link (the
// key provider) in a file beside it, "<thumbprint>.key".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::certstore {

using Der = std::vector<unsigned char>;

// The host folder of the current user's system store `name`:
//   C:\Users\<user>\AppData\Roaming\Microsoft\SystemCertificates\<name>\Certificates
// with <user> from $USER ("user" when unset).
std::string StoreFolder(const std::string& name);

// Where a certificate's private key is: a provider's key container and the
// key in it (1 key exchange, 2 signature).
struct KeyProvider {
  std::string container;
  std::string provider;
  uint32_t providerType = 1;
  uint32_t keySpec = 1;
  bool operator==(const KeyProvider&) const = default;
};

class CertStore {
 public:
  // Opens (creating its folder) the current user's system store `name`;
  // nullopt when the folder cannot be made.
  static std::optional<CertStore> OpenSystemStore(const std::string& name);

  // Adds a DER certificate; an identical one already there is kept. False
  // when the bytes are not a certificate or it cannot be written.
  bool Add(const Der& der) const;
  // The first certificate whose subject, as text, contains `text` (letters
  // compared without regard to case); nullopt when none does.
  std::optional<Der> FindBySubject(const std::string& text) const;
  // Deletes the certificate and its key link.
  bool Delete(const Der& der) const;
  // Links a certificate of the store to its key (replacing an earlier
  // link); false when the certificate is not in the store, a name holds a
  // line break or the link cannot be written.
  bool SetKeyProvider(const Der& der, const KeyProvider& key) const;
  // The certificate's key link; nullopt when it has none.
  std::optional<KeyProvider> KeyProviderOf(const Der& der) const;
  // Every certificate of the store, in the order of their file names.
  std::vector<Der> List() const;

  const std::string& Folder() const { return folder_; }

 private:
  explicit CertStore(std::string folder) : folder_(std::move(folder)) {}
  std::string folder_;
};

// The certificate's subject as the store's search reads it: its attributes
// in order ("C=CN, O=..., CN=..."), in UTF-8.
std::string SubjectText(const Der& der);

}  // namespace platform::certstore
