// brevik-service-call: makes one signed service call the way the assistant
// does, for the demo and for trying a service by hand.
//
//   brevik-service-call [--socket] [--key ANSWERKEY] PATH [name=value]...
//
// The URL is the configured service address followed by PATH; the fields are
// added in the order given, then signed. The answer is printed as it came;
// with --key it is also read into the answer record and the fields shown.
#include <cstdio>
#include <string>
#include <vector>

#include "assistant/service/my_fun.h"
#include "assistant/service/service_address.h"
#include "assistant/service/service_request.h"
#include "assistant/core/config.h"
#include "assistant/core/diag_log.h"
#include "assistant/core/startup_values.h"
#include "platform/paths.h"

namespace {

constexpr const char* kUsage =
    "usage: brevik-service-call [--socket] [--key ANSWERKEY] PATH [name=value]...\n"
    "Makes one signed call to the authority's web service as the assistant does: the\n"
    "configured service address followed by PATH, the fields in the order given.\n"
    "  --socket         send with the plain HTTP/1.0 socket sender (default: the HTTP client)\n"
    "  --key ANSWERKEY  read the answer into the answer record and show its fields\n"
    "Exit 0 when an answer came, 1 when none did or the service refused the call,\n"
    "2 for a bad command line.\n";

// The senders give a refused call's HTTP status in place of an answer.
bool IsStatusOnly(const std::string& answer) {
  if (answer.size() != 3) return false;
  for (char c : answer)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("brevik-service-call %s\n", kBuiltInVersion);
      return 0;
    }
  }
  bool socket = false;
  bool unknownOption = false;
  std::string key;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--socket")
      socket = true;
    else if (a == "--key" && i + 1 < argc)
      key = argv[++i];
    else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "brevik-service-call: unknown option %s\n", a.c_str());
      unknownOption = true;
    }
    else
      rest.push_back(a);
  }
  if (rest.empty() || unknownOption) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  LoadServiceAddress();
  if (ServiceAddress().empty())
    std::fprintf(stderr,
                 "brevik-service-call: no service address: serverIP of [server] in %s (%s) is "
                 "empty or missing; the call goes to the bare path and fails\n",
                 kFixedConfigPath, platform::paths::HostPath(kFixedConfigPath).c_str());
  const std::string url = ServiceUrl(rest[0]);
  CServiceRequest request;
  for (size_t i = 1; i < rest.size(); ++i) {
    size_t eq = rest[i].find('=');
    request.AddParam(rest[i].substr(0, eq), eq == std::string::npos ? "" : rest[i].substr(eq + 1));
  }
  std::string answer = socket ? request.SignedSocketPost(url) : request.SignedPost(url);
  std::printf("url:    %s\nsender: %s\nanswer: %s\n", url.c_str(),
              socket ? "SignedSocketPost" : "SignedPost", answer.c_str());
  if (!key.empty()) {
    CMyFun& fun = CMyFun::Instance();
    bool xml = CMyFun::IsXmlAnswer(answer);
    if (xml)
      fun.ReadXmlAnswer(key, answer);
    else if (CMyFun::IsJsonAnswer(answer))
      fun.ReadJsonAnswer(key, answer);
    else
      std::printf("(neither an XML nor a JSON answer: the flow reports a missing answer)\n");
    for (const char* name : {"code", "msg", "type", "status", "certType", "tip"})
      if (!fun.Field(name)->empty()) std::printf("  %-8s = %s\n", name, fun.Field(name)->c_str());
  }
  if (IsStatusOnly(answer) && answer != "200") {
    std::fprintf(stderr, "brevik-service-call: the service refused the call (HTTP status %s)\n",
                 answer.c_str());
    return 1;
  }
  if (answer.empty()) {
    std::fprintf(stderr, "brevik-service-call: no answer; the diagnostic log %s says why\n",
                 DiagLogPath().c_str());
    return 1;
  }
  return 0;
}
