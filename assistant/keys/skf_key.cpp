/*
 * Wraps one vendor SKF library for one key. Load binds the functions, EnumDev records the first
 * device, and OpenDevice connects it and opens its first application and first container; the
 * certificate and PIN calls then work on those handles. The object owns the handles and the
 * library: CloseHandles drops the handles, Unload frees the library, and CloseKey (also run by the
 * destructor) does both. OpenKey closes everything on most failures and exports both certificates,
 * while OpenDev leaves what it opened and keeps the container list. Failures set message to
 * user-facing words and mostly return the SKF code as an int.
 */
#include "assistant/keys/skf_key.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "assistant/keys/skf_log.h"
#include "assistant/keys/skf_step.h"
#include "assistant/keys/text_limit.h"
#include "assistant/core/diag_log.h"
#include "platform/library.h"
#include "platform/skf/name_list.h"

namespace {

// Each list buffer is this size plus two zeroed bytes, so even a full list still ends in two NULs.
constexpr ULONG kListBufferSize = 1024;
// Subject names are cut to this many GBK bytes.
constexpr size_t kMaxSubjectNameBytes = 512;

// There is no separator after the last name, and an empty list gives empty text.
std::string Join(const std::vector<std::string>& names, char separator) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out.push_back(separator);
    out += names[i];
  }
  return out;
}

// The words and habits of the two opening sequences: OpenKey closes the
// session on failure and reports 1009 for a missing container, OpenDev
// leaves everything as it stands and passes the SKF code back.
struct OpenTexts {
  const char* applicationLog;
  const char* connectFailed;
  const char* enumApplicationFailed;
  const char* openApplicationFailed;
  const char* devInfoFailed;
  const char* enumContainerFailed;
  const char* openContainerFailed;
};

constexpr OpenTexts kOpenKeyTexts = {
    "Application Name:",          "SKF_ConnectDev Failed", "SKF_EnumApplication Failed",
    "SKF_OpenApplication Failed", "SKF_GetDevInfo Failed", "SKF_EnumContainer Failed",
    "SKF_OpenContainer Failed",
};

constexpr OpenTexts kOpenDevTexts = {
    "应用名称1：",       "连接设备失败!", "枚举应用失败!", "打开应用失败!",
    "获取设备信息失败!", "枚举文件失败!", "打开容器失败!",
};

}  // namespace

// Destruction closes the handles, with logging, and frees the library through CloseKey.
CSkfKey::~CSkfKey() {
  CloseKey();
}

int CSkfKey::Load(const std::string& name, const char* loadFailureLog) {
  // A new load replaces the whole earlier session rather than leaking it,
  // quietly: the log shows the sequences the callers asked for.
  CloseHandles(/*logged=*/false);
  // The library is freed only after the handles close, because closing them calls its functions.
  Unload();
  platform::library::Handle handle = platform::library::Load(name);
  if (!handle) {
    LogError(loadFailureLog, kSkfLoadFailed);
    return kSkfLoadFailed;
  }
  // If any function is missing, the library is freed and rejected; library is set only after every
  // function has bound.
  if (ResolveSkfFunctions(handle, functions) != nullptr) {
    LogError("load library func", kSkfLoadFailed);
    platform::library::Free(handle);
    return kSkfLoadFailed;
  }
  library = handle;
  LogSuccess(name, 0);
  return 0;
}

int CSkfKey::InitKey(const std::string& name) {
  // This overload enumerates into a local buffer it then discards; on success EnumDev still sets
  // deviceName.
  int rc = Load(name, "LoadLibraryA Failed");
  if (rc != 0) return rc;
  char list[kListBufferSize + 2] = {};
  ULONG size = kListBufferSize;
  return EnumDev(list, &size);
}

int CSkfKey::InitKey(const std::string& name, char* deviceList, ULONG* size) {
  int rc = Load(name, "LoadLibraryA");
  if (rc != 0) return rc;
  return EnumDev(deviceList, size);
}

int CSkfKey::EnumDev(char* buffer, ULONG* size) {
  // Nothing runs until Load has succeeded.
  if (!IsLoaded()) return kSkfLoadFailed;
  LogSuccess("------------EnumDev-----------------", 0);
  char list[kListBufferSize + 2] = {};
  ULONG listSize = kListBufferSize;
  // The library fills a local buffer, so the caller's buffer is touched only after the list has
  // passed its checks.
  ULONG rc = functions.SKF_EnumDev(TRUE, list, &listSize);
  // A library that claims more than the buffer it was given is not believed.
  if (listSize > kListBufferSize) listSize = kListBufferSize;
  // Only the first name is kept, up to its NUL; on success it becomes deviceName.
  std::string first(list, strnlen(list, kListBufferSize));
  if (rc == SAR_OK)
    LogSuccess("DevList:" + first, 0);
  else
    LogError("DevList:" + first, SkfCodeAsInt(rc));
  if (rc != SAR_OK) {
    LogError("SKF_EnumDev: 枚举设备失败", SkfCodeAsInt(rc));
    message = "枚举设备失败,请插入UKey!";
    return SkfCodeAsInt(rc);
  }
  // Fewer than 2 bytes cannot hold a name and its terminator, and this is treated as no key
  // present.
  if (listSize < 2) {
    message = "枚举设备失败,请插入UKey!";
    LogSuccess("枚举设备失败,请插入UKey", 0);
    return kSkfNothingListed;
  }
  // The caller's buffer must take the whole clamped list. Otherwise the needed size is reported
  // and nothing is copied: 40 bytes listed into a 32-byte buffer give size 40 and
  // kSkfBufferTooSmall, with deviceName unchanged.
  if (!buffer || !size || *size < listSize) {
    if (size) *size = listSize;
    return kSkfBufferTooSmall;
  }
  std::memcpy(buffer, list, listSize);
  *size = listSize;
  LogSuccess("SKF_EnumDev", 0);
  deviceName = first;
  return 0;
}

// Steps shared by OpenKey and OpenDev: connect, first application, device
// information, container list, first container.
int CSkfKey::OpenDevice(bool reading, ULONG* applicationNameLength) {
  // reading selects the OpenKey words and OpenKey's habit of closing everything on failure.
  const OpenTexts& t = reading ? kOpenKeyTexts : kOpenDevTexts;
  // A second opening replaces the first session instead of leaking it.
  CloseHandles(/*logged=*/false);
  // fail sets message and, only when reading, closes the handles and frees the library.
  auto fail = [&](const char* words, int code) {
    message = words;
    if (reading) CloseKey();
    return code;
  };

  ULONG rc = functions.SKF_ConnectDev(deviceName.data(), &device);
  LogSkfResult("SKF_ConnectDev", rc);
  if (rc != SAR_OK) {
    // Cleared so that a later CloseHandles does not disconnect a handle that was never made.
    device = nullptr;
    message = t.connectFailed;  // nothing is open yet
    return SkfCodeAsInt(rc);
  }

  char applications[kListBufferSize + 2] = {};
  ULONG size = kListBufferSize;
  rc = functions.SKF_EnumApplication(device, applications, &size);
  LogSkfResult("SKF_EnumApplication", rc);
  if (rc != SAR_OK) return fail(t.enumApplicationFailed, SkfCodeAsInt(rc));
  // Clamped as in EnumDev; the length reported to the caller is the clamped one.
  if (size > kListBufferSize) size = kListBufferSize;
  if (applicationNameLength) *applicationNameLength = size;
  // Under 2 bytes means no application; only the log records this, and message keeps what it held.
  if (size < 2) {
    LogError("SKF_EnumApplication: ulNameLen <= 1", kSkfNothingListed);
    if (reading) CloseKey();
    return kSkfNothingListed;
  }
  // Only the first application of the list is opened.
  std::string firstApplication(applications, strnlen(applications, size));

  rc = functions.SKF_OpenApplication(device, firstApplication.data(), &application);
  LogSkfResult("SKF_OpenApplication", rc);
  if (rc != SAR_OK) {
    application = nullptr;
    return fail(t.openApplicationFailed, SkfCodeAsInt(rc));
  }
  WriteLog(t.applicationLog + firstApplication);

  DEVINFO info;
  std::memset(&info, 0, sizeof(info));
  rc = functions.SKF_GetDevInfo(device, &info);
  LogSkfResult("SKF_GetDevInfo", rc);
  if (rc != SAR_OK) return fail(t.devInfoFailed, SkfCodeAsInt(rc));
  // SerialNumber may fill its array without a NUL; strnlen keeps the copy inside the array.
  serialNumber.assign(info.SerialNumber, strnlen(info.SerialNumber, sizeof(info.SerialNumber)));
  totalSpace = info.TotalSpace;
  freeSpace = info.FreeSpace;
  WriteLog("CurrentDeviceSN:" + serialNumber);
  // Set before the container steps, so after an OpenDev that fails there, the PIN calls and
  // ExportCertificate still work. A failing OpenKey resets it through CloseKey.
  applicationOpen = true;

  char containers[kListBufferSize + 2] = {};
  size = kListBufferSize;
  rc = functions.SKF_EnumContainer(application, containers, &size);
  LogSkfResult("SKF_EnumContainer", rc);
  if (rc != SAR_OK) {
    LogError("SKF_EnumContainer Failed", kSkfStepFailedLogCode);
    return fail(t.enumContainerFailed, SkfCodeAsInt(rc));
  }
  if (size > kListBufferSize) size = kListBufferSize;
  // An empty list leaves firstContainer empty, and the open below is then tried with an empty
  // name.
  std::vector<std::string> names = platform::skf::SplitNameList(containers, size);
  std::string joined = Join(names, '#');
  WriteLog("ContainerName:" + joined);
  // Only OpenDev keeps the joined list: names A and B give "A#B".
  if (!reading) containerList = joined;

  std::string firstContainer = names.empty() ? std::string() : names.front();
  rc = functions.SKF_OpenContainer(application, firstContainer.data(), &container);
  LogSkfResult("SKF_OpenContainer", rc);
  if (rc != SAR_OK) {
    container = nullptr;
    LogError("SKF_OpenContainer Failed", kSkfStepFailedLogCode);
    // OpenKey reports kSkfContainerOrCertFailed for any failure to open; OpenDev reports the SKF
    // code.
    return fail(t.openContainerFailed, reading ? kSkfContainerOrCertFailed : SkfCodeAsInt(rc));
  }
  return 0;
}

int CSkfKey::ExportOneCertificate(bool sign, std::string& pem) {
  ULONG length = 0;
  // This first call passes a null buffer only to see whether a certificate is there; the length it
  // returns is not used to size the buffer.
  ULONG rc = functions.SKF_ExportCertificate(container, sign ? TRUE : FALSE, nullptr, &length);
  LogSkfResult("SKF_ExportCertificate", rc);
  if (rc != SAR_OK) {
    message = sign ? "SKF_ExportCertificate:Get Sign Cert Buffer is Failed"
                   : "SKF_ExportCertificate:Get ENC Cert Buffer is Failed";
    return SkfCodeAsInt(rc);
  }
  // Always the whole buffer: a certificate larger than it fails the export
  // instead of overrunning it.
  std::vector<unsigned char> buffer(kSkfCertBufferSize, 0);
  length = static_cast<ULONG>(buffer.size());
  rc = functions.SKF_ExportCertificate(container, sign ? TRUE : FALSE, buffer.data(), &length);
  LogSkfResult("SKF_ExportCertificate", rc);
  if (rc != SAR_OK) {
    LogError(sign ? "SKF_ExportCertificate Sign Failed" : "SKF_ExportCertificate ENC Failed",
             kSkfStepFailedLogCode);
    message = sign ? "SKF_ExportCertificate Sign Failed!" : "SKF_ExportCertificate ENC Failed!";
    return SkfCodeAsInt(rc);
  }
  // The whole buffer is passed on, not the returned length. An empty PEM from a failed conversion
  // still returns 0 here, which leaves OpenKey's length checks to catch it.
  pem = GetCertBase64(buffer.data(), buffer.size());
  return 0;
}

int CSkfKey::OpenKey(const std::string& name) {
  if (!IsLoaded()) return kSkfLoadFailed;
  LogSuccess("========================OpenKey Start=======================>>", 0);
  // An empty name keeps the device that EnumDev chose.
  if (!name.empty()) deviceName = name;
  // What an earlier key left must not pass for this key's certificates.
  signCertificate.clear();
  encryptCertificate.clear();

  int rc = OpenDevice(true, nullptr);
  if (rc != 0) return rc;

  // An export failure closes everything, and returns kSkfContainerOrCertFailed instead of the SKF
  // code.
  if (ExportOneCertificate(true, signCertificate) != 0) {
    CloseKey();
    return kSkfContainerOrCertFailed;
  }
  // A signing certificate under 64 characters returns 0 with the handles open and the encryption
  // certificate left empty, so callers must test the text as well as the result.
  if (signCertificate.size() < 64) {
    message = "SKF_ExportCertificate SignCert Length less than 64!";
    return 0;
  }

  if (ExportOneCertificate(false, encryptCertificate) != 0) {
    CloseKey();
    return kSkfContainerOrCertFailed;
  }
  WriteLog(encryptCertificate);
  // The same check for the encryption certificate, without a message; the public key is then not
  // exported.
  if (encryptCertificate.size() < 64) return 0;

  BYTE blob[kListBufferSize] = {};
  ULONG length = sizeof(blob);
  // The signing public key is exported only for the log; a failure returns the SKF code with the
  // handles left open.
  ULONG result = functions.SKF_ExportPublicKey(container, TRUE, blob, &length);
  LogSkfResult("SKF_ExportPublicKey", result);
  if (result != SAR_OK) {
    LogError("SKF_ExportPublicKey:导出签名公钥失败", kSkfStepFailedLogCode);
    message = "导出签名公钥失败!";
    return SkfCodeAsInt(result);
  }
  if (length > sizeof(blob)) length = sizeof(blob);
  WriteLog(HexText(blob, length, /*upper=*/true));
  return 0;
}

int CSkfKey::OpenDev(const std::string& name, ULONG* applicationNameLength) {
  if (!IsLoaded()) return kSkfLoadFailed;
  if (!name.empty()) deviceName = name;
  return OpenDevice(false, applicationNameLength);
}

int CSkfKey::VerifyPin(const std::string& pin, ULONG* retryCount) {
  // The PIN calls need an application opened by OpenKey or OpenDev, and return kSkfNoApplication
  // otherwise.
  if (!applicationOpen) {
    message = "未打开应用，需先调用初始化接口!";
    return kSkfNoApplication;
  }
  // The PIN is copied so that a writable char pointer can be passed without casting away const.
  std::string p = pin;
  ULONG rc = functions.SKF_VerifyPIN(application, USER_TYPE, p.data(), retryCount);
  LogSkfResult("SKF_VerifyPIN", rc);
  if (rc != SAR_OK) message = "您输入的密码不正确!";
  return SkfCodeAsInt(rc);
}

int CSkfKey::ChangePin(const std::string& oldPin, const std::string& newPin, ULONG* retryCount) {
  if (!applicationOpen) {
    message = "未打开应用，需先调用初始化接口!";
    return kSkfNoApplication;
  }
  std::string o = oldPin, n = newPin;
  ULONG rc = functions.SKF_ChangePIN(application, USER_TYPE, o.data(), n.data(), retryCount);
  LogSkfResult("SKF_ChangePIN", rc);
  if (rc != SAR_OK) message = "修改密码失败!";
  return SkfCodeAsInt(rc);
}

int CSkfKey::UnblockPin(const std::string& adminPin, const std::string& newUserPin,
                        ULONG* retryCount) {
  if (!applicationOpen) {
    message = "未打开应用，需先调用初始化接口!";
    return kSkfNoApplication;
  }
  std::string a = adminPin, n = newUserPin;
  ULONG rc = functions.SKF_UnblockPIN(application, a.data(), n.data(), retryCount);
  LogSkfResult("SKF_UnblockPIN", rc);
  if (rc != SAR_OK) message = "解锁失败，管理员口令有误!";
  return SkfCodeAsInt(rc);
}

// Returns empty on success; on failure it returns the same words it stores in message, and clears
// subjectName.
std::string CSkfKey::ExportCertificate(const std::string& containerName, int kind) {
  WriteLog("----------ExportCertificate-------------");
  auto fail = [&](const char* words) {
    message = words;
    subjectName.clear();
    return message;
  };
  if (!applicationOpen) return fail("未打开应用，需先调用初始化接口!");

  // The named container takes the place of the one open so far.
  if (container) {
    // The close result is only logged, and the handle is dropped either way.
    ULONG closed = functions.SKF_CloseContainer(container);
    LogSkfResult("SKF_CloseContainer", closed);
    container = nullptr;
  }
  std::string name = containerName;
  // If this open fails, no container stays open until the next OpenDevice; the application and PIN
  // calls are unaffected.
  ULONG rc = functions.SKF_OpenContainer(application, name.data(), &container);
  LogSkfResult("SKF_OpenContainer", rc);
  if (rc != SAR_OK) {
    container = nullptr;
    LogError("SKF_OpenContainer:打开容器失败", SkfCodeAsInt(rc));
    return fail("打开容器失败!");
  }

  // Kind 1 selects the signing certificate; any other value selects the encryption one.
  BOOL sign = kind == 1 ? TRUE : FALSE;
  ULONG length = 0;
  rc = functions.SKF_ExportCertificate(container, sign, nullptr, &length);
  LogSkfResult("SKF_ExportCertificate", rc);
  if (rc != SAR_OK) {
    LogError("SKF_ExportCertificate:获取证书缓冲区失败", SkfCodeAsInt(rc));
    return fail("获取证书缓冲区失败!");
  }
  std::vector<unsigned char> buffer(kSkfCertBufferSize, 0);
  length = static_cast<ULONG>(buffer.size());
  rc = functions.SKF_ExportCertificate(container, sign, buffer.data(), &length);
  LogSkfResult("SKF_ExportCertificate", rc);
  if (rc != SAR_OK) {
    LogError("SKF_ExportCertificate:获取证书失败", SkfCodeAsInt(rc));
    return fail("打开容器失败!");
  }

  // The whole buffer goes to the parser, as in ExportOneCertificate.
  auto certificate = Certificate::FromDer(buffer.data(), buffer.size());
  if (!certificate) {
    LogError("CertCreateCertificateContext:编码证书失败", kSkfStepFailedLogCode);
    return fail("编码证书失败!");
  }
  if (certificate->Der().empty()) {
    LogError("d2i_X509:证书编码转换失败", kSkfStepFailedLogCode);
    return fail("证书编码转换失败");
  }
  // On success currentCertificate and subjectName describe this container's certificate, replacing
  // what GetCertBase64 left.
  currentCertificate = certificate;
  subjectName = LimitGbkBytes(certificate->SimpleDisplayName(), kMaxSubjectNameBytes);
  return {};
}

std::string CSkfKey::GetCertBase64(const unsigned char* der, size_t size) {
  WriteLog("========================GetCertBase64 Start=======================>>");
  // The size is capped at the certificate buffer size.
  auto certificate = Certificate::FromDer(der, std::min(size, kSkfCertBufferSize));
  if (!certificate) {
    LogError("CertCreateCertificateContext Failed", kSkfStepFailedLogCode);
    message = "CertCreateCertificateContext Failed!";
    return {};
  }
  std::string pem = certificate->Pem();
  if (pem.empty()) {
    LogError("Certificate d2i_X509 Failed", kSkfStepFailedLogCode);
    message = "Certificate d2i_X509 Failed!";
    return {};
  }
  // Each successful conversion replaces these two, so after a full OpenKey they describe the
  // encryption certificate, which is exported second.
  currentCertificate = certificate;
  subjectName = LimitGbkBytes(certificate->SimpleDisplayName(), kMaxSubjectNameBytes);
  return pem;
}

void CSkfKey::CloseKey() {
  // Handles go first, then the library, because closing the handles needs the library's functions.
  CloseHandles();
  Unload();
  applicationOpen = false;
}

// The handles are dropped whatever the library answers (a key pulled out
// meanwhile may refuse them), so each line records the step as done, with 0.
void CSkfKey::CloseHandles(bool logged) {
  // logged is false for the quiet closing before a new Load or opening.
  auto log = [logged](const char* step) {
    if (logged) LogSuccess(step, 0);
  };
  // Without a library the handles are only forgotten, since there is nothing to call.
  if (IsLoaded()) {
    // Closed from the inside out: container, then application, then device.
    if (container) {
      functions.SKF_CloseContainer(container);
      log("SKF_CloseContainer");
    }
    if (application) {
      functions.SKF_CloseApplication(application);
      log("SKF_CloseApplication");
    }
    if (device) {
      functions.SKF_DisConnectDev(device);
      log("SKF_DisConnectDev");
    }
  }
  container = nullptr;
  application = nullptr;
  device = nullptr;
  applicationOpen = false;
}

void CSkfKey::Unload() {
  if (library) platform::library::Free(library);
  library = nullptr;
  // functions is reset to a default set, so none of the freed library's pointers remain.
  functions = SkfFunctions{};
}
