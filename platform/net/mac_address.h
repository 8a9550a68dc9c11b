// Hardware addresses: the computer's own IPv4 address and the hardware
// address behind an IPv4 address, from the local interfaces first and then
// from the kernel's neighbour (ARP) table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

// Errors of ResolveHardwareAddress, numbered like the platform's own.
inline constexpr int kErrorNotFound = 67;          // no neighbour entry for the address
inline constexpr int kErrorInvalidParameter = 87;  // not a dotted IPv4 address

// The computer's own IPv4 address as dotted text: the first address of its
// host name that is not a loopback address, as the platform's resolver
// of the own name lists the network adapters' addresses. Where the name
// maps to loopback only (the usual /etc/hosts entry), the first address of
// an interface that is up and not loopback; loopback itself only when the
// computer has nothing else. Empty when none is known.
std::string OwnIpv4Address();

// The choice above, from the host name's addresses and the addresses of the
// interfaces that are up and not loopback, in their order.
std::string ChooseOwnIpv4Address(const std::vector<std::string>& resolved,
                                 const std::vector<std::string>& interfaces);

// The hardware address of `ipv4`: 0 with up to 6 bytes in `mac` and their
// count in `length` (0 for an interface without one, such as loopback), or
// one of the errors above.
int ResolveHardwareAddress(const std::string& ipv4, unsigned char mac[6], size_t& length);

// Looks `ipv4` up in the text of a neighbour table in the layout of
// /proc/net/arp; only complete entries count. True with the 6 bytes in `mac`.
bool FindInArpTable(std::string_view table, const std::string& ipv4, unsigned char mac[6]);

}  // namespace platform::net
