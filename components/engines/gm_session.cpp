/*
 * Opens an SKF device for gmEngine: it tries each library listed in the GM_SKF.ini list until one
 * enumerates a device, connects to the named or first device, opens its first application and
 * verifies the user PIN. Only the library, device and application handles persist. Containers are
 * opened for one operation and closed right after it, so Sign and Decrypt need only the container
 * name that FindContainer produced. Open must succeed before the container calls, and Close tears
 * everything down in reverse order.
 */
#include "components/engines/gm_session.h"

#include <openssl/x509.h>

#include "components/engines/engine_common.h"
#include "control/cms/certificate_text.h"
#include "control/cms/device_config.h"
#include "platform/library.h"
#include "platform/skf/name_list.h"

namespace keymodules {

GmSession::~GmSession() { Close(); }

void GmSession::Close() {
  if (application_) skf_.SKF_CloseApplication(application_);
  application_ = nullptr;
  if (device_) skf_.SKF_DisConnectDev(device_);
  device_ = nullptr;
  if (library_) platform::library::Free(library_);
  library_ = nullptr;
  // Clearing the function table leaves no pointer into the unloaded library.
  skf_ = platform::skf::Functions();
}

bool GmSession::Open(const std::string& device, const std::string& pin) {
  // An open application means the PIN was already verified, so a new PIN only takes effect after
  // the caller closes the session.
  if (application_) return true;
  cms::LibraryList list = cms::ReadLibraryList(cms::kGmSkfIni);
  for (const std::string& path : list.libraries) {
    if (path.empty()) continue;
    void* library = platform::library::Load(path);
    if (!library) continue;
    platform::skf::Functions skf;
    platform::skf::ResolveAvailable(library, skf);
    char names[1024] = {};
    ULONG size = sizeof(names);
    // A size of 1 or less means the list holds no device name, so that library is unloaded and the
    // next one is tried.
    if (skf.SKF_EnumDev(TRUE, names, &size) != SAR_OK || size <= 1) {
      platform::library::Free(library);
      continue;
    }
    library_ = library;
    skf_ = skf;
    break;
  }
  if (!library_) return false;
  char names[1024] = {};
  ULONG size = sizeof(names);
  // The device list is read again because the names from the probe live in a buffer local to the
  // loop.
  skf_.SKF_EnumDev(TRUE, names, &size);
  std::vector<std::string> devices = platform::skf::SplitNameList(names, size);
  // An empty device name picks the first enumerated device. If none were listed, the empty name is
  // passed on and the connection fails.
  std::string name = device.empty() && !devices.empty() ? devices.front() : device;
  // device_ is cleared before Close so that Close does not disconnect a handle that never
  // connected; the same holds for application_ below.
  if (skf_.SKF_ConnectDev(name.data(), &device_) != SAR_OK) {
    device_ = nullptr;
    Close();
    return false;
  }
  char apps[1024] = {};
  size = sizeof(apps);
  std::vector<std::string> applications;
  if (skf_.SKF_EnumApplication(device_, apps, &size) == SAR_OK)
    applications = platform::skf::SplitNameList(apps, size);
  if (applications.empty() ||
      skf_.SKF_OpenApplication(device_, applications.front().data(), &application_) != SAR_OK) {
    application_ = nullptr;
    Close();
    return false;
  }
  std::string copy = pin;
  ULONG retry = 0;
  // The PIN is copied because the call takes a non-const buffer. The retry count it reports is not
  // used, and a wrong PIN closes the whole session.
  if (skf_.SKF_VerifyPIN(application_, USER_TYPE, copy.data(), &retry) != SAR_OK) {
    Close();
    return false;
  }
  return true;
}

HCONTAINER GmSession::OpenContainer(const std::string& name) {
  HCONTAINER container = nullptr;
  std::string copy = name;
  if (skf_.SKF_OpenContainer(application_, copy.data(), &container) != SAR_OK) return nullptr;
  return container;
}

bool GmSession::FindContainer(const std::string& name, std::string& container,
                              std::vector<uint8_t>& cert) {
  ULONG size = 0;
  // The first call passes no buffer to learn the size, and a size of 1 or less means there are no
  // containers. The buffer gets one extra zero byte so the list is always terminated.
  if (skf_.SKF_EnumContainer(application_, nullptr, &size) != SAR_OK || size <= 1) return false;
  std::vector<char> list(size + 1, 0);
  if (skf_.SKF_EnumContainer(application_, list.data(), &size) != SAR_OK) return false;
  for (const std::string& candidate : platform::skf::SplitNameList(list.data(), size)) {
    HCONTAINER h = OpenContainer(candidate);
    if (!h) continue;
    ULONG type = 0;
    bool found = false;
    if (skf_.SKF_GetContainerType(h, &type) == SAR_OK && type == 2) {
      for (BOOL sign : {TRUE, FALSE}) {
        std::vector<uint8_t> der(4096);
        ULONG length = static_cast<ULONG>(der.size());
        if (skf_.SKF_ExportCertificate(h, sign, der.data(), &length) != SAR_OK) continue;
        der.resize(length);
        cms::Certificate c = cms::ParseCertificateDer(der);
        if (c && cms::SimpleDisplayName(c.get()) == name) {
          found = true;
          // Example: if only the encryption certificate carries the name, its DER is returned; if
          // both do, the signing one, read first, stays in place.
          if (sign || cert.empty()) cert = der;
        }
      }
    }
    // Each candidate is closed before the next one is tried or the match is returned, so no
    // container handle outlives this call.
    skf_.SKF_CloseContainer(h);
    if (found) {
      container = candidate;
      return true;
    }
  }
  return false;
}

unsigned long GmSession::Sign(const std::string& container, const uint8_t* digest, size_t size,
                              ECCSIGNATUREBLOB& signature) {
  HCONTAINER h = OpenContainer(container);
  if (!h) return SAR_FAIL;
  unsigned long rc = skf_.SKF_ECCSignData(h, const_cast<uint8_t*>(digest), static_cast<ULONG>(size),
                                          &signature);
  skf_.SKF_CloseContainer(h);
  return rc;
}

unsigned long GmSession::Decrypt(const std::string& container, const ECCCIPHERBLOB* cipher,
                                 uint8_t* out, unsigned long* outLength) {
  HCONTAINER h = OpenContainer(container);
  if (!h) return SAR_FAIL;
  // outLength is in and out: it gives the output capacity and receives the length written, and it
  // is written back even when the device call fails.
  ULONG length = static_cast<ULONG>(*outLength);
  unsigned long rc = skf_.SKF_ECCDecrypt(h, FALSE, const_cast<ECCCIPHERBLOB*>(cipher), out, &length);
  *outLength = length;
  skf_.SKF_CloseContainer(h);
  return rc;
}

}  // namespace keymodules
