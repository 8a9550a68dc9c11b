// Which web origins may reach the control: the sites the holder's browser
// settings put in the trusted zone (the same settings the assistant's
// environment check keeps for the authority's pages), read afresh for
// every page that opens a control.
#pragma once

#include <string>

namespace qelmorhost {

// True when `origin` ("scheme://host[:port]") is a trusted site: a range of
// ZoneMap\Ranges whose ":Range" is the host (a "*" standing for any one
// part), or a domain of ZoneMap\Domains (with its subdomain keys) that the
// host is or ends in, mapping the origin's scheme (or "*") to zone 2.
bool IsTrustedOrigin(const std::string& origin);

}  // namespace qelmorhost
