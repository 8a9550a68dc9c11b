// The authority's web service as the simulator plays it: every request is
// recorded byte for byte, its form signature checked against the secret of
// its application key, and answered from the script of its path or with a
// plain success in the path's family (XML for ".xml" paths, JSON otherwise).
// The admin endpoint under /__admin/ sets scripts, keys and reads records:
//
//   GET  /__admin/health                 "ok"
//   POST /__admin/reset                  forget scripts and records, check signatures again
//   POST /__admin/apps                   {"appKey": "...", "appSecret": "..."}
//   POST /__admin/verify                 {"enabled": false} answers unsigned requests too
//   POST /__admin/answers                {"path": "/certApi/checkPay.xml" or "*",
//                                         "status": 200, "body": "..." or "bodyBase64": "...",
//                                         "contentType": "...", "delayMs": 0,
//                                         "drop": "none|before_answer|mid_head|mid_body",
//                                         "times": 0 (every request) or N,
//                                         "skipSignatureCheck": false}
//   GET  /__admin/requests               every recorded request as JSON (raw bytes in Base64,
//                                         fields decoded from GBK, the signature verdict)
//   GET  /__admin/requests/<n>/raw       the exact bytes of request n
//   GET  /__admin/requests/<n>/body      its body
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/authority/form.h"
#include "sim/authority/http_server.h"
#include "sim/authority/script_book.h"
#include "sim/authority/signature.h"

namespace authority {

struct RecordedRequest {
  int index = 0;
  HttpRequest request;
  std::vector<FormEntry> form;
  SignatureVerdict verdict = SignatureVerdict::Missing;
  bool checked = false;
};

class AuthorityService {
 public:
  void SetApp(const std::string& appKey, const std::string& appSecret);
  void SetVerify(bool on);

  HttpAnswer Handle(const HttpRequest& request);

  // The failure code of a refused signature, in the answer's `code`.
  static constexpr const char* kSignatureRefusedCode = "401";

 private:
  HttpAnswer HandleAdmin(const HttpRequest& request);
  HttpAnswer HandleService(const HttpRequest& request);
  SignatureVerdict Verify(const std::vector<FormEntry>& form);
  std::string RequestsJson();

  std::mutex mutex_;
  std::map<std::string, std::string> apps_;
  bool verify_ = true;
  std::vector<RecordedRequest> records_;
  size_t recordBytes_ = 0;  // what records_ holds, roughly
  ScriptBook scripts_;
};

// A one-level answer of the path's family with `code` and `msg`.
HttpAnswer FamilyAnswer(const std::string& path, const std::string& code, const std::string& msg);

}  // namespace authority
