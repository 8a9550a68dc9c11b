/*
 * Finds the hardware address behind the machine's own IPv4 address and formats it as dash-joined
 * upper-case hex pairs. Any failure, including an empty own address, prints a line and yields
 * nothing.
 */
#include "assistant/service/mac_address.h"

#include <cstdio>

#include "platform/net/mac_address.h"

std::optional<std::string> GetMacAddress() {
  std::string ip = platform::net::OwnIpv4Address();
  unsigned char mac[6] = {};
  size_t length = 0;
  int error = ip.empty() ? platform::net::kErrorInvalidParameter
                         : platform::net::ResolveHardwareAddress(ip, mac, length);
  if (error != 0) {
    std::printf("ARP报文发送失败:%d\n", error);
    return std::nullopt;
  }
  if (length == 0) {
    std::printf("Mac地址获取失败！\n");
    return std::nullopt;
  }
  // Six pairs and five dashes take 17 characters, plus the terminating zero.
  char text[18];
  std::snprintf(text, sizeof(text), "%.2X-%.2X-%.2X-%.2X-%.2X-%.2X", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return std::string(text);
}
