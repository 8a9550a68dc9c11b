#include "assistant/service/request_signing.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "platform/text.h"

namespace {

// Seven capital letters and six digits; each call overwrites its front and
// the digit after it, so earlier nonces leave their tails behind.
char g_nonce[kNonceLength + 1] = "BREVIKN260101";
// Signed calls come from the window's thread and from the update check's
// thread: each nonce is made whole under this lock.
std::mutex g_nonceLock;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long DaysFromCivil(long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

}  // namespace

const SenderKeys& KeysOf(SignedSender sender) {
  // The renewal request carries the key's seal pairs, whose images alone
  // pass 60000 bytes: the HTTP client's signing text is bounded like its
  // answers instead.
  static const SenderKeys kPost{"key", "appKey", "appSecret", 16u << 20};
  static const SenderKeys kSocket{"APPINFO", "APPKEY", "APPSECRET", 20480};
  return sender == SignedSender::Post ? kPost : kSocket;
}

std::string NextNonce(int* letters) {
  std::lock_guard<std::mutex> lock(g_nonceLock);
  int n = std::rand() % 5 + 4;
  for (int i = 0; i < n; ++i) g_nonce[i] = static_cast<char>('a' + std::rand() % 26);
  g_nonce[n + 1] = '0';
  if (letters) *letters = n;
  return std::string(g_nonce, kNonceLength);
}

std::string CurrentNonce() {
  std::lock_guard<std::mutex> lock(g_nonceLock);
  return std::string(g_nonce, kNonceLength);
}

std::string SigningTimeStamp() {
  std::tm t = platform::clock::LocalTime(platform::clock::Now());
  long days = DaysFromCivil(t.tm_year + 1900L, static_cast<unsigned>(t.tm_mon + 1),
                            static_cast<unsigned>(t.tm_mday));
  long seconds = days * 86400L + t.tm_hour * 3600L + t.tm_min * 60L + t.tm_sec;
  return std::to_string(seconds);
}

std::string JoinSorted(std::vector<std::string> entries) {
  // std::string compares as unsigned bytes, a prefix first: the order asked for.
  std::sort(entries.begin(), entries.end());
  std::string joined;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) joined += '&';
    joined += entries[i];
  }
  return joined;
}

std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

std::string SignEntries(const std::vector<std::string>& entriesGbk, std::string_view secret,
                        size_t utf8Buffer) {
  std::string joinedUtf8;
  if (!platform::text::GbkToUtf8(JoinSorted(entriesGbk), joinedUtf8)) return {};
  std::string signingText = std::string(secret) + joinedUtf8;
  if (signingText.size() + 1 > utf8Buffer) return {};
  return Md5Hex(signingText);
}
