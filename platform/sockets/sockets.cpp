/*
 * Loopback IPv4 socket helpers built on POSIX calls. The probe connects without blocking and waits
 * up to a timeout for the outcome. The unused-port search binds port 0 so the system picks a port,
 * reads it back through LocalPort and closes the socket.
 */
#include "platform/sockets/sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace platform::sockets {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

ProbeResult ProbeLoopbackPort(int port, int timeoutMs) {
  // A port out of range cannot be listened on, so it counts as free without making a socket.
  if (port <= 0 || port > 65535) return ProbeResult::kFree;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return ProbeResult::kNoSocket;
  sockaddr_in addr = Loopback(port);
  ProbeResult result = ProbeResult::kFree;
  int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  if (rc == 0) {
    result = ProbeResult::kTaken;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int n;
    do {
      n = poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n == 0) {
      result = ProbeResult::kTaken;  // bound and listening, but not answering
    } else if (n > 0) {
      int err = 0;
      socklen_t len = sizeof(err);
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      // SO_ERROR holds the connect outcome: 0 means accepted, anything else (such as ECONNREFUSED)
      // means free.
      result = err == 0 ? ProbeResult::kTaken : ProbeResult::kFree;
    }
  }
  close(fd);
  return result;
}

int LocalPort(std::intptr_t socket) {
  sockaddr_storage addr;
  socklen_t len = sizeof(addr);
  if (getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return 0;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return 0;
}

bool SetNoDelay(std::intptr_t socket) {
  int on = 1;
  return setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) == 0;
}

int UnusedLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr = Loopback(0);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) port = LocalPort(fd);
  close(fd);
  return port;
}

void IgnoreBrokenPipes() {
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform::sockets
