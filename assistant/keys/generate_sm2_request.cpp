/*
 * Re-initialises a key through the window's SKF session and makes an SM2 signing pair on it. The
 * steps run in order: load the library, connect and list the applications, authenticate to the
 * device, delete the first listed application, then create and open a new application and
 * container, verify the user PIN and generate the pair whose public key record becomes the request
 * text. Every failure returns empty through Fail. Handles returned by the create calls live in
 * CreatedHandles and close on any return. Handles opened by name stay in the session until
 * CloseRequestSession.
 */
#include "assistant/keys/generate_sm2_request.h"

#include <cstring>
#include <vector>

#include "assistant/core/diag_log.h"
#include "assistant/keys/skf_step.h"
#include "assistant/keys/sm2_request_record.h"
#include "platform/crypt/base64.h"
#include "platform/skf/name_list.h"

namespace {

// The device list buffer holds two bytes more than the size passed, and it starts zeroed, so a
// list that fills the reported size stays terminated.
constexpr ULONG kListSize = 1024;
// Used as both the admin and the user PIN retry count of the new application.
constexpr ULONG kPinRetries = 10;
// Passed as the file-creation rights argument of SKF_CreateApplication.
constexpr ULONG kEveryone = 0xFF;

// Device authentication: the device's challenge encrypted under the
// authentication key (SM4 ECB, the 8 random bytes padded with 8 zero bytes).
bool Authenticate(CSkfKey& key) {
  SkfFunctions& f = key.functions;
  BYTE challenge[8] = {};
  if (!SkfStep(key, "SKF_GenRandom", f.SKF_GenRandom(key.device, challenge, sizeof challenge),
               "打开容器失败!", "SKF_GenRandom:验证密码失败"))
    return false;
  // The constant's sixteen characters are copied without their terminator into a writable array,
  // which SKF_SetSymmKey then takes as the key bytes.
  BYTE authKey[16];
  std::memcpy(authKey, kDeviceAuthKey, sizeof authKey);
  HANDLE session = nullptr;
  if (!SkfStep(key, "SKF_SetSymmKey", f.SKF_SetSymmKey(key.device, authKey, SGD_SMS4_ECB, &session),
               "设置加密失败!", "SKF_SetSymmKey:设置加密失败"))
    return false;
  BLOCKCIPHERPARAM param;
  std::memset(&param, 0, sizeof param);
  // An init failure does not return at once, so the session handle is still closed below; the `ok
  // &&` chain skips the encryption.
  bool ok = SkfStep(key, "SKF_EncryptInit", f.SKF_EncryptInit(session, param), "加密初始化失败!",
                    "SKF_EncryptInit:加密初始化失败");
  // One 16-byte SM4 block: the 8 challenge bytes followed by 8 zero bytes.
  BYTE plain[16] = {};
  std::memcpy(plain, challenge, sizeof challenge);
  BYTE cipher[32] = {};
  ULONG cipherSize = sizeof cipher;
  ok = ok &&
       SkfStep(key, "SKF_Encrypt", f.SKF_Encrypt(session, plain, sizeof plain, cipher, &cipherSize),
               "加密失败!", "SKF_Encrypt:加密失败");
  f.SKF_CloseHandle(session);
  // Only the first 16 bytes of the cipher (one ECB block) are sent; cipherSize is not consulted.
  return ok && SkfStep(key, "SKF_DevAuth", f.SKF_DevAuth(key.device, cipher, 16), "打开容器失败!",
                       "SKF_DevAuth:设备认证失败");
}

// Handles that creating the application and the container gave, closed
// quietly once the sequence is over (the sequence works on the ones it
// opens by name).
struct CreatedHandles {
  SkfFunctions& functions;
  HAPPLICATION application = nullptr;
  HCONTAINER container = nullptr;
  // Both handles are reset to null, so the destructor does nothing after the explicit Close at the
  // end of the sequence.
  void Close() {
    if (container) functions.SKF_CloseContainer(container);
    if (application) functions.SKF_CloseApplication(application);
    container = nullptr;
    application = nullptr;
  }
  ~CreatedHandles() { Close(); }
};

// The session's message text is copied into the window's error text, and the empty return marks
// the failure.
std::string Fail(MainWindowKeys& window) {
  CopySkfMessage(window.skfKey, window.errorText);
  return {};
}

}  // namespace

std::string GenerateSm2Request(MainWindowKeys& window, const std::string& library) {
  CSkfKey& key = window.skfKey;
  SkfFunctions& f = key.functions;
  char devices[kListSize + 2] = {};
  ULONG devicesSize = kListSize;
  // A nonzero InitKey gets the fixed words instead of a session message.
  if (key.InitKey(library, devices, &devicesSize) != 0) {
    window.errorText = kSm2RequestCallFailed;
    return {};
  }
  // A session that already holds both a device and an open application is refused before anything
  // is listed.
  if (key.device && key.applicationOpen) {
    key.message = "设备接口未枚举、打开!";
    return Fail(window);
  }
  std::vector<std::string> appNames;
  if (!ConnectAndListApplications(key, appNames)) return Fail(window);
  std::string listed;
  // Names are joined with '#' only between entries, e.g. "A","B" gives "A#B".
  for (const std::string& name : appNames) listed += (listed.empty() ? "" : "#") + name;
  LogValue(listed);

  if (!Authenticate(key)) return Fail(window);

  // Only the first listed application is deleted; any others stay on the key.
  if (!appNames.empty()) {
    std::string first = appNames.front();
    ULONG rc = f.SKF_DeleteApplication(key.device, first.data());
    if (!SkfStep(key, "SKF_DeleteApplication", rc, "删除应用失败!")) return Fail(window);
  }

  std::string appName = kRequestApplication;
  // The admin PIN and the user PIN are both set to the default user PIN.
  std::string pin = kDefaultUserPin, adminPin = kDefaultUserPin;
  CreatedHandles created{f};
  if (!SkfStep(key, "SKF_CreateApplication",
               f.SKF_CreateApplication(key.device, appName.data(), adminPin.data(), kPinRetries,
                                       pin.data(), kPinRetries, kEveryone, &created.application),
               "创建应用失败CreateApplication!")) {
    // A create failure also shows a message box, besides setting the error text.
    window.ShowMessage("创建应用失败");
    return Fail(window);
  }
  if (!SkfStep(key, "SKF_OpenApplication",
               f.SKF_OpenApplication(key.device, appName.data(), &key.application),
               "打开应用失败!")) {
    window.ShowMessage("打开应用ZERE_ECC_APP失败");
    return Fail(window);
  }
  // This is the flag that the check near the top of this function tests on a later call.
  key.applicationOpen = true;
  ULONG retries = 0;
  if (!SkfStep(key, "SKF_VerifyPIN",
               f.SKF_VerifyPIN(key.application, USER_TYPE, pin.data(), &retries), "验证口令失败!"))
    return Fail(window);

  std::string containerName = kRequestContainer;
  if (!SkfStep(key, "SKF_CreateContainer",
               f.SKF_CreateContainer(key.application, containerName.data(), &created.container),
               "创建容器失败!"))
    return Fail(window);
  if (!SkfStep(key, "SKF_OpenContainer",
               f.SKF_OpenContainer(key.application, containerName.data(), &key.container),
               "打开容器失败!"))
    return Fail(window);

  ECCPUBLICKEYBLOB blob;
  if (!GenerateSigningPair(key, blob)) return Fail(window);
  std::string request = RequestText(NewKeyRequestRecord(blob), window.requestHex);
  // The created handles are released before CloseRequestSession closes the session's own handles.
  created.Close();

  if (!CloseRequestSession(key)) return Fail(window);
  LogSuccess("------------makereq success------------", 0);
  return request;
}
