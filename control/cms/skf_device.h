// CSkfDevice: one SKF library and the device, application and container a
// call works on, for the length of one call. Every step writes its
// "<function> success..." or "<function> failed, error code 0x..." line to the
// control log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/skf/skf_functions.h"

namespace cms {

// An SKF name list that is one byte or shorter: nothing in it.
inline constexpr unsigned long kEmptyNameList = 0x10000002;

class CSkfDevice {
 public:
  // `libraryPath`: a Windows path or file name; "SKFAPI.dll" when empty.
  explicit CSkfDevice(std::string libraryPath = {});
  ~CSkfDevice();
  CSkfDevice(const CSkfDevice&) = delete;
  CSkfDevice& operator=(const CSkfDevice&) = delete;

  // Loads the library and binds every SKF function it has. False when the
  // library cannot be loaded.
  bool Load();

  // SKF_EnumDev over present devices with a 1024-byte list.
  unsigned long EnumDevices(std::vector<std::string>& names);
  // SKF_ConnectDev (the given device, else the first enumerated one),
  // SKF_GetDevInfo (keeps the serial) and SKF_EnumApplication.
  unsigned long ConnectAndListApplications(const std::string& deviceName,
                                           std::vector<std::string>& applications);
  // SKF_OpenApplication (the given one, else the first listed) and
  // SKF_VerifyPIN as user; the retry count is kept whatever the result. An
  // empty PIN skips the check.
  unsigned long OpenApplication(const std::string& application);
  unsigned long VerifyPin(const std::string& pin);
  // SKF_EnumContainer, sized first; `stage` says which call failed (1 the
  // size, 2 the list).
  unsigned long EnumContainers(std::vector<std::string>& names, int* stage = nullptr);
  unsigned long OpenContainer(const std::string& name);
  // SKF_ExportCertificate into a 4096-byte buffer: the signing certificate
  // when `sign`, else the encryption certificate.
  unsigned long ExportCertificate(bool sign, std::vector<uint8_t>& der);
  void CloseContainer();
  // Closes container, application, device, in that order, and unloads.
  void Release();

  const std::string& LibraryPath() const { return libraryPath_; }
  const std::string& DeviceName() const { return deviceName_; }
  const std::string& Serial() const { return serial_; }
  unsigned long RetryCount() const { return retryCount_; }
  const platform::skf::Functions& Skf() const { return skf_; }
  HCONTAINER Container() const { return container_; }
  HAPPLICATION Application() const { return application_; }

 private:
  unsigned long Step(const char* name, unsigned long rc);

  std::string libraryPath_;
  void* library_ = nullptr;
  platform::skf::Functions skf_;
  std::vector<std::string> devices_;
  std::vector<std::string> applications_;
  std::string deviceName_;
  std::string serial_;
  DEVHANDLE device_ = nullptr;
  HAPPLICATION application_ = nullptr;
  HCONTAINER container_ = nullptr;
  unsigned long retryCount_ = 0;
};

// The first library of "GM_SKF.ini" that reports a present device, as its
// Windows path; empty when none does.
std::string ChooseSkfLibrary();

}  // namespace cms
