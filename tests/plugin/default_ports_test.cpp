// The built-in port plan on the machine's real ports. Registered to run on
// its own (RUN_SERIAL): it needs 51559, 51560, 51660 and 51661 to itself.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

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

// Waits for a copy's listener on `port` (HTTP on 5155x, HTTPS on 5166x).
// Empty when it came; otherwise why not, and whether that is this machine's
// doing rather than the copy's.
struct Missing {
  bool takenByAnother = false;
  std::string why;
};
std::optional<Missing> AwaitListener(int port, const std::string& outputStem) {
  bool https = port >= 51660;
  if (WaitForListener(https ? HttpsUrl(port) : HttpUrl(port), 15000,
                      https ? CaFile() : std::string()))
    return std::nullopt;
  // A connection of another program may have taken the port as its own end
  // after the check at the start; the copy then keeps retrying it.
  return Missing{HeldByAnotherSocket(port),
                 "no listener on " + std::to_string(port) + Why(outputStem)};
}

#define REQUIRE_LISTENER(port, stem)                                       \
  if (auto missing = AwaitListener(port, stem)) {                         \
    if (missing->takenByAnother) GTEST_SKIP() << missing->why;            \
    FAIL() << missing->why;                                               \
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
  REQUIRE_LISTENER(51559, firstOutput);
  REQUIRE_LISTENER(51660, firstOutput);

  std::string secondOutput = testenv::TempDir() + "/second";
  SolvaneProcess second({}, {}, work, secondOutput);
  REQUIRE_LISTENER(51560, secondOutput);
  REQUIRE_LISTENER(51661, secondOutput);
  EXPECT_EQ(Post(HttpsUrl(51661), "label=SOF_GetVersion", CaFile()).body,
            "{\"retCode\":\"0\",\"retMsg\":\"成功获取版本号\",\"version\":\"2.0.2207.401\"}");
  EXPECT_TRUE(WaitForListener(HttpUrl(51559), 2000));
}

}  // namespace
