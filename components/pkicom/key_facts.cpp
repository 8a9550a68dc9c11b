/*
 * Reads facts from smart-card keys through the libraries named in the configured library list,
 * each loaded as a CSkfDevice. ReadKeyFacts and ReadCertificate use the first library that sees
 * the named device, or any device when the name is empty, and stop there whatever the outcome.
 * ListDevices and ChangeUserPin walk every device through ForEachDevice. Failures return -1 and
 * leave a message in error. KindOf classifies a key as RSA or SM2 from the first certificate it
 * can read.
 */
#include "components/pkicom/key_facts.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

#include "control/cms/certificate_text.h"
#include "control/cms/device_config.h"
#include "control/cms/skf_device.h"

namespace pkicom {

namespace {

constexpr const char* kNoKey = "未检测到UKey，请确认是否插入USBKEY";
constexpr const char* kNoKeyOfKind = "未找到指定类型的设备";

// Accepts both separators: "C:\\x\\lib.dll" gives "lib.dll", and a path with neither separator is
// returned whole.
std::string FileNameOf(const std::string& windowsPath) {
  size_t slash = windowsPath.find_last_of("\\/");
  return slash == std::string::npos ? windowsPath : windowsPath.substr(slash + 1);
}

// A key that is not RSA is reported as SM2. The result is empty when no container yields a
// certificate that parses. Each container is closed before its result is checked, so the next one
// can be opened.
std::string KindOf(cms::CSkfDevice& device) {
  std::vector<std::string> containers;
  if (device.EnumContainers(containers) != SAR_OK) return {};
  for (const std::string& name : containers) {
    if (device.OpenContainer(name) != SAR_OK) continue;
    std::vector<uint8_t> der;
    unsigned long rc = device.ExportCertificate(true, der);
    device.CloseContainer();
    if (rc != SAR_OK) continue;
    cms::Certificate cert = cms::ParseCertificateDer(der);
    if (!cert) continue;
    return EVP_PKEY_get_base_id(X509_get0_pubkey(cert.get())) == EVP_PKEY_RSA ? "RSA" : "SM2";
  }
  return {};
}

int ChangePinOn(cms::CSkfDevice& device, const std::string& oldPin, const std::string& newPin,
                std::string& error) {
  // Copies are made because SKF_ChangePIN takes non-const char buffers.
  std::string oldText = oldPin, newText = newPin;
  ULONG retries = 0;
  ULONG rc = device.Skf().SKF_ChangePIN(device.Application(), USER_TYPE, oldText.data(),
                                        newText.data(), &retries);
  if (rc == SAR_OK) return 0;
  char text[128];
  // The retry count is reported only for a wrong PIN; other codes are shown in hex.
  if (rc == SAR_PIN_INCORRECT)
    std::snprintf(text, sizeof(text), "原密码错误，您还有%lu次尝试机会",
                  static_cast<unsigned long>(retries));
  else if (rc == SAR_PIN_LOCKED)
    std::snprintf(text, sizeof(text), "%s", "UKey密码已锁定");
  else
    std::snprintf(text, sizeof(text), "修改密码失败，错误码0x%08lX",
                  static_cast<unsigned long>(rc));
  error = text;
  return -1;
}

}  // namespace

int ReadKeyFacts(const std::string& deviceName, KeyFacts& facts, std::string& error) {
  for (const std::string& path : cms::ReadLibraryList(cms::kGmSkfIni).libraries) {
    if (path.empty()) continue;
    cms::CSkfDevice device(path);
    if (!device.Load()) continue;
    std::vector<std::string> names;
    if (device.EnumDevices(names) != SAR_OK) continue;
    // With an empty name, the first library that lists any device is used.
    if (!deviceName.empty() && std::find(names.begin(), names.end(), deviceName) == names.end())
      continue;
    std::vector<std::string> applications;
    // Once a library sees the device, a connection failure ends the search instead of trying the
    // next library.
    if (device.ConnectAndListApplications(deviceName, applications) != SAR_OK) {
      error = "读取UKey设备信息失败";
      return -1;
    }
    facts.serial = device.Serial();
    facts.library = FileNameOf(path);
    facts.deviceName = device.DeviceName();
    return 0;
  }
  error = kNoKey;
  return -1;
}

int ReadCertificate(const std::string& deviceName, bool sign, std::vector<unsigned char>& der,
                    std::string& error) {
  for (const std::string& path : cms::ReadLibraryList(cms::kGmSkfIni).libraries) {
    if (path.empty()) continue;
    cms::CSkfDevice device(path);
    if (!device.Load()) continue;
    std::vector<std::string> names, applications, containers;
    if (device.EnumDevices(names) != SAR_OK) continue;
    if (!deviceName.empty() && std::find(names.begin(), names.end(), deviceName) == names.end())
      continue;
    // The application opened is the first one, selected by the empty argument.
    if (device.ConnectAndListApplications(deviceName, applications) != SAR_OK ||
        device.OpenApplication({}) != SAR_OK || device.EnumContainers(containers) != SAR_OK) {
      error = "读取UKey设备信息失败";
      return -1;
    }
    // The first container that exports a non-empty certificate of the requested kind wins.
    for (const std::string& name : containers) {
      if (device.OpenContainer(name) != SAR_OK) continue;
      std::vector<uint8_t> bytes;
      unsigned long rc = device.ExportCertificate(sign, bytes);
      device.CloseContainer();
      if (rc != SAR_OK || bytes.empty()) continue;
      der.assign(bytes.begin(), bytes.end());
      return 0;
    }
    // The device was found but holds no such certificate, so later libraries are not tried.
    error = sign ? "未找到签名证书" : "未找到加密证书";
    return -1;
  }
  error = kNoKey;
  return -1;
}

namespace {

// Walks the present devices of every library of the list, each with its
// first application open (`opened` false when that failed), skipping names
// `wanted` refuses before anything is opened. Stops when `visit` says so.
template <typename Wanted, typename Visit>
void ForEachDevice(Wanted wanted, Visit visit) {
  for (const std::string& path : cms::ReadLibraryList(cms::kGmSkfIni).libraries) {
    if (path.empty()) continue;
    // One instance lists the names, and each wanted name gets its own freshly loaded instance.
    cms::CSkfDevice lister(path);
    if (!lister.Load()) continue;
    std::vector<std::string> names;
    if (lister.EnumDevices(names) != SAR_OK) continue;
    for (const std::string& name : names) {
      if (!wanted(name)) continue;
      cms::CSkfDevice device(path);
      std::vector<std::string> applications;
      bool opened = device.Load() &&
                    device.ConnectAndListApplications(name, applications) == SAR_OK &&
                    device.OpenApplication({}) == SAR_OK;
      // A visit returning true stops the walk across all libraries.
      if (visit(path, name, device, opened)) return;
    }
  }
}

}  // namespace

std::vector<DeviceEntry> ListDevices() {
  std::vector<DeviceEntry> entries;
  ForEachDevice(
      [&](const std::string& name) {
        // One key that several vendor names answer for is listed once.
        for (const DeviceEntry& e : entries)
          if (e.name == name) return false;
        return true;
      },
      [&](const std::string& path, const std::string& name, cms::CSkfDevice& device, bool opened) {
        // A device that fails to open is left out and its name is not recorded, so a later library
        // answering for the same name can still list it.
        if (opened) entries.push_back({name, device.Serial(), KindOf(device), FileNameOf(path)});
        return false;
      });
  return entries;
}

int ChangeUserPin(const std::string& kind, const std::string& oldPin, const std::string& newPin,
                  std::string& error) {
  // error starts as the no-key message, so it stays when no device is present.
  error = kNoKey;
  int result = -1;
  ForEachDevice([](const std::string&) { return true; },
                [&](const std::string&, const std::string&, cms::CSkfDevice& device, bool opened) {
                  // Returning false moves on, so the error left behind is the one from the last
                  // device tried.
                  if (!opened) {
                    error = "打开UKey应用失败";
                    return false;
                  }
                  if (!kind.empty() && KindOf(device) != kind) {
                    error = kNoKeyOfKind;
                    return false;
                  }
                  // The first opened device of the wanted kind gets the change, and the walk stops
                  // whatever the result.
                  result = ChangePinOn(device, oldPin, newPin, error);
                  return true;
                });
  return result;
}

}  // namespace pkicom
