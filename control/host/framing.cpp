#include "control/host/framing.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace qelmorhost {

namespace {

// Reads exactly `size` bytes (into `into` when given); the count read.
size_t ReadFully(int fd, char* into, size_t size) {
  char scratch[65536];
  size_t done = 0;
  while (done < size) {
    size_t want = size - done;
    char* target = into ? into + done : scratch;
    if (!into && want > sizeof scratch) want = sizeof scratch;
    ssize_t n = ::read(fd, target, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool WriteFully(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

FrameStatus ReadFrame(int fd, std::string& message, uint32_t* announced) {
  message.clear();
  char header[4];
  size_t got = ReadFully(fd, header, sizeof header);
  if (got == 0) return FrameStatus::kEnd;
  if (got < sizeof header) return FrameStatus::kTruncated;
  uint32_t length = 0;
  std::memcpy(&length, header, sizeof length);
  if (announced) *announced = length;
  if (length > kMaxIncoming) {
    return ReadFully(fd, nullptr, length) == length ? FrameStatus::kTooLarge : FrameStatus::kTruncated;
  }
  message.resize(length);
  if (ReadFully(fd, message.data(), length) != length) {
    message.clear();
    return FrameStatus::kTruncated;
  }
  return FrameStatus::kMessage;
}

bool WriteFrame(int fd, const std::string& message) {
  if (message.size() > kMaxOutgoing) return false;
  uint32_t length = static_cast<uint32_t>(message.size());
  char header[4];
  std::memcpy(header, &length, sizeof length);
  return WriteFully(fd, header, sizeof header) && WriteFully(fd, message.data(), message.size());
}

}  // namespace qelmorhost
