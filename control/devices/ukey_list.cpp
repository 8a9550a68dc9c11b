/*
 * Lists the signing certificates on the first two SKF devices into a UKeyListing and the
 * process-wide device lists. ListUKeys enumerates device names with one device object. It then
 * uses a fresh object per device to connect, open the default application, walk the containers and
 * export each signing certificate. The entry text, the PEM list and DeviceEntries are built in the
 * same order.
 */
#include "control/devices/ukey_list.h"

#include <openssl/x509.h>

#include <cstdio>

#include "control/cms/certificate_text.h"
#include "control/cms/control_log.h"
#include "control/cms/messages.h"
#include "control/cms/skf_device.h"

namespace qelmor {
namespace {

constexpr const char* kMarker = "---------------------------------------";
constexpr size_t kMostDevices = 2;

}  // namespace

// A function-local static is made on first use and shared by all controls of the process.
std::vector<std::string>& DeviceEntries() {
  static std::vector<std::string> entries;
  return entries;
}

std::vector<std::string>& LastDeviceNames() {
  static std::vector<std::string> names;
  return names;
}

int ListUKeys(UKeyListing& listing, std::string& error) {
  cms::ControlLogSuccess(std::string(kMarker) + "01");
  cms::ControlLogSuccess(std::string(kMarker) + "02");
  listing.certificates.clear();
  // These lists are emptied before anything can fail, so a failed call leaves them empty rather
  // than stale. allUKeyList is written only at the end.
  DeviceEntries().clear();
  cms::ControlLogSuccess(std::string(kMarker) + "03");
  std::string library = cms::ChooseSkfLibrary();
  if (library.empty()) {
    error = cms::msg::kLoadDeviceList;
    return -1;
  }
  std::vector<std::string> names;
  {
    cms::CSkfDevice device(library);
    if (!device.Load() || device.EnumDevices(names) != 0 || names.empty()) {
      error = cms::msg::kNoDeviceListed;
      return -1;
    }
  }
  // LastDeviceNames keeps every enumerated name, before the cut to two devices.
  LastDeviceNames() = names;
  if (names.size() > kMostDevices) names.resize(kMostDevices);
  std::string all;
  for (const std::string& name : names) {
    cms::CSkfDevice device(library);
    std::vector<std::string> applications;
    if (!device.Load() || device.ConnectAndListApplications(name, applications) != 0) {
      error = cms::msg::kOpenDevice;
      return -1;
    }
    if (device.OpenApplication({}) != 0) {
      error = cms::msg::kOpenApplication;
      return -1;
    }
    std::vector<std::string> containers;
    int stage = 0;
    if (device.EnumContainers(containers, &stage) != 0) {
      error = stage == 1 ? cms::msg::kEnumApplication1 : cms::msg::kEnumApplication2;
      return -1;
    }
    for (const std::string& container : containers) {
      // A container that does not open, a certificate that does not export, or DER that does not
      // decode is skipped without failing the listing. The container is closed before parsing.
      if (device.OpenContainer(container) != 0) continue;
      std::vector<uint8_t> der;
      bool exported = device.ExportCertificate(true, der) == 0;
      device.CloseContainer();
      cms::Certificate cert = exported ? cms::ParseCertificateDer(der) : nullptr;
      if (!cert) continue;
      // For example, device "K1" with serial "S9" and certificate serial bytes 01 AB gives
      // "K1(S9)|01AB|<holder>&".
      std::string entry = name + "(" + device.Serial() + ")";
      all += entry + "|" + cms::SerialHex(cert.get()) + "|" + cms::SimpleDisplayName(cert.get()) + "&";
      DeviceEntries().push_back(entry);
      listing.certificates.push_back(name + "=" + cms::CertificatePem(cert.get()));
    }
  }
  cms::ControlLogSuccess(std::string(kMarker) + "03");
  listing.allUKeyList = all;
  cms::ControlLogSuccess(std::string(kMarker) + "04");
  return 0;
}

}  // namespace qelmor
