// Whether the computer has a network connection, as the platform's
// connected-state query reports it.
#pragma once

namespace platform::net {

struct ConnectedState {
  bool connected = false;  // an interface other than loopback is up with an address
  bool viaProxy = false;   // a proxy is configured for HTTP (http_proxy and the like)
};

ConnectedState QueryConnectedState();

}  // namespace platform::net
