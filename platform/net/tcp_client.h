// A blocking TCP client over IPv4, as much of the socket layer as the suite's
// minimal HTTP/1.0 sender needs: resolve a host name (first address),
// connect, send, receive until the peer closes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::net {

class TcpClient {
 public:
  TcpClient() = default;
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Resolves `host` by name, takes its first IPv4 address and connects.
  // False when the name does not resolve or the connection is refused.
  bool Connect(const std::string& host, int port);

  // Sends every byte of `data` (retrying short writes); false on failure.
  bool Send(std::string_view data);

  // Receives up to `size` bytes: the count, 0 when the peer closed the
  // connection, -1 on failure (including the receive time-out).
  long Receive(char* buffer, size_t size);

  // A time-out for each receive; 0 waits for ever.
  void SetReceiveTimeout(int milliseconds);

  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  int receiveTimeoutMs_ = 0;
};

}  // namespace platform::net
