// Request authentication: the fields every service call carries (appKey,
// none, time, signature) and how they are made. The signature is the MD5 of
// the application secret followed by the call's sorted "name=value" entries
// joined with '&', taken in UTF-8 and printed in lower-case hex.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Which sender a call goes through: each reads its own application key.
enum class SignedSender { Post, SocketPost };

struct SenderKeys {
  const char* section;
  const char* keyName;
  const char* secretName;
  size_t utf8Buffer;  // bytes for the UTF-8 signing text, terminating zero included
};
const SenderKeys& KeysOf(SignedSender sender);

// The next nonce from the process-wide 13-character buffer (shared by both
// senders, never reset). `letters`, when given, receives how many leading
// characters were drawn anew (4 to 8).
std::string NextNonce(int* letters = nullptr);
// The buffer as it stands, without changing it.
std::string CurrentNonce();
inline constexpr size_t kNonceLength = 13;

// Seconds from 1970-01-01 00:00:00 local time to now, in local time: the
// time stamp of a call ("%ld").
std::string SigningTimeStamp();

// Sorts a copy of the signing list byte-wise and joins it with '&'.
std::string JoinSorted(std::vector<std::string> entries);

// 32 lower-case hex digits of the MD5 of `bytes`.
std::string Md5Hex(std::string_view bytes);

// The signature over `entriesGbk` with `secret` (UTF-8): empty when the UTF-8
// signing text would not fit `utf8Buffer` or is not text.
std::string SignEntries(const std::vector<std::string>& entriesGbk, std::string_view secret,
                        size_t utf8Buffer);
