// CSkfKey: one loaded vendor SKF library and the device, application and
// container opened through it, with the fixed call sequences the assistant
// runs on a key. Used on the user-interface thread only, by one caller at a
// time; each user owns its own object.
#pragma once

#include <optional>
#include <string>

#include "assistant/keys/certificate.h"
#include "assistant/keys/skf_functions.h"

// The layer's own result codes, beside the SKF codes passed through
// (kSkfLoadFailed, a library or a function missing, is the loader's).
inline constexpr int kSkfNothingListed = 0x10000002;      // no device, or a short application list
inline constexpr int kSkfBufferTooSmall = 0x10000014;     // caller's device-list buffer
inline constexpr int kSkfStepFailedLogCode = 0x10000015;  // only written into log lines
inline constexpr int kSkfContainerOrCertFailed = 1009;  // device and application open, rest failed
inline constexpr int kSkfNoApplication = -1;            // PIN call before an application is open

// Size of the export buffer a certificate is read into.
inline constexpr size_t kSkfCertBufferSize = 8192;

class CSkfKey {
 public:
  CSkfKey() = default;
  ~CSkfKey();
  CSkfKey(const CSkfKey&) = delete;
  CSkfKey& operator=(const CSkfKey&) = delete;

  // Loads `library` by file name, binds the 37 functions and lists the
  // devices into a buffer of its own, keeping the first name.
  int InitKey(const std::string& library);
  // The same, handing the device list to the caller's buffer (*size in: its
  // capacity, out: the list's size).
  int InitKey(const std::string& library, char* deviceList, ULONG* size);

  // SKF_EnumDev of present devices into `buffer` (*size in/out).
  int EnumDev(char* buffer, ULONG* size);

  // Connects, opens the first application and container, reads both
  // certificates as PEM and the signing public key. 0, 1009 or a code.
  int OpenKey(const std::string& deviceName = {});

  // Connects, opens the first application, lists and opens the first
  // container; reads no certificate and closes nothing on failure.
  int OpenDev(const std::string& deviceName, ULONG* applicationNameLength);

  int VerifyPin(const std::string& pin, ULONG* retryCount);
  int ChangePin(const std::string& oldPin, const std::string& newPin, ULONG* retryCount);
  int UnblockPin(const std::string& adminPin, const std::string& newUserPin, ULONG* retryCount);

  // Reads the certificate of `kind` (1 signing, 2 encryption) of the named
  // container and makes it the current one. Empty text on success, the
  // failure message otherwise.
  std::string ExportCertificate(const std::string& containerName, int kind);

  // DER (with trailing zero bytes allowed, up to 8192 bytes read) to PEM;
  // the certificate becomes the current one. Empty text on failure.
  std::string GetCertBase64(const unsigned char* der, size_t size);

  // Closes container, application and device (each only if open), then
  // unloads the library.
  void CloseKey();

  bool IsLoaded() const { return library != nullptr; }

  // The session, as the data model describes it. Other key operations run
  // their own SKF sequences on these.
  void* library = nullptr;
  SkfFunctions functions;
  DEVHANDLE device = nullptr;
  HAPPLICATION application = nullptr;
  HCONTAINER container = nullptr;
  bool applicationOpen = false;
  std::string deviceName;
  std::string serialNumber;
  ULONG totalSpace = 0;
  ULONG freeSpace = 0;
  std::string containerList;       // names joined by "#"
  std::string signCertificate;     // PEM
  std::string encryptCertificate;  // PEM
  std::optional<Certificate> currentCertificate;
  std::string subjectName;  // simple display name of the current certificate
  std::string message;      // words of the last failure

 private:
  int Load(const std::string& library, const char* loadFailureLog);
  int OpenDevice(bool reading, ULONG* applicationNameLength);
  int ExportOneCertificate(bool sign, std::string& pem);
  void CloseHandles(bool logged = true);
  void Unload();
};
