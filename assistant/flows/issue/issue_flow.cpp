/*
 * Holds the issue flow's shared helpers. They turn service codes into results, fill in message
 * patterns and count UTF-8 characters. They also put failures in the host's error text, read the
 * issued certificate's lines into the outcome and record the key's serial with the current time in
 * seconds.
 */
#include "assistant/flows/issue/issue_flow.h"

#include <charconv>

#include "assistant/core/diag_log.h"
#include "assistant/flows/issue/issue_texts.h"
#include "assistant/keys/current_certificate.h"
#include "assistant/keys/key_type.h"
#include "platform/clock.h"

int IssueCodeResult(const std::string& code) {
  long value = 0;
  const char* end = code.data() + code.size();
  auto [ptr, ec] = std::from_chars(code.data(), end, value);
  // Any text that is not wholly a number, or that is "0" or beyond ±2147483647, gives -8091: "abc"
  // and "12x" do, while "-8084" gives -8084.
  if (ec != std::errc() || ptr != end || value == 0 || value > 0x7fffffffL || value < -0x7fffffffL)
    return -8091;
  return static_cast<int>(value);
}

std::string FormatIssueText(const char* pattern, const std::string& text, long number) {
  // One pass, so that a "%d" inside `text` is never read as a pattern.
  std::string out;
  // Only %s, %d and %ld are replaced; with 5, "%ld" becomes "5", and any other '%' is copied as it
  // stands.
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += text;
      ++p;
    } else if (p[0] == '%' && p[1] == 'd') {
      out += std::to_string(number);
      ++p;
    } else if (p[0] == '%' && p[1] == 'l' && p[2] == 'd') {
      out += std::to_string(number);
      p += 2;
    } else {
      out += *p;
    }
  }
  return out;
}

size_t CharacterCount(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

CIssueFlow::CIssueFlow(FlowHost& host, IssueKey& key, IssuedKeys& issuedKeys)
    : host_(host), key_(key), issuedKeys_(issuedKeys) {}

int CIssueFlow::Fail(const std::string& message, int code) {
  host_.CloseProgress();
  host_.ErrorText() = message;
  return code;
}

void CIssueFlow::ReadOutcome(const std::string& signCert, bool rsa) {
  outcome_.name.clear();
  outcome_.validFrom.clear();
  outcome_.validTo.clear();
  // A certificate that does not decode leaves the three lines empty.
  if (!key_.KeepSigningCertificate(signCert, rsa)) return;
  outcome_.name = CertField(3007);
  outcome_.validFrom = CertField(3041);
  outcome_.validTo = CertField(3042);
}

void CIssueFlow::RecordIssuedKey() {
  std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                         platform::clock::Now().time_since_epoch())
                         .count();
  issuedKeys_.Add(host_.GetKeyState().deviceSerial, now);
}
