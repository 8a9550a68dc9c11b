/*
 * Builds the native-messaging manifests as indented JSON text and places them in each browser's
 * per-user folder. Common supplies the fields both browsers share, and each browser's builder adds
 * its own allow-list key. InstallManifest compares the rendered text with the file on disk before
 * it creates folders and replaces the file.
 */
#include "control/host/host_manifest.h"

#include <json/json.h>

#include <cstdlib>

#include "platform/files.h"
#include "platform/paths.h"

namespace qelmorhost {

namespace {

std::string Text(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "  ";
  // The trailing newline is part of the text InstallManifest compares, so a second run finds an
  // identical file.
  return Json::writeString(b, v) + "\n";
}

Json::Value Common(const std::string& hostPath) {
  Json::Value m(Json::objectValue);
  m["name"] = kHostName;
  m["description"] = "Qelmor browser control";
  m["path"] = hostPath;
  m["type"] = "stdio";
  return m;
}

std::string Home() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to "/", giving for example
  // "/.config/chromium/NativeMessagingHosts" rather than a relative path.
  return home && *home ? home : "/";
}

}  // namespace

std::string ChromiumManifest(const std::string& hostPath) {
  Json::Value m = Common(hostPath);
  // The allowed origin is the extension id wrapped in its scheme and a trailing slash.
  m["allowed_origins"].append(std::string("chrome-extension://") + kChromiumExtensionId + "/");
  return Text(m);
}

std::string FirefoxManifest(const std::string& hostPath) {
  Json::Value m = Common(hostPath);
  m["allowed_extensions"].append(kFirefoxExtensionId);
  return Text(m);
}

std::string ChromiumManifestFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME is used when it is set and non-empty; otherwise the base is "<home>/.config".
  std::string base = config && *config ? config : platform::paths::Join(Home(), ".config");
  return platform::paths::Join(base, "chromium/NativeMessagingHosts");
}

std::string FirefoxManifestFolder() {
  return platform::paths::Join(Home(), ".mozilla/native-messaging-hosts");
}

bool InstallManifest(const std::string& folder, const std::string& text) {
  std::string file = platform::paths::Join(folder, std::string(kHostName) + ".json");
  std::string current;
  // An identical file is left untouched and counts as success; a missing or unreadable file falls
  // through to the write.
  if (platform::files::ReadFile(file, current) && current == text) return true;
  return platform::paths::MakeDirs(folder) && platform::files::ReplaceFile(file, text);
}

}  // namespace qelmorhost
