/*
 * Wraps one blocking IPv4 socket kept in fd_: Connect opens it, Send and Receive use it, and Close
 * and the destructor release it. While fd_ is -1, Send and Receive fail and SetReceiveTimeout only
 * stores its value.
 */
#include "platform/net/tcp_client.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace platform::net {

TcpClient::~TcpClient() {
  Close();
}

bool TcpClient::Connect(const std::string& host, int port) {
  // Reconnecting on the same object drops any earlier socket first.
  Close();
  if (host.empty() || port <= 0 || port > 65535) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof(address));
  freeaddrinfo(found);
  address.sin_port = htons(static_cast<uint16_t>(port));

  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  int r;
  do {
    r = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    Close();
    return false;
  }
  // The stored time-out is applied to the new socket, so a SetReceiveTimeout call made before
  // Connect still takes effect.
  SetReceiveTimeout(receiveTimeoutMs_);
  return true;
}

bool TcpClient::Send(std::string_view data) {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
    ssize_t n = send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

long TcpClient::Receive(char* buffer, size_t size) {
  if (fd_ < 0) return -1;
  for (;;) {
    ssize_t n = recv(fd_, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<long>(n);
  }
}

void TcpClient::SetReceiveTimeout(int milliseconds) {
  receiveTimeoutMs_ = milliseconds < 0 ? 0 : milliseconds;
  if (fd_ < 0) return;
  timeval tv{};
  // Example: 2500 ms gives 2 s and 500000 us, and 0 gives a zero timeval, which SO_RCVTIMEO treats
  // as no time-out.
  tv.tv_sec = receiveTimeoutMs_ / 1000;
  tv.tv_usec = (receiveTimeoutMs_ % 1000) * 1000;
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

void TcpClient::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace platform::net
