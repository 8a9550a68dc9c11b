// Solvane as a process on a soft key: two pages calling at the same time,
// on both listeners, are served one after the other, and every answer
// carries its own request's data (checked with openssl smime).
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/control/cms/cms_world.h"
#include "tests/plugin/operations_world.h"
#include "tests/plugin/solvane_harness.h"
#include "tests/support/test_env.h"

namespace {

using namespace solvane_test;

// Returns the string member `name` of a JSON object, or "" when the text does not parse, the
// member is missing or it is not a string; the value is copied before the tree is freed.
std::string Member(const std::string& json, const char* name) {
  cJSON* root = cJSON_Parse(json.c_str());
  cJSON* item = root ? cJSON_GetObjectItemCaseSensitive(root, name) : nullptr;
  std::string value = item && cJSON_IsString(item) ? item->valuestring : "";
  cJSON_Delete(root);
  return value;
}

TEST(SolvaneOperations, TwoPagesAtOnceEachGetTheirOwnSignature) {
  ASSERT_TRUE(opsworld::SetUp("RSAPROC1", true));
  ASSERT_TRUE(opsworld::InstallComponents());
  ASSERT_TRUE(MakeTlsFiles());
  // Both ports come from one draw, so the two cannot be the same; ports[0] becomes the only HTTPS
  // candidate and ports[1] the only HTTP one.
  std::vector<int> ports = UnusedPorts(2);
  ASSERT_EQ(ports.size(), 2u);
  SolvaneProcess solvane({ports[0]}, {ports[1]}, testenv::TempDir() + "/solvane-cwd");
  const std::string http = "http://127.0.0.1:" + std::to_string(ports[1]) + "/";
  const std::string https = "https://localhost:" + std::to_string(ports[0]) + "/";
  // Both listeners must answer before the pages start, so no request races start-up.
  ASSERT_TRUE(WaitForListener(http, 15000));
  ASSERT_TRUE(WaitForListener(https, 15000, CaFile()));

  constexpr int kRounds = 4;
  std::string answers[2][kRounds];
  // Page 0 posts over HTTP and page 1 over HTTPS, trusting CaFile(); each thread writes only its
  // own row of answers, which is read after both joins.
  auto page = [&](int which) {
    for (int i = 0; i < kRounds; ++i) {
      // For example, page 1 in round 2 signs "page1-round2", and the check below expects that text
      // back as the signed content.
      std::string text = "page" + std::to_string(which) + "-round" + std::to_string(i);
      Reply reply = Post(which == 0 ? http : https,
                         "label=SOF_Auth&AuthType=P7&Pwd=774209&Srcdata=" + text,
                         which == 0 ? std::string() : CaFile());
      answers[which][i] = reply.body;
    }
  };
  std::thread first(page, 0), second(page, 1);
  first.join();
  second.join();
  for (int which = 0; which < 2; ++which) {
    for (int i = 0; i < kRounds; ++i) {
      SCOPED_TRACE(answers[which][i]);
      ASSERT_EQ(Member(answers[which][i], "retCode"), "0");
      std::string p7 = opsworld::TempFile("p7.der", Member(answers[which][i], "authdata"), true);
      std::string out;
      ASSERT_EQ(opsworld::Tool("openssl smime -verify -inform DER -in " + p7 + " -CAfile " +
                                   cmsworld::RsaRoot() + " -purpose any",
                               &out),
                0)
          << out;
      // The captured output holds the success line and then the signed content, so an answer
      // swapped between pages would carry the other page's text.
      EXPECT_EQ(out, "Verification successful\npage" + std::to_string(which) + "-round" + std::to_string(i));
    }
  }
  // And the service still answers.
  EXPECT_EQ(Member(Post(http, "label=SOF_IsLogin&KeySN=RSAPROC1").body, "retCode"), "0");
}

}  // namespace
