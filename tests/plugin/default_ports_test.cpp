// The built-in port plan on the machine's real ports. Registered to run on
// its own (RUN_SERIAL): it needs 51559, 51560, 51660 and 51661 to itself.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "tests/plugin/solvane_harness.h"
#include "tests/support/test_env.h"

namespace {

using namespace solvane_test;

const int kPorts[] = {51559, 51560, 51660, 51661};

// What a copy said, and who holds the ports, for a listener that never came.
std::string Why(const std::string& outputStem) {
  std::string text = "\n--- standard output:\n" + testenv::ReadFile(outputStem + ".out") +
                     "--- standard error:\n" + testenv::ReadFile(outputStem + ".err") +
                     "--- sockets on the ports:\n";
  for (int port : kPorts)
    for (const TcpSocket& socket : SocketsOnLocalPort(port))
      text += std::to_string(port) + " " + socket.address + " state " + socket.state + "\n";
  return text + "--- debug log:\n" + DebugLogText();
}

TEST(SolvaneDefaultPorts, SecondCopyTakesTheNextPair) {
  // The ports lie in the range the system hands out for outgoing
  // connections, so a connection of another program may hold one of them
  // as its own end for a while; no listener can bind it then.
  for (int port : kPorts) {
    if (PortHeld(port)) GTEST_SKIP() << "port " << port << " is in use on this machine";
  }
  ASSERT_TRUE(MakeTlsFiles());
  std::string work = testenv::TempDir() + "/solvane-cwd";
  std::string firstOutput = testenv::TempDir() + "/first";
  SolvaneProcess first({}, {}, work, firstOutput);
  ASSERT_TRUE(WaitForListener(HttpUrl(51559), 15000)) << Why(firstOutput);
  ASSERT_TRUE(WaitForListener(HttpsUrl(51660), 15000, CaFile())) << Why(firstOutput);

  std::string secondOutput = testenv::TempDir() + "/second";
  SolvaneProcess second({}, {}, work, secondOutput);
  ASSERT_TRUE(WaitForListener(HttpUrl(51560), 15000)) << Why(secondOutput);
  ASSERT_TRUE(WaitForListener(HttpsUrl(51661), 15000, CaFile())) << Why(secondOutput);
  EXPECT_EQ(Post(HttpsUrl(51661), "label=SOF_GetVersion", CaFile()).body,
            "{\"retCode\":\"0\",\"retMsg\":\"成功获取版本号\",\"version\":\"2.0.2207.401\"}");
  EXPECT_TRUE(WaitForListener(HttpUrl(51559), 2000));
}

}  // namespace
