/*
 * Reports connectivity from the network interfaces and proxy use from the environment. When
 * ORVA_NET_CONNECTED is set, only its value "1" means connected, and viaProxy stays false.
 */
#include "platform/net/connected_state.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

namespace platform::net {

ConnectedState QueryConnectedState() {
  ConnectedState state;
  // Tests and demos that run on machines of every kind say what to assume.
  if (const char* forced = std::getenv("ORVA_NET_CONNECTED"); forced && *forced) {
    state.connected = std::string(forced) == "1";
    return state;
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      if (!i->ifa_addr) continue;
      int family = i->ifa_addr->sa_family;
      if (family != AF_INET && family != AF_INET6) continue;
      // The first IPv4 or IPv6 interface that is up, running and not loopback settles it.
      if ((i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING) &&
          !(i->ifa_flags & IFF_LOOPBACK)) {
        state.connected = true;
        break;
      }
    }
    freeifaddrs(list);
  }
  // Any of these variables being non-empty sets viaProxy; their values are not parsed.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* v = std::getenv(name);
    if (v && *v) state.viaProxy = true;
  }
  return state;
}

}  // namespace platform::net
