/*
 * Binds each catalogued vendor SKF library it can load, lists the keys those libraries see, and
 * opens a key's first application and a named container for a key request or an import. Enumerate
 * fills libraries_ and keys_, and Find looks a key up in that list. Open connects through the
 * key's own library, logs in with the default user PIN when the key reports it, and opens or
 * creates the container in a Session that closes everything when it goes out of scope. Each public
 * call leaves its SKF result in lastError_, which Invoke exposes through kLastError.
 */
#include "components/skf_control/zere_skf_dev.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>

#include "components/skf_control/vendor_libraries.h"
#include "platform/crypt/base64.h"
#include "platform/crypt/pem.h"
#include "platform/library.h"
#include "platform/skf/name_list.h"

namespace zere {
namespace {

using platform::dispatch::Variant;

// Returned instead of an SKF code when no catalogued library could be bound, that is when
// libraries_ is empty.
constexpr uint32_t kNoSkfLibrary = 0x10000001;
// Name-list buffers are declared two bytes larger and zeroed, so a list that fills kListSize still
// ends in two NULs before SplitNameList reads it.
constexpr ULONG kListSize = 1024;

using platform::crypt::Base64Decode;
using platform::skf::SplitNameList;

// PEM or bare Base64 of a DER certificate; blanks and line breaks ignored.
std::vector<unsigned char> CertificateBytes(const std::string& text) {
  auto der = Base64Decode(platform::crypt::PemBody(text));
  if (!der) return {};
  const unsigned char* p = der->data();
  // d2i_X509 both checks that the bytes are a certificate and advances p past it, so the resize
  // below drops trailing bytes; e.g. 900 decoded bytes holding an 880-byte certificate come back
  // as 880.
  X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(der->size()));
  if (!x509) return {};
  X509_free(x509);
  der->resize(static_cast<size_t>(p - der->data()));
  return *der;
}

// Binds the functions the control calls; null when the library cannot be
// loaded or lacks one of them.
std::unique_ptr<SkfLibrary> BindSkfLibrary(const std::string& fileName) {
  // Every early return leaves ownership with b, so the SkfLibrary destructor frees a loaded handle
  // when a function is missing.
  auto b = std::make_unique<SkfLibrary>();
  b->handle = platform::library::Load(fileName);
  if (!b->handle) return nullptr;
  b->fileName = fileName;
  const char* missing = platform::skf::Resolve(
      b->handle, b->functions,
      {"SKF_EnumDev", "SKF_ConnectDev", "SKF_DisConnectDev", "SKF_GetDevInfo",
       "SKF_EnumApplication", "SKF_OpenApplication", "SKF_CloseApplication", "SKF_GetPINInfo",
       "SKF_VerifyPIN", "SKF_EnumContainer", "SKF_CreateContainer", "SKF_OpenContainer",
       "SKF_CloseContainer", "SKF_GenECCKeyPair", "SKF_ImportCertificate",
       "SKF_ImportECCKeyPair"});
  // A library lacking any of the sixteen names is dropped whole rather than kept partly bound.
  if (missing) return nullptr;
  return b;
}

}  // namespace

// Keys hold raw pointers to these objects; libraries_ is only ever appended to, so those pointers
// stay valid while the control lives.
SkfLibrary::~SkfLibrary() {
  if (handle) platform::library::Free(handle);
}

// Device, first application and the named container, closed in reverse
// order when the call ends.
class CZereSkfDev::Session {
 public:
  // Runs on every return from Open, early failures included, so whatever handles were obtained are
  // released; a null lib means Open found no key.
  ~Session() {
    if (!lib) return;
    if (container) lib->functions.SKF_CloseContainer(container);
    if (application) lib->functions.SKF_CloseApplication(application);
    if (device) lib->functions.SKF_DisConnectDev(device);
  }
  SkfLibrary* lib = nullptr;
  DEVHANDLE device = nullptr;
  HAPPLICATION application = nullptr;
  HCONTAINER container = nullptr;
};

void CZereSkfDev::Enumerate() {
  // The control lives as long as the window that hosts it, while a vendor's
  // library may only be installed with that vendor's first key: a library not
  // found so far is looked for again at each listing.
  for (const char* fileName : kVendorSkfLibraries) {
    bool bound = false;
    for (const auto& lib : libraries_)
      if (lib->fileName == fileName) bound = true;
    if (bound) continue;
    if (auto binding = BindSkfLibrary(fileName)) libraries_.push_back(std::move(binding));
  }
  // The list is rebuilt from scratch, so indexes handed out by KeyText and MediaText refer to the
  // latest listing only.
  keys_.clear();
  for (const auto& lib : libraries_) {
    char list[kListSize + 2] = {};
    ULONG size = kListSize;
    // TRUE asks for present devices only; a library that fails to list is skipped without
    // affecting the others.
    if (lib->functions.SKF_EnumDev(TRUE, list, &size) != SAR_OK) continue;
    for (const std::string& name : SplitNameList(list, std::min<ULONG>(size, kListSize))) {
      // Copied because SKF_ConnectDev takes a non-const name.
      std::string n = name;
      DEVHANDLE device = nullptr;
      if (lib->functions.SKF_ConnectDev(n.data(), &device) != SAR_OK) continue;
      DEVINFO info;
      std::memset(&info, 0, sizeof(info));
      ULONG rc = lib->functions.SKF_GetDevInfo(device, &info);
      // Disconnected at once; Open reconnects for each operation, so no device handle is held
      // between calls.
      lib->functions.SKF_DisConnectDev(device);
      if (rc != SAR_OK) continue;
      // SerialNumber may fill its array with no terminator, so strnlen bounds the copy.
      std::string serial(info.SerialNumber, strnlen(info.SerialNumber, sizeof(info.SerialNumber)));
      // Libraries of several makes may serve the same key: count it once.
      bool seen = false;
      for (const Key& k : keys_)
        if (!serial.empty() && k.serial == serial) seen = true;
      if (seen) continue;
      keys_.push_back({lib.get(), name, serial, MediaTextOf(name, serial)});
    }
  }
}

// A miss triggers one re-enumeration and a second look, so a key plugged in since the last listing
// is found. The returned pointer points into keys_ and is valid only until the next Enumerate.
const CZereSkfDev::Key* CZereSkfDev::Find(const std::string& device) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (const Key& k : keys_)
      if (k.media == device || k.deviceName == device) return &k;
    Enumerate();
  }
  return nullptr;
}

uint32_t CZereSkfDev::Open(const std::string& device, const std::string& containerName, bool create,
                           Session& s) {
  const Key* key = Find(device);
  // An unknown key is a parameter error unless no library is bound at all.
  if (!key) return libraries_.empty() ? kNoSkfLibrary : SAR_INVALIDPARAMERR;
  s.lib = key->library;
  std::string name = key->deviceName;
  ULONG rc = s.lib->functions.SKF_ConnectDev(name.data(), &s.device);
  if (rc != SAR_OK) return rc;

  char apps[kListSize + 2] = {};
  ULONG size = kListSize;
  rc = s.lib->functions.SKF_EnumApplication(s.device, apps, &size);
  if (rc != SAR_OK) return rc;
  std::vector<std::string> names = SplitNameList(apps, std::min<ULONG>(size, kListSize));
  // Only the first application listed is used.
  if (names.empty()) return SAR_APPLICATION_NOT_EXISTS;
  rc = s.lib->functions.SKF_OpenApplication(s.device, names.front().data(), &s.application);
  if (rc != SAR_OK) return rc;

  ULONG maxRetries = 0, remaining = 0;
  BOOL isDefault = FALSE;
  // The default PIN is tried only when the key says the user PIN is still the default, retries
  // remain and this serial has not refused it before; otherwise Open goes on to the container
  // without a login.
  if (s.lib->functions.SKF_GetPINInfo(s.application, USER_TYPE, &maxRetries, &remaining, &isDefault) == SAR_OK &&
      isDefault && remaining > 0 && !defaultPinRefused_.count(key->serial)) {
    std::string pin = kDefaultUserPin;
    ULONG retry = 0;
    rc = s.lib->functions.SKF_VerifyPIN(s.application, USER_TYPE, pin.data(), &retry);
    // Only a wrong or locked PIN marks the serial; other failures leave the default PIN to be
    // tried again on the next call.
    if (rc == SAR_PIN_INCORRECT || rc == SAR_PIN_LOCKED) defaultPinRefused_.insert(key->serial);
    if (rc != SAR_OK) return rc;
  }

  std::string c = containerName;
  rc = s.lib->functions.SKF_OpenContainer(s.application, c.data(), &s.container);
  // Only Request passes create, so the imports never make a new container.
  if (rc != SAR_OK && create) rc = s.lib->functions.SKF_CreateContainer(s.application, c.data(), &s.container);
  // Cleared so the Session destructor does not close a handle a failed call may have left.
  if (rc != SAR_OK) s.container = nullptr;
  return rc;
}

int32_t CZereSkfDev::KeyCount() {
  Enumerate();
  // KeyText and MediaText read the list this call builds, without refreshing it.
  lastError_ = libraries_.empty() ? kNoSkfLibrary : 0;
  return static_cast<int32_t>(keys_.size());
}

std::string CZereSkfDev::KeyText(int32_t index) {
  // Valid indexes run from 0 to KeyCount()-1.
  if (index < 0 || static_cast<size_t>(index) >= keys_.size()) {
    lastError_ = SAR_INVALIDPARAMERR;
    return {};
  }
  lastError_ = 0;
  return keys_[static_cast<size_t>(index)].deviceName;
}

std::string CZereSkfDev::MediaText(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= keys_.size()) {
    lastError_ = SAR_INVALIDPARAMERR;
    return {};
  }
  lastError_ = 0;
  return keys_[static_cast<size_t>(index)].media;
}

std::string CZereSkfDev::Request(const std::string& device, const std::string& container) {
  Session s;
  lastError_ = Open(device, container, true, s);
  if (lastError_ != 0) return {};
  ECCPUBLICKEYBLOB blob;
  std::memset(&blob, 0, sizeof(blob));
  // The key pair is generated inside the container, and only the public key blob is returned.
  lastError_ = s.lib->functions.SKF_GenECCKeyPair(s.container, SGD_SM2_1, &blob);
  if (lastError_ != 0) return {};
  // The blob is encoded whole, so its in-memory size must equal the SKF public key blob size.
  static_assert(sizeof(blob) == SKF_ECCPUBLICKEYBLOB_SIZE);
  return platform::crypt::Base64Encode(reinterpret_cast<const unsigned char*>(&blob), sizeof(blob));
}

bool CZereSkfDev::WriteCertificate(const std::string& device, const std::string& container,
                                   int32_t kind, const std::string& certificate) {
  // Kind 2 is imported as the signing certificate (TRUE below) and kind 1 as the encryption
  // certificate.
  if (kind != 1 && kind != 2) {
    lastError_ = SAR_INVALIDPARAMERR;
    return false;
  }
  // Parsed before the device is opened, so bad input is reported without touching the key.
  std::vector<unsigned char> der = CertificateBytes(certificate);
  if (der.empty()) {
    lastError_ = SAR_INDATAERR;
    return false;
  }
  Session s;
  lastError_ = Open(device, container, false, s);
  if (lastError_ != 0) return false;
  lastError_ = s.lib->functions.SKF_ImportCertificate(s.container, kind == 2 ? TRUE : FALSE, der.data(),
                                        static_cast<ULONG>(der.size()));
  return lastError_ == 0;
}

// The enveloped key pair carries its symmetric key already encrypted to the
// container's signing key, so the separate symmetric key text is not needed.
bool CZereSkfDev::WriteKeyPair(const std::string& device, const std::string& container,
                               const std::string& envelopedKeyPair, const std::string&) {
  auto bytes = Base64Decode(envelopedKeyPair);
  // At least the fixed part of the blob must be present before the header is copied out of it.
  if (!bytes || bytes->size() < SKF_ENVELOPEDKEYBLOB_BASE_SIZE) {
    lastError_ = SAR_INDATAERR;
    return false;
  }
  ENVELOPEDKEYBLOB head;
  std::memcpy(&head, bytes->data(), sizeof(head));
  // The fixed size already counts one cipher byte, hence the minus one; e.g. CipherLen 16 needs
  // the base size plus 15 bytes.
  size_t needed =
      SKF_ENVELOPEDKEYBLOB_BASE_SIZE - 1 + static_cast<size_t>(head.ECCCipherBlob.CipherLen);
  if (head.ECCCipherBlob.CipherLen == 0 || bytes->size() < needed) {
    lastError_ = SAR_INDATAERR;
    return false;
  }
  Session s;
  lastError_ = Open(device, container, false, s);
  if (lastError_ != 0) return false;
  lastError_ =
      s.lib->functions.SKF_ImportECCKeyPair(s.container, reinterpret_cast<PENVELOPEDKEYBLOB>(bytes->data()));
  return lastError_ == 0;
}

// Each member checks its argument count (kBadParamCount), then the argument types (kTypeMismatch);
// an SKF failure is no dispatch error but shows in the result and in kLastError.
int CZereSkfDev::Invoke(int dispid, const std::vector<Variant>& args, Variant& result) {
  using namespace platform::dispatch;
  auto text = [&](size_t i) { return args[i].ToString(); };
  auto number = [&](size_t i) { return args[i].ToInt32(); };
  auto expect = [&](size_t count) { return args.size() == count; };
  switch (dispid) {
    case skfcontrol::kKeyCount:
      if (!expect(0)) return kBadParamCount;
      result = Variant(KeyCount());
      return kOk;
    case skfcontrol::kLastError:
      if (!expect(0)) return kBadParamCount;
      result = Variant(static_cast<int32_t>(lastError_));
      return kOk;
    case skfcontrol::kKeyText:
    case skfcontrol::kMediaText: {
      if (!expect(1)) return kBadParamCount;
      auto index = number(0);
      // An argument that does not convert to an integer comes back empty and is reported as a type
      // mismatch.
      if (!index) return kTypeMismatch;
      result = Variant(dispid == skfcontrol::kKeyText ? KeyText(*index) : MediaText(*index));
      return kOk;
    }
    case skfcontrol::kRequest: {
      if (!expect(2)) return kBadParamCount;
      auto device = text(0), container = text(1);
      if (!device || !container) return kTypeMismatch;
      result = Variant(Request(*device, *container));
      return kOk;
    }
    case skfcontrol::kWriteCertificate: {
      if (!expect(4)) return kBadParamCount;
      auto device = text(0), container = text(1), certificate = text(3);
      auto kind = number(2);
      if (!device || !container || !kind || !certificate) return kTypeMismatch;
      result = Variant(WriteCertificate(*device, *container, *kind, *certificate));
      return kOk;
    }
    case skfcontrol::kWriteKeyPair: {
      if (!expect(4)) return kBadParamCount;
      auto device = text(0), container = text(1), pair = text(2), symmetric = text(3);
      // The symmetric key text is only type-checked; WriteKeyPair ignores it.
      if (!device || !container || !pair || !symmetric) return kTypeMismatch;
      result = Variant(WriteKeyPair(*device, *container, *pair, *symmetric));
      return kOk;
    }
    default:
      return kMemberNotFound;
  }
}

}  // namespace zere
