// Small loopback socket helpers for the local listeners: whether something
// listens on a port, which port a bound socket got, and an unused port for
// scripted runs and tests.
#pragma once

#include <cstdint>

namespace platform::sockets {

enum class ProbeResult {
  kTaken,     // a connection to 127.0.0.1:port was accepted: something listens there
  kFree,      // the connection failed: nothing listens there
  kNoSocket,  // no socket could be made for the probe
};

// Opens a TCP connection to 127.0.0.1:port and closes it again. A listener
// that neither accepts nor refuses within `timeoutMs` (full backlog) counts
// as taken, since something is bound there.
ProbeResult ProbeLoopbackPort(int port, int timeoutMs = 1000);

// The local port of a bound socket (its descriptor), 0 when it cannot be had.
int LocalPort(std::intptr_t socket);

// Turns off the coalescing of small writes (Nagle) on a socket; sockets a
// listener accepts inherit it. Replies written in several pieces (a TLS
// record per piece) then leave at once instead of waiting for the peer's
// delayed acknowledgement. False when the option cannot be set.
bool SetNoDelay(std::intptr_t socket);

// A loopback port that nothing is bound to at the moment of the call, chosen
// by the system; 0 on failure. Another program may take it before the caller
// binds it, so callers that can bind port 0 themselves should do that.
int UnusedLoopbackPort();

}  // namespace platform::sockets

namespace platform::sockets {

// Makes a write to a connection the peer has closed fail with an error
// instead of ending the process (the default on this system). Servers call it
// once at start-up.
void IgnoreBrokenPipes();

}  // namespace platform::sockets
