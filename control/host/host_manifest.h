// The native-messaging manifest that tells a browser where qelmor-host is
// and which extension may start it, installed per user for Chromium and
// Firefox.
#pragma once

#include <string>

namespace qelmorhost {

inline constexpr const char* kHostName = "orva.qelmor";
// The page bridge extension's id (fixed by the public key in its manifest)
// and its Firefox id.
inline constexpr const char* kChromiumExtensionId = "cmpifhibekagdpibmgofljdnodjdmcde";
inline constexpr const char* kFirefoxExtensionId = "qelmor@orva.example";

// The manifests' text for a host at `hostPath`.
std::string ChromiumManifest(const std::string& hostPath);
std::string FirefoxManifest(const std::string& hostPath);

// The per-user folders the browsers read: Chromium's
// "<config>/chromium/NativeMessagingHosts" (a profile given with
// --user-data-dir reads "<profile>/NativeMessagingHosts"), Firefox's
// "~/.mozilla/native-messaging-hosts".
std::string ChromiumManifestFolder();
std::string FirefoxManifestFolder();

// Writes "<folder>/orva.qelmor.json" when it differs from what it should
// be; true when it is right afterwards.
bool InstallManifest(const std::string& folder, const std::string& text);

}  // namespace qelmorhost
