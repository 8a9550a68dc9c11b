/*
 * Finds the computer's own IPv4 address and the hardware address behind an IPv4 address on Linux.
 * ResolveHardwareAddress first matches the address against the IPv4 entries from getifaddrs and
 * then takes the AF_PACKET entry with the same interface name. Only when no interface carries the
 * address does it read /proc/net/arp and pass the text to FindInArpTable, which uses ParseMac.
 * OwnIpv4Address gathers addresses and lets ChooseOwnIpv4Address pick one, so that choice can be
 * tested on fixed lists.
 */
#include "platform/net/mac_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform::net {
namespace {

bool ParseMac(const std::string& text, unsigned char mac[6]) {
  unsigned v[6];
  char tail;
  // The trailing %c makes sscanf return 7 when anything follows the sixth group, so only exactly
  // six colon-separated groups of one or two hex digits pass.
  if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4],
                  &v[5], &tail) != 6)
    return false;
  for (int i = 0; i < 6; ++i) mac[i] = static_cast<unsigned char>(v[i]);
  return true;
}

// The interface that carries `address`, when it is one of ours.
bool FromOwnInterfaces(in_addr address, unsigned char mac[6], size_t& length, bool& found) {
  // The return value only says whether the interface list could be read; `found` says whether the
  // address belongs to an interface, and `length` is set only then.
  found = false;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  std::string name;
  bool loopback = false;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr != address.s_addr) continue;
    name = i->ifa_name;
    loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
    break;
  }
  if (!name.empty()) {
    found = true;
    length = 0;
    // A loopback match skips this search and reports found with length 0. A link address that is
    // not 6 bytes long, or is all zeros, also leaves length 0.
    for (ifaddrs* i = list; i && !loopback; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET || name != i->ifa_name) continue;
      auto* link = reinterpret_cast<sockaddr_ll*>(i->ifa_addr);
      if (link->sll_halen != 6) break;
      std::memcpy(mac, link->sll_addr, 6);
      bool allZero = true;
      for (int b = 0; b < 6; ++b) allZero = allZero && mac[b] == 0;
      length = allZero ? 0 : 6;
      break;
    }
  }
  freeifaddrs(list);
  return true;
}

}  // namespace

namespace {

bool IsLoopback(const std::string& dotted) {
  return dotted.rfind("127.", 0) == 0;
}

std::vector<std::string> HostNameAddresses() {
  std::vector<std::string> out;
  char host[256] = {};
  if (gethostname(host, sizeof(host) - 1) != 0) return out;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0) return out;
  for (addrinfo* a = found; a; a = a->ai_next) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof(text));
    out.emplace_back(text);
  }
  freeaddrinfo(found);
  return out;
}

std::vector<std::string> InterfaceAddresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof(text));
    out.emplace_back(text);
  }
  freeifaddrs(list);
  return out;
}

}  // namespace

std::string ChooseOwnIpv4Address(const std::vector<std::string>& resolved,
                                 const std::vector<std::string>& interfaces) {
  for (const std::string& a : resolved)
    if (!IsLoopback(a)) return a;
  for (const std::string& a : interfaces)
    if (!IsLoopback(a)) return a;
  return resolved.empty() ? std::string() : resolved.front();
}

std::string OwnIpv4Address() {
  return ChooseOwnIpv4Address(HostNameAddresses(), InterfaceAddresses());
}

bool FindInArpTable(std::string_view table, const std::string& ipv4, unsigned char mac[6]) {
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // column titles
  while (std::getline(lines, line)) {
    std::istringstream cols(line);
    std::string ip, hwType, flags, hw;
    if (!(cols >> ip >> hwType >> flags >> hw)) continue;
    if (ip != ipv4) continue;
    // The Flags column is hex text such as "0x2", and base 16 accepts the 0x prefix; a row flagged
    // "0x0" is skipped even when its IP matches.
    unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
    if ((f & 0x2) == 0) continue;  // incomplete entry
    if (ParseMac(hw, mac)) return true;
  }
  return false;
}

int ResolveHardwareAddress(const std::string& ipv4, unsigned char mac[6], size_t& length) {
  length = 0;
  in_addr address{};
  if (inet_pton(AF_INET, ipv4.c_str(), &address) != 1) return kErrorInvalidParameter;
  bool own = false;
  // An address of this machine is answered from the interface, even with length 0, and never from
  // the neighbour table; a failed interface listing falls through to the table.
  if (FromOwnInterfaces(address, mac, length, own) && own) return 0;
  std::ifstream arp("/proc/net/arp");
  std::stringstream text;
  text << arp.rdbuf();
  if (FindInArpTable(text.str(), ipv4, mac)) {
    length = 6;
    return 0;
  }
  return kErrorNotFound;
}

}  // namespace platform::net
