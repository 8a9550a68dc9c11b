// The built-in port plan on the machine's real ports. Registered to run on
// its own (RUN_SERIAL): it needs 51559, 51560, 51660 and 51661 to itself.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "platform/sockets/sockets.h"
#include "tests/plugin/solvane_harness.h"
#include "tests/support/test_env.h"

namespace {

using namespace solvane_test;

TEST(SolvaneDefaultPorts, SecondCopyTakesTheNextPair) {
  for (int port : {51559, 51560, 51660, 51661}) {
    if (platform::sockets::ProbeLoopbackPort(port) == platform::sockets::ProbeResult::kTaken)
      GTEST_SKIP() << "port " << port << " is in use on this machine";
  }
  ASSERT_TRUE(MakeTlsFiles());
  std::string work = testenv::TempDir() + "/solvane-cwd";
  SolvaneProcess first({}, {}, work);
  ASSERT_TRUE(WaitForListener(HttpUrl(51559), 15000));
  ASSERT_TRUE(WaitForListener(HttpsUrl(51660), 15000, CaFile()));

  SolvaneProcess second({}, {}, work);
  ASSERT_TRUE(WaitForListener(HttpUrl(51560), 15000));
  ASSERT_TRUE(WaitForListener(HttpsUrl(51661), 15000, CaFile()));
  EXPECT_EQ(Post(HttpsUrl(51661), "label=SOF_GetVersion", CaFile()).body,
            "{\"retCode\":\"0\",\"retMsg\":\"成功获取版本号\",\"version\":\"2.0.2207.401\"}");
  EXPECT_TRUE(WaitForListener(HttpUrl(51559), 2000));
}

}  // namespace
