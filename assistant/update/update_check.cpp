/*
 * Runs one update pass. It checks the interval kept in config.ini and posts a signed check
 * request. When the service reports a new version, it downloads the catalogue into the config
 * folder and each listed file into a temp folder, then records the new version and time. The host
 * carries every status text and ends the check timer. g_running stays set for the whole pass and
 * is cleared by the shared finish step on each early return and at the end. Now writes, and
 * WholeDaysSince reads, the same positional "yyyy-mm-dd hh:mm:ss" form kept under [version]
 * lastTime.
 */
#include "assistant/update/update_check.h"

#include <json/json.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>

#include "assistant/core/config.h"
#include "assistant/core/diag_log.h"
#include "assistant/core/startup_values.h"
#include "assistant/service/downloads.h"
#include "assistant/service/service_address.h"
#include "assistant/service/service_request.h"
#include "assistant/update/update_catalogue.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

// Set at the start of RunUpdateCheck and cleared by finish. It is atomic so that
// UpdateCheckRunning can read it while the check runs on its own thread.
std::atomic<bool> g_running{false};

// Used when config.ini has no lastTime, so the interval test still gets a time to read.
constexpr const char* kDefaultLastTime = "2018-05-24 00:00:00";

// Local time in the fixed 19-character form that WholeDaysSince reads by position; 32 bytes leave
// room for it.
std::string Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// Returns 0 when the field starts past the end of a short text, and atoi also gives 0 for
// non-digits. A short or malformed lastTime therefore yields zero fields rather than an error.
int Digits(const std::string& text, size_t from, size_t count) {
  if (from >= text.size()) return 0;
  return std::atoi(text.substr(from, count).c_str());
}

// The lines a new configuration file starts with.
bool CreateConfigFile(const std::string& path) {
  // Lines end in CRLF and the text is converted to GBK before writing. The folder is made first so
  // that ReplaceFile has a place to write.
  std::string text = "[server]\r\nserverIP=" + std::string(DefaultServiceAddress()) +
                     "\r\n[skin]\r\nflag=2\r\n[version]\r\nver=1.0\r\nlastTime=" + Now() + "\r\n";
  platform::paths::MakeDirs(path.substr(0, path.rfind('/')));
  return platform::files::ReplaceFile(path, platform::text::ToGbk(text));
}

// The files the install folder keeps in its config folder, where the
// catalogue is written too: a catalogue must not take the place of one.
bool NamesAKeptFile(const std::string& name) {
  // Folds ASCII capitals only, so "Config.INI" matches config.ini and is refused.
  std::string folded = name;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const char* kept : {"config.ini", "register.xml", "driver.xml", "progress.gif"})
    if (folded == kept) return true;
  return false;
}

}  // namespace

bool UpdateCheckRunning() {
  return g_running.load();
}

long WholeDaysSince(const std::string& lastTime, long long nowSeconds) {
  std::tm then{};
  then.tm_year = Digits(lastTime, 0, 4) - 1900;
  then.tm_mon = Digits(lastTime, 5, 2) - 1;
  then.tm_mday = Digits(lastTime, 8, 2);
  then.tm_hour = Digits(lastTime, 11, 2);
  then.tm_min = Digits(lastTime, 14, 2);
  // Seconds are the text's last two characters, which is offset 17 only when the text is exactly
  // 19 characters long.
  then.tm_sec = lastTime.size() >= 2 ? Digits(lastTime, lastTime.size() - 2, 2) : 0;
  // -1 lets mktime decide whether daylight saving applies at that local time.
  then.tm_isdst = -1;
  long long seconds = nowSeconds - static_cast<long long>(std::mktime(&then));
  // Integer division drops part days: 172799 s gives 1 and 172800 s gives 2.
  return static_cast<long>(seconds / 86400);
}

void RunUpdateCheck(UpdateHost& host) {
  // 1-2.
  g_running = true;
  host.SendStatus("正在检测新版本...");
  const std::string install = InstallDir();
  const std::string config = install + "/config/config.ini";
  const std::string download = install + "/temp";
  if (!platform::paths::DirectoryExists(download)) platform::paths::MakeDirs(download);

  auto finish = [&] {
    host.StopCheckTimer();
    g_running = false;
  };

  // 3-4. One whole day between two downloads.
  if (platform::paths::FileExists(config)) {
    // Capped at 29 characters and logged as read.
    std::string lastTime = ReadConfigValue("config.ini", "version", "lastTime").substr(0, 29);
    if (lastTime.empty()) lastTime = kDefaultLastTime;
    LogSuccess(lastTime, 0);
    long long now = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // The pass goes on only after 2 or more whole days. A result of 1 or less, including a
    // negative one from a lastTime in the future, ends the pass as up to date.
    if (WholeDaysSince(lastTime, now) <= 1) {
      LogSuccess("间隔时间小于最小设置，不可更新", 0);
      host.SendStatus(kUpToDateText);
      finish();
      return;
    }
  } else {
    // A new file gets lastTime set to now, but this pass still goes on to the request, since only
    // the branch above returns early.
    CreateConfigFile(config);
  }
  std::string version = ReadConfigValue("config.ini", "version", "ver").substr(0, 29);

  // 5. The check request.
  host.SendStatus("正在获取升级信息...");
  CServiceRequest request;
  request.AddParam("version", version);
  // These fields go out empty; only the version and the certificate's owner and serial carry
  // values.
  for (const char* name : {"MAC", "IP", "keyType", "keySN"}) request.AddParam(name, "");
  request.AddParam("certCN", host.CertificateOwner());
  request.AddParam("certSN", host.CertificateSerial());
  for (const char* name : {"certIssuer", "certApp", "certDate", "sealType"})
    request.AddParam(name, "");
  std::string answer = request.SignedPost(ServiceUrl("/updateApi/checkUpdate"));
  LogSuccess(answer, 0);

  try {
    // 6-8.
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // An answer that cannot be parsed, or that is not a JSON object, ends the pass without a
    // status text.
    bool parsed = reader->parse(answer.data(), answer.data() + answer.size(), &root, &errors);
    if (!parsed || !root.isObject()) {
      finish();
      return;
    }
    // A missing or non-string member reads as empty. A numeric 200 in rtnCode therefore fails the
    // test below, and rtnMsg is shown instead.
    auto member = [&](const char* name) {
      const Json::Value& v = root[name];
      return v.isString() ? v.asString() : std::string();
    };
    if (member("rtnCode") != "200") {
      host.SendStatus(member("rtnMsg"));
      finish();
      return;
    }
    if (member("isUpdate") != "yes") {
      host.SendStatus(kUpToDateText);
      finish();
      return;
    }
    // 9. The catalogue, written and read in the install folder's config folder.
    host.SendStatus("正在下载升级文件...");
    std::string newVersion = member("newVersion");
    std::string xmlAddr = member("xmlAddr");
    std::string catalogueUrl =
        ServiceUrl("/updateApi/getUpdate/Brevik") + "/" + newVersion + "/" + xmlAddr;
    std::string catalogue = install + "/config/" + xmlAddr;
    LogSuccess(catalogueUrl, 0);
    LogSuccess(catalogue, 0);
    // The conditions short-circuit, so the download runs only when xmlAddr is a plain name that is
    // not a kept file. A name such as "../x" or "Config.ini" never writes anything.
    if (!IsPlainFileName(xmlAddr) || NamesAKeptFile(xmlAddr) ||
        DownloadUrlToFile(catalogueUrl, catalogue) != 0) {
      host.SendStatus("下载失败.");
      finish();
      return;
    }
    // 10. Every file the catalogue lists; one that fails does not stop the rest.
    int downloaded = 0;
    // ReadCatalogue has already dropped targets outside the install folder. Each kept target's
    // folder is created on demand, and a failed download only lowers the count.
    for (const CatalogueFile& file : ReadCatalogue(catalogue, install)) {
      std::string folder = file.target.substr(0, file.target.rfind('/'));
      if (!platform::paths::DirectoryExists(folder)) platform::paths::MakeDirs(folder);
      if (DownloadUrlToFile(file.url, file.target) == 0) ++downloaded;
    }
    LogValue("update files downloaded: " + std::to_string(downloaded));
    // 11.
    host.SendStatus("正在写入升级消息.");
    // Written only once the catalogue was fetched, even if some listed files failed. A pass that
    // stops earlier leaves lastTime as it was.
    WriteConfigValue("config.ini", "version", "flag", "1");
    WriteConfigValue("config.ini", "version", "ver", newVersion);
    WriteConfigValue("config.ini", "version", "lastTime", Now());
    host.SendStatus("下载成功,重启将完成更新.");
  } catch (const std::exception&) {
    host.ShowError("调用下载程序出现异常.");
  } catch (...) {
    host.ShowError("调用下载程序出现异常.");
  }
  // 12.
  finish();
}
