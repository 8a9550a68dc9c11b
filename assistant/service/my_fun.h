// CMyFun: the service client's utility object. It carries the answer record
// that every service answer overwrites (one process-wide object), reads XML
// and JSON answers into it, and holds the plain HTTP/1.0 socket sender and
// the Base64 helpers the flows use for request fields.
#pragma once

#include <string>
#include <string_view>

#include "platform/crypt/base64.h"

class CMarkupDoc;

// The fields of the unlock flow, filled by ReadUnlockAnswer.
struct UnlockFields {
  std::string code, msg, type, status, onlyNum, unlockNum, phone, url, SmsUniqued, certType;
  std::string* Field(std::string_view name);
};

class CMyFun {
 public:
  // The process-wide object whose answer record the flows read.
  static CMyFun& Instance();

  // Answer record: one text per answer field, all empty at first.
  std::string code, msg, type, status, url, lraInfo, signCert, encCert, onlyNum, tips, tip,
      unlockNum, phone, SmsUniqued, certType;
  std::string sealName1, sealName2, sealName3, sealName4, sealName5;
  std::string seal1, seal2, seal3, seal4, seal5;
  std::string sealImg1, sealImg2, sealImg3;
  std::string entSeal, frSeal, frSign;
  // Fields of the new-application hand-over from a web page.
  std::string adminid, applyid, certid, function, uniqueId, issueType;

  // The record's field of that name (exact case), or nullptr.
  std::string* Field(std::string_view name);

  // Reads an XML answer (UTF-8) two levels below its root into the fields
  // that `answerKey` names. Fields the answer lacks keep their value.
  void ReadXmlAnswer(std::string_view answerKey, std::string_view answer);
  // Reads a JSON answer (UTF-8): lraInfo, signCert and encCert are emptied
  // first; then the members that `answerKey` names, absent ones as "".
  void ReadJsonAnswer(std::string_view answerKey, std::string_view answer);
  // Fills the unlock fields from an answer already loaded into `doc`.
  static void ReadUnlockAnswer(CMarkupDoc& doc, UnlockFields& out);

  // An answer (UTF-8) brought into the ANSI code page before anything is
  // read from it: what GBK cannot hold, and bytes that are not UTF-8, become
  // '?', as the conversion does on the platform. The text stays UTF-8.
  static std::string AsAnsiText(std::string_view answer);

  // The acceptance tests the flows make before reading an answer.
  static bool IsXmlAnswer(std::string_view answer) { return answer.starts_with("<?xml"); }
  static bool IsJsonAnswer(std::string_view answer) {
    return answer.find("code") != std::string_view::npos;
  }

  // One HTTP/1.0 exchange over a TCP socket. `bodyAndTranscript` holds the
  // body to post (bytes as they go out) and, on success, receives the request
  // exactly as sent; `head` the answer's status and header lines up to the
  // blank line, `body` everything after it. 0 on success; on failure 5, the
  // outputs unchanged and an error line in the log.
  static int SendRequest(bool post, const std::string& url, std::string& bodyAndTranscript,
                         std::string& head, std::string& body);

  static std::string Base64Encode(const unsigned char* bytes, size_t length) {
    return platform::crypt::Base64Encode(bytes, length);
  }
  static std::string Base64Encode(std::string_view bytes) {
    return platform::crypt::Base64Encode(bytes);
  }
  // Base64 of the text's UTF-8 form; "" for a text whose UTF-8 form does not
  // fit 2048 bytes with its terminating zero (the conversion buffer). The
  // suite's text is UTF-8 already; the buffer's bound still applies.
  static std::string Utf8Base64(std::string_view text) {
    constexpr size_t kUtf8Buffer = 2048;
    if (text.size() + 1 > kUtf8Buffer) return {};
    return Base64Encode(text);
  }

  // Bounds of the socket sender's answer.
  static constexpr size_t kMaxHeadBytes = 64 * 1024;
  static constexpr size_t kMaxBodyBytes = 16u << 20;
};
