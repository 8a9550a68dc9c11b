// CServiceRequest: one signed form call to the authority's web service. The
// caller adds its fields; a sender completes them with the authentication
// fields and the signature, posts the form in GBK and returns the answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/service/request_signing.h"

class CServiceRequest {
 public:
  // Appends one field: to the names and values (as given, UTF-8), to the body
  // ("name=value&", in GBK, nothing escaped) and to the signing list. A field
  // that has no GBK form makes the request unsendable (the senders refuse it).
  void AddParam(std::string_view name, std::string_view value);

  // Posts the completed form through the HTTP client. The answer's text on
  // status 200 (each line followed by CR LF), the decimal status otherwise,
  // and the empty text when the exchange itself failed.
  std::string SignedPost(const std::string& url);

  // The same completion, then the plain socket sender; the answer's body, or
  // the empty text when the exchange failed.
  std::string SignedSocketPost(const std::string& url);

  const std::vector<std::string>& Names() const { return names_; }
  const std::vector<std::string>& Values() const { return values_; }
  const std::string& Body() const { return body_; }  // GBK bytes
  int32_t BodyLength() const { return bodyLength_; }
  const std::vector<std::string>& SigningList() const { return signingList_; }  // GBK entries

  // Adds appKey, none, time and signature for `sender` (run by the senders;
  // public so that the fields can be checked without sending). False when
  // the call cannot be signed: it must not be sent then.
  bool CompleteFields(SignedSender sender);

  // Largest answer SignedPost keeps; a larger one is a failed exchange.
  static constexpr size_t kMaxAnswerBytes = 16u << 20;

 private:
  std::vector<std::string> names_;
  std::vector<std::string> values_;
  std::string body_;
  int32_t bodyLength_ = 0;
  std::vector<std::string> signingList_;
  bool sendable_ = true;
};
