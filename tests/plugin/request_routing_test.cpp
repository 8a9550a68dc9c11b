#include "plugin/request_routing.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "plugin/answer.h"

namespace {

std::string Route(const std::string& body) {
  return RouteRequest(body.data(), body.size());
}

TEST(RequestRouting, GetVersionAnswersExactBytes) {
  // UTF-8 bytes of the success text, no white space, members in this order.
  EXPECT_EQ(Route("label=SOF_GetVersion"),
            "{\"retCode\":\"0\",\"retMsg\":\"\xE6\x88\x90\xE5\x8A\x9F\xE8\x8E\xB7\xE5\x8F\x96\xE7"
            "\x89\x88\xE6\x9C\xAC\xE5\x8F\xB7\",\"version\":\"2.0.2207.401\"}");
}

TEST(RequestRouting, UnknownOrMissingLabel) {
  const std::string noSuch = "{\"retCode\":\"-9999\",\"retMsg\":\"没有此接口\"}";
  for (const char* body : {"label=SOF_Nothing", "label=sof_getversion", "label=SOF_GetVersion ",
                           "Srcdata=abc", "label=", "garbage"}) {
    EXPECT_EQ(Route(body), noSuch) << body;
  }
  // The label of an unknown request does not stick to the next one.
  EXPECT_EQ(Route("Srcdata=x"), noSuch);
}

// Both listeners route requests on their own threads into the one parser: each
// request must be answered from its own parameters, never from the other's.
TEST(RequestRouting, RequestsFromTwoThreadsKeepTheirOwnParameters) {
  const std::string version = Route("label=SOF_GetVersion");
  const std::string noSuch = Route("label=SOF_Nothing");
  int wrongVersion = 0, wrongNoSuch = 0;
  std::thread other([&] {
    for (int i = 0; i < 3000; ++i)
      if (Route("label=SOF_Nothing&KeySN=SN1&Srcdata=abc") != noSuch) ++wrongNoSuch;
  });
  for (int i = 0; i < 3000; ++i)
    if (Route("Srcdata=xyz&label=SOF_GetVersion") != version) ++wrongVersion;
  other.join();
  EXPECT_EQ(wrongVersion, 0);
  EXPECT_EQ(wrongNoSuch, 0);
}

TEST(BuildAnswer, StringsInOrderEscaped) {
  EXPECT_EQ(BuildAnswer({{"b", "1"}, {"a", "x\"y\\z\n"}, {"sealNum", "3"}}),
            "{\"b\":\"1\",\"a\":\"x\\\"y\\\\z\\n\",\"sealNum\":\"3\"}");
  EXPECT_EQ(BuildAnswer({}), "{}");
}

TEST(BuildAnswer, GbkValuesComeOutAsUtf8) {
  // "签章" in GBK, as a key component reports in the system code page.
  std::string gbk = "\xC7\xA9\xD5\xC2";
  EXPECT_EQ(BuildAnswer({{"retMsg", gbk}}), "{\"retMsg\":\"签章\"}");
  EXPECT_EQ(BuildAnswer({{"retMsg", "签章"}}), "{\"retMsg\":\"签章\"}");
}

}  // namespace
