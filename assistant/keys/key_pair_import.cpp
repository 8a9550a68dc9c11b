/*
 * Opens a key for the two encryption pair imports and turns certificate texts into DER bytes for
 * them. OpenForImport takes the key from connection through to an open container and stops at the
 * first failing step with that step's code. ImportCertificateBytes then writes a decoded
 * certificate into the container that was opened, so it depends on a successful open first.
 */
#include "assistant/keys/key_pair_import.h"

#include "assistant/core/diag_log.h"
#include "assistant/keys/main_window_keys.h"
#include "assistant/keys/skf_log.h"
#include "assistant/keys/skf_step.h"
#include "platform/crypt/base64.h"
#include "platform/skf/name_list.h"

namespace {

constexpr ULONG kListSize = 1024;
constexpr char kBegin[] = "-----BEGIN CERTIFICATE-----";
constexpr char kEnd[] = "-----END CERTIFICATE-----";

// Puts "#" between names, so {"A","B"} gives "A#B" and an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : "#") + n;
  return out;
}

}  // namespace

std::optional<std::vector<unsigned char>> CertificateTextBytes(const std::string& text) {
  std::string taken = text;
  size_t begin = text.find(kBegin);
  if (begin != std::string::npos) {
    // Skips the 27-character marker and one more character, so reading starts at index 28. When
    // nothing follows, the Base64 taken is empty. Without an END marker, the rest of the text is
    // taken.
    size_t from = begin + sizeof kBegin - 1 + 1;
    size_t end = text.find(kEnd, std::min(from, text.size()));
    taken = from >= text.size()
                ? std::string()
                : text.substr(from, end == std::string::npos ? std::string::npos : end - from);
  }
  return platform::crypt::Base64Decode(taken, platform::crypt::Base64Rules::kCertificateText);
}

int OpenForImport(CSkfKey& key, bool km) {
  SkfFunctions& f = key.functions;
  std::string device = key.deviceName;
  ULONG rc = f.SKF_ConnectDev(device.data(), &key.device);
  if (!SkfStep(key, "SKF_ConnectDev", rc, "连接设备失败!")) return SkfCodeAsInt(rc);
  // The two extra zeroed bytes keep the list terminated even when the library fills all 1024 bytes
  // it is told of.
  char apps[kListSize + 2] = {};
  ULONG appsSize = kListSize;
  rc = f.SKF_EnumApplication(key.device, apps, &appsSize);
  if (!SkfStep(key, "SKF_EnumApplication", rc, "枚举应用失败!")) return SkfCodeAsInt(rc);
  // A size of 0 or 1 holds no name, so it counts as nothing listed rather than as an error code
  // from the library.
  if (appsSize < 2) {
    LogError("SKF_EnumApplication: ulAppNameLen <= 1", kSkfNothingListed);
    return kSkfNothingListed;
  }
  std::vector<std::string> appNames =
      platform::skf::SplitNameList(apps, std::min<ULONG>(appsSize, kListSize));
  // Only the first application is opened. An empty list would pass an empty name.
  std::string app = appNames.empty() ? std::string() : appNames.front();
  rc = f.SKF_OpenApplication(key.device, app.data(), &key.application);
  if (!SkfStep(key, "SKF_OpenApplication", rc, "打开应用失败!")) return SkfCodeAsInt(rc);
  key.applicationOpen = true;

  char containers[kListSize + 2] = {};
  ULONG containersSize = kListSize;
  rc = f.SKF_EnumContainer(key.application, containers, &containersSize);
  LogSkfResult("SKF_EnumContainer", rc);
  if (rc != SAR_OK) {
    LogError("SKF_EnumContainer: 枚举容器失败", kSkfStepFailedLogCode);
    key.message = km ? "枚举文件失败!" : "枚举容器失败!";
    return SkfCodeAsInt(rc);
  }
  std::vector<std::string> names =
      platform::skf::SplitNameList(containers, std::min<ULONG>(containersSize, kListSize));
  if (km) LogValue("key中所有容器：" + Joined(names));

  // The PIN is verified before the container is opened, so a refused PIN ends the open with the
  // PIN step's code but the same words as a container failure.
  std::string pin = kDefaultUserPin;
  ULONG retries = 0;
  rc = f.SKF_VerifyPIN(key.application, USER_TYPE, pin.data(), &retries);
  if (!SkfStep(key, "SKF_VerifyPIN", rc, "打开容器失败!")) return SkfCodeAsInt(rc);
  std::string first = names.empty() ? std::string() : names.front();
  rc = f.SKF_OpenContainer(key.application, first.data(), &key.container);
  if (!SkfStep(key, "SKF_OpenContainer", rc, "打开容器失败!")) return SkfCodeAsInt(rc);
  return 0;
}

ULONG ImportCertificateBytes(CSkfKey& key, bool sign, std::vector<unsigned char>& der) {
  return key.functions.SKF_ImportCertificate(key.container, sign ? TRUE : FALSE, der.data(),
                                             static_cast<ULONG>(der.size()));
}
