/*
 * Decides whether an origin's host is listed in the current user's ZoneMap as zone 2 for its
 * scheme. IsTrustedOrigin first parses and lower-cases the origin. It then tries each Ranges
 * subkey whose ":Range" pattern matches the host, and then each Domains subkey the host equals or
 * ends in, together with that domain's subdomain keys. InTrustedZone makes the final check on the
 * value named by the scheme, or on "*".
 */
#include "control/host/trusted_sites.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/registry/registry.h"

namespace qelmorhost {

namespace reg = platform::registry;

namespace {

constexpr const char* kZoneMap =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap";
constexpr uint32_t kTrustedZone = 2;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    // Empty parts are kept: "a..b" gives three parts and "" gives one, so every dot counts in
    // RangeMatches.
    parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

bool InTrustedZone(const std::string& key, const std::string& scheme) {
  // The scheme's value is checked before "*"; either one holding the DWORD 2 is enough.
  for (const std::string& name : {scheme, std::string("*")}) {
    reg::Value v;
    if (reg::GetValue(reg::Root::kCurrentUser, key, name, v) == reg::kOk &&
        v.type() == reg::ValueType::kDword && v.dword() == kTrustedZone)
      return true;
  }
  return false;
}

bool RangeMatches(const std::string& range, const std::string& host) {
  std::vector<std::string> want = Split(Lower(range), '.'), have = Split(host, '.');
  if (want.size() != have.size()) return false;
  for (size_t i = 0; i < want.size(); ++i)
    if (want[i] != "*" && want[i] != have[i]) return false;
  return true;
}

bool EndsWithDomain(const std::string& host, const std::string& domain) {
  if (domain.empty() || host.size() < domain.size()) return false;
  if (host.compare(host.size() - domain.size(), domain.size(), domain) != 0) return false;
  // A dot boundary is required: "site.test" fits "a.site.test" and "site.test" but not
  // "badsite.test".
  return host.size() == domain.size() || host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

bool IsTrustedOrigin(const std::string& origin) {
  size_t colon = origin.find("://");
  if (colon == std::string::npos) return false;
  std::string scheme = Lower(origin.substr(0, colon));
  std::string host = Lower(origin.substr(colon + 3));
  // A path, credentials, query or fragment after the host makes the origin unrecognised, and it is
  // refused.
  if (host.empty() || host.find_first_of("/@?#") != std::string::npos) return false;
  if (host.front() == '[') return false;  // IPv6 literals are never listed
  host = host.substr(0, host.find(':'));
  if (host.empty() || (scheme != "http" && scheme != "https")) return false;

  std::string ranges = std::string(kZoneMap) + "\\Ranges";
  std::vector<std::string> names;
  if (reg::EnumSubkeys(reg::Root::kCurrentUser, ranges, names) == reg::kOk) {
    for (const std::string& name : names) {
      std::string key = ranges + "\\" + name;
      reg::Value range;
      if (reg::GetValue(reg::Root::kCurrentUser, key, ":Range", range) == reg::kOk &&
          range.type() == reg::ValueType::kString && RangeMatches(range.text(), host) &&
          InTrustedZone(key, scheme))
        return true;
    }
  }
  std::string domains = std::string(kZoneMap) + "\\Domains";
  names.clear();
  if (reg::EnumSubkeys(reg::Root::kCurrentUser, domains, names) == reg::kOk) {
    for (const std::string& domain : names) {
      std::string d = Lower(domain);
      if (!EndsWithDomain(host, d)) continue;
      std::string key = domains + "\\" + domain;
      std::string rest = host.size() > d.size() ? host.substr(0, host.size() - d.size() - 1) : "";
      std::vector<std::string> subs;
      reg::EnumSubkeys(reg::Root::kCurrentUser, key, subs);
      for (const std::string& sub : subs) {
        std::string s = Lower(sub);
        // A "*" subkey covers any host under the domain, the domain itself included; other subkeys
        // must end rest at a dot boundary.
        if ((s == "*" || EndsWithDomain(rest, s)) && InTrustedZone(key + "\\" + sub, scheme))
          return true;
      }
      // The domain key's own values decide when no subdomain key grants zone 2.
      if (InTrustedZone(key, scheme)) return true;
    }
  }
  return false;
}

}  // namespace qelmorhost
