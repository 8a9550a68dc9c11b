// Native messaging's framing: each message is a 32-bit length in the
// machine's byte order followed by that many bytes of UTF-8 JSON. Reading
// and writing frames knows nothing of what the messages mean.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qelmorhost {

// The most a page may send in one message (what the browser itself allows
// towards a host), and the most the browser takes from a host.
inline constexpr uint32_t kMaxIncoming = 64u * 1024 * 1024;
inline constexpr uint32_t kMaxOutgoing = 1024u * 1024;

enum class FrameStatus {
  kMessage,    // `message` holds the bytes
  kEnd,        // the stream ended cleanly between messages
  kTruncated,  // the stream ended inside a message
  kTooLarge,   // the announced length was over kMaxIncoming; its bytes were skipped
};

// Reads one frame from `in`. A message over the limit is read past without
// being kept, so the next frame is found again.
FrameStatus ReadFrame(std::FILE* in, std::string& message, uint32_t* announced = nullptr);

// Writes one frame and flushes it; false when `message` is over
// kMaxOutgoing or the stream is closed.
bool WriteFrame(std::FILE* out, const std::string& message);

}  // namespace qelmorhost
