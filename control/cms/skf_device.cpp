/*
 * Wraps one SKF library loaded at run time and the device, application and container handles a
 * call opens on it. A call goes Load, EnumDevices, ConnectAndListApplications, OpenApplication,
 * VerifyPin, EnumContainers, OpenContainer, ExportCertificate, each code passing through Step to
 * the log. Release, also run by the destructor, closes the handles in reverse and unloads.
 */
#include "control/cms/skf_device.h"

#include <cstring>

#include "control/cms/control_log.h"
#include "control/cms/device_config.h"
#include "platform/library.h"
#include "platform/skf/name_list.h"

namespace cms {

CSkfDevice::CSkfDevice(std::string libraryPath)
    : libraryPath_(libraryPath.empty() ? std::string("SKFAPI.dll") : std::move(libraryPath)) {}

CSkfDevice::~CSkfDevice() { Release(); }

// Returns the code unchanged so a call can be logged and tested in one if.
unsigned long CSkfDevice::Step(const char* name, unsigned long rc) {
  if (rc == SAR_OK)
    ControlLogSuccess(name);
  else
    ControlLogFailure(name, rc);
  return rc;
}

bool CSkfDevice::Load() {
  if (library_) return true;
  library_ = platform::library::Load(libraryPath_);
  if (!library_) {
    ControlLogFailure("LoadLibrary", platform::skf::kLoadFailed);
    return false;
  }
  platform::skf::ResolveAvailable(library_, skf_);
  ControlLogSuccess("LoadLibrary");
  return true;
}

unsigned long CSkfDevice::EnumDevices(std::vector<std::string>& names) {
  names.clear();
  char list[1024] = {};
  ULONG size = sizeof(list);
  // TRUE asks only for present devices; a nonzero code returns at once and leaves `names` empty.
  if (unsigned long rc = Step("SKF_EnumDev", skf_.SKF_EnumDev(TRUE, list, &size))) return rc;
  // A size of 0 or 1 holds at most the list terminator, so no device name.
  if (size <= 1) return Step("SKF_EnumDev: ulNameLen <= 1", kEmptyNameList);
  // The split length is capped at the buffer so a reported size above 1024 cannot read past it.
  names = platform::skf::SplitNameList(list, size < sizeof(list) ? size : sizeof(list));
  if (names.empty()) return Step("SKF_EnumDev: ulNameLen <= 1", kEmptyNameList);
  // Remembered so ConnectAndListApplications can pick the first device without enumerating again.
  devices_ = names;
  return SAR_OK;
}

unsigned long CSkfDevice::ConnectAndListApplications(const std::string& deviceName,
                                                     std::vector<std::string>& applications) {
  applications.clear();
  deviceName_ = deviceName;
  if (deviceName_.empty()) {
    if (devices_.empty()) {
      std::vector<std::string> names;
      if (unsigned long rc = EnumDevices(names)) return rc;
    }
    deviceName_ = devices_.front();
  }
  std::string name = deviceName_;
  // The SKF call takes a non-const name, hence the copy; on failure the handle is cleared so
  // Release skips disconnecting.
  if (unsigned long rc = Step("SKF_ConnectDev", skf_.SKF_ConnectDev(name.data(), &device_))) {
    device_ = nullptr;
    return rc;
  }
  DEVINFO info;
  std::memset(&info, 0, sizeof(info));
  if (unsigned long rc = Step("SKF_GetDevInfo", skf_.SKF_GetDevInfo(device_, &info))) return rc;
  // The serial field may fill its array with no terminator, so its length is bounded by the array
  // size.
  serial_.assign(info.SerialNumber, strnlen(info.SerialNumber, sizeof(info.SerialNumber)));
  ULONG size = 0;
  if (unsigned long rc = Step("SKF_EnumApplication", skf_.SKF_EnumApplication(device_, nullptr, &size)))
    return rc;
  if (size <= 1) return Step("SKF_EnumApplication: ulAppNameLen <= 1", kEmptyNameList);
  // One byte beyond the reported size, zero-filled, keeps the list terminated.
  std::vector<char> list(size + 1, 0);
  if (unsigned long rc =
          Step("SKF_EnumApplication", skf_.SKF_EnumApplication(device_, list.data(), &size)))
    return rc;
  if (size <= 1) return Step("SKF_EnumApplication: ulAppNameLen <= 1", kEmptyNameList);
  applications = platform::skf::SplitNameList(list.data(), size < list.size() ? size : list.size());
  applications_ = applications;
  return SAR_OK;
}

unsigned long CSkfDevice::OpenApplication(const std::string& application) {
  std::string name = application.empty() && !applications_.empty() ? applications_.front()
                                                                    : application;
  unsigned long rc = Step("SKF_OpenApplication", skf_.SKF_OpenApplication(device_, name.data(), &application_));
  // Cleared on failure so Release does not close a handle that was never opened.
  if (rc) application_ = nullptr;
  return rc;
}

unsigned long CSkfDevice::VerifyPin(const std::string& pin) {
  std::string copy = pin;
  ULONG retry = 0;
  // The retry count is stored before Step so it holds the key's value after a rejected PIN too.
  unsigned long rc = skf_.SKF_VerifyPIN(application_, USER_TYPE, copy.data(), &retry);
  retryCount_ = retry;
  return Step("SKF_VerifyPIN", rc);
}

unsigned long CSkfDevice::EnumContainers(std::vector<std::string>& names, int* stage) {
  names.clear();
  int unused = 0;
  int& at = stage ? *stage : unused;
  at = 1;
  ULONG size = 0;
  if (unsigned long rc = Step("SKF_EnumContainer", skf_.SKF_EnumContainer(application_, nullptr, &size)))
    return rc;
  if (size <= 1) return Step("SKF_EnumContainer: ulNameLen <= 1", kEmptyNameList);
  at = 2;
  std::vector<char> list(size + 1, 0);
  if (unsigned long rc =
          Step("SKF_EnumContainer", skf_.SKF_EnumContainer(application_, list.data(), &size)))
    return rc;
  if (size <= 1) return Step("SKF_EnumContainer: ulNameLen <= 1", kEmptyNameList);
  names = platform::skf::SplitNameList(list.data(), size < list.size() ? size : list.size());
  return SAR_OK;
}

unsigned long CSkfDevice::OpenContainer(const std::string& name) {
  CloseContainer();
  std::string copy = name;
  unsigned long rc = Step("SKF_OpenContainer", skf_.SKF_OpenContainer(application_, copy.data(), &container_));
  if (rc) container_ = nullptr;
  return rc;
}

unsigned long CSkfDevice::ExportCertificate(bool sign, std::vector<uint8_t>& der) {
  der.assign(4096, 0);
  ULONG size = static_cast<ULONG>(der.size());
  unsigned long rc = Step("SKF_ExportCertificate",
                          skf_.SKF_ExportCertificate(container_, sign ? TRUE : FALSE, der.data(), &size));
  // A size larger than the buffer is treated as too small even when the call reported success.
  if (rc || size > der.size()) {
    der.clear();
    return rc ? rc : SAR_BUFFER_TOO_SMALL;
  }
  der.resize(size);
  return SAR_OK;
}

void CSkfDevice::CloseContainer() {
  if (container_) Step("SKF_CloseContainer", skf_.SKF_CloseContainer(container_));
  container_ = nullptr;
}

void CSkfDevice::Release() {
  CloseContainer();
  if (application_) Step("SKF_CloseApplication", skf_.SKF_CloseApplication(application_));
  application_ = nullptr;
  if (device_) Step("SKF_DisConnectDev", skf_.SKF_DisConnectDev(device_));
  device_ = nullptr;
  if (library_) platform::library::Free(library_);
  library_ = nullptr;
  // The function table is reset because its pointers pointed into the library just freed.
  skf_ = platform::skf::Functions();
}

std::string ChooseSkfLibrary() {
  LibraryList list = ReadLibraryList(kGmSkfIni);
  for (const std::string& path : list.libraries) {
    if (path.empty()) continue;
    // Each candidate lives in its own instance, unloaded when the loop moves on or returns, so a
    // caller loads the chosen path again.
    CSkfDevice device(path);
    if (!device.Load()) continue;
    std::vector<std::string> names;
    if (device.EnumDevices(names) == SAR_OK && !names.empty()) return path;
  }
  return {};
}

}  // namespace cms
