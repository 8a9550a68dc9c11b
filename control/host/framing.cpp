/*
 * Reads and writes native-messaging frames over C streams. ReadFrame takes a 4-byte length header
 * and then its body through ReadFully, which keeps calling fread until the count is met or the
 * stream gives nothing. WriteFrame sends the header, the body and then a flush, in that order.
 */
#include "control/host/framing.h"

#include <cstring>

namespace qelmorhost {

namespace {

// Reads exactly `size` bytes (into `into` when given, else dropped); the
// count read.
size_t ReadFully(std::FILE* in, char* into, size_t size) {
  char scratch[65536];
  size_t done = 0;
  while (done < size) {
    size_t want = size - done;
    char* target = into ? into + done : scratch;
    // With no destination, bytes land in scratch and each read is capped at its 64 KiB size, so
    // skipping a large frame takes many passes over the same buffer.
    if (!into && want > sizeof scratch) want = sizeof scratch;
    size_t n = std::fread(target, 1, want, in);
    // fread returning 0 means end of file or an error; the short count lets the caller pick the
    // frame status.
    if (n == 0) break;
    done += n;
  }
  return done;
}

}  // namespace

FrameStatus ReadFrame(std::FILE* in, std::string& message, uint32_t* announced) {
  message.clear();
  char header[4];
  size_t got = ReadFully(in, header, sizeof header);
  // No header bytes at all is a clean end between frames; one to three bytes is a header cut off.
  if (got == 0) return FrameStatus::kEnd;
  if (got < sizeof header) return FrameStatus::kTruncated;
  uint32_t length = 0;
  // memcpy keeps the machine's byte order, which native messaging uses, and avoids an unaligned
  // read.
  std::memcpy(&length, header, sizeof length);
  if (announced) *announced = length;
  if (length > kMaxIncoming) {
    // The oversized body is read past rather than stored, so the next header lines up; if the
    // stream ends first, the frame counts as truncated.
    return ReadFully(in, nullptr, length) == length ? FrameStatus::kTooLarge
                                                    : FrameStatus::kTruncated;
  }
  message.resize(length);
  if (ReadFully(in, message.data(), length) != length) {
    message.clear();
    return FrameStatus::kTruncated;
  }
  return FrameStatus::kMessage;
}

bool WriteFrame(std::FILE* out, const std::string& message) {
  // An oversized message is refused before any byte is written, so no partial frame reaches the
  // browser.
  if (message.size() > kMaxOutgoing) return false;
  uint32_t length = static_cast<uint32_t>(message.size());
  char header[4];
  std::memcpy(header, &length, sizeof length);
  return std::fwrite(header, 1, sizeof header, out) == sizeof header &&
         std::fwrite(message.data(), 1, message.size(), out) == message.size() &&
         std::fflush(out) == 0;
}

}  // namespace qelmorhost
