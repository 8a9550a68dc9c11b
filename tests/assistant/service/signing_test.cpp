/*
 * Checks how CompleteFields finishes a CServiceRequest for each sender. It appends appKey, a nonce
 * under the name "none", a local time stamp and a signature. The signature is the MD5 hex of the
 * secret followed directly by every entry in UTF-8, sorted byte-wise and joined with '&'. The
 * fixture pins the clock and time zone and writes one key and secret pair per sender: Post reads
 * section "key" and SocketPost reads "APPINFO", so each sender is recognisable by its key. The
 * tests also cover JoinSorted, the nonce buffer shared by both senders, and the inputs that
 * signing refuses.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>

#include "assistant/service/request_signing.h"
#include "assistant/service/service_request.h"
#include "assistant/core/config.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "tests/sim/authority/sim_process.h"

namespace {

class SigningTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "CST-8", 1);  // eight hours east of UTC, no summer time
    tzset();
    // The clock reads 1700000000 s since the UTC epoch; eight hours east gives 1700000000 + 8*3600
    // = 1700028800 as the local stamp checked below.
    platform::clock::SetNowForTest(
        [] { return platform::clock::TimePoint(std::chrono::seconds(1700000000)); });
    WriteConfigValue("config.ini", "key", "appKey", "APP-POST");
    WriteConfigValue("config.ini", "key", "appSecret", "secret-post");
    WriteConfigValue("config.ini", "APPINFO", "APPKEY", "APP-SOCKET");
    WriteConfigValue("config.ini", "APPINFO", "APPSECRET", "secret-socket");
  }
  // An empty function removes the override, so later tests read the real clock again.
  void TearDown() override { platform::clock::SetNowForTest({}); }
};

TEST_F(SigningTest, SignsTheDocumentedExampleByteForByte) {
  CServiceRequest request;
  request.AddParam("onlyNum", "123");
  ASSERT_TRUE(request.CompleteFields(SignedSender::Post));

  const auto& names = request.Names();
  // The request's own params come first, then the appended fields in a fixed order; Values() uses
  // the same indices.
  ASSERT_EQ(names, (std::vector<std::string>{"onlyNum", "appKey", "none", "time", "signature"}));
  const std::string nonce = request.Values()[2];
  const std::string time = request.Values()[3];
  // Local time stamp: seconds since 1970-01-01 00:00 of the local zone.
  EXPECT_EQ(time, "1700028800");
  // The secret is prepended with no separator. Sorting places appKey, none, onlyNum, time, because
  // 'a' < 'n' < 'o' < 't'.
  const std::string signingText =
      "secret-post"
      "appKey=APP-POST&none=" +
      nonce + "&onlyNum=123&time=" + time;
  const std::string signature = simtest::Md5HexForTest(signingText);
  EXPECT_EQ(request.Values()[4], signature);
  // The body keeps the order of addition, not the sorted order, and every entry is followed by
  // '&', the last one included.
  EXPECT_EQ(request.Body(), "onlyNum=123&appKey=APP-POST&none=" + nonce + "&time=" + time +
                                "&signature=" + signature + "&");
  // The reported length equals the size of the string Body() returns.
  EXPECT_EQ(request.BodyLength(), static_cast<int32_t>(request.Body().size()));
}

TEST_F(SigningTest, SortsEntriesByteWise) {
  // '=' sorts before letters and digits; GBK bytes (>= 0x80) after ASCII.
  EXPECT_EQ(JoinSorted({"ab=1", "a=2"}), "a=2&ab=1");
  // Bytes are compared as unsigned, so 'Z' comes before 'z' and the high bytes land after all
  // ASCII.
  EXPECT_EQ(JoinSorted({"\xB0\xA1=1", "z=1", "Z=1"}), "Z=1&z=1&\xB0\xA1=1");
  // An empty list joins to an empty string with no stray '&'.
  EXPECT_EQ(JoinSorted({}), "");

  // No own fields: the digest covers appKey, none and time only.
  CServiceRequest bare;
  // With no own fields, SocketPost's values are appKey, none, time and signature, in indices 0 to
  // 3.
  ASSERT_TRUE(bare.CompleteFields(SignedSender::SocketPost));
  const auto& v = bare.Values();
  EXPECT_EQ(v[0], "APP-SOCKET");
  EXPECT_EQ(v[3], simtest::Md5HexForTest("secret-socket"
                                         "appKey=APP-SOCKET&none=" +
                                         v[1] + "&time=" + v[2]));
}

TEST_F(SigningTest, ChineseGoesOutInGbkAndIsSignedInUtf8) {
  CServiceRequest request;
  request.AddParam("reason", "安装成功");
  ASSERT_TRUE(request.CompleteFields(SignedSender::Post));
  // rfind(..., 0) == 0 is a starts-with test: the body opens with the GBK form of the reason.
  EXPECT_EQ(request.Body().rfind("reason=\xB0\xB2\xD7\xB0\xB3\xC9\xB9\xA6&", 0), 0u);
  const auto& v = request.Values();
  // The digest is taken over the UTF-8 text, not over the GBK bytes that are sent.
  EXPECT_EQ(v[4], simtest::Md5HexForTest("secret-post"
                                         "appKey=APP-POST&none=" +
                                         v[2] + "&reason=安装成功&time=" + v[3]));
}

TEST_F(SigningTest, NonceFollowsItsUpdateRuleOverManyCalls) {
  std::string previous = CurrentNonce();
  ASSERT_EQ(previous.size(), kNonceLength);
  // Repeated calls on the same buffer check the update rule each time: n letters are rewritten,
  // with n from 4 to 8, the next character is kept, the one after becomes '0', and the rest is
  // unchanged.
  for (int call = 0; call < 5000; ++call) {
    int n = 0;
    std::string nonce = NextNonce(&n);
    ASSERT_EQ(nonce.size(), kNonceLength);
    ASSERT_GE(n, 4);
    ASSERT_LE(n, 8);
    for (int i = 0; i < n; ++i) ASSERT_TRUE(nonce[i] >= 'a' && nonce[i] <= 'z') << nonce;
    ASSERT_EQ(nonce[n], previous[n]) << "the character after the letters stays";
    ASSERT_EQ(nonce[n + 1], '0');
    ASSERT_EQ(nonce.substr(n + 2), previous.substr(n + 2)) << "the tail stays";
    previous = nonce;
  }
  // Both senders draw from the same buffer.
  CServiceRequest a, b;
  // CompleteFields advances the shared nonce, so the request holds the value CurrentNonce reports
  // right after the call.
  a.CompleteFields(SignedSender::Post);
  std::string afterPost = CurrentNonce();
  EXPECT_EQ(a.Values()[1], afterPost);
  // The socket sender draws its nonce from the same buffer as Post.
  b.CompleteFields(SignedSender::SocketPost);
  EXPECT_EQ(b.Values()[1], CurrentNonce());
}

TEST_F(SigningTest, RefusesWhatCannotBeSignedOrSent) {
  // The two senders' UTF-8 buffers: 16 MiB and 20480 bytes with the zero.
  std::string big(25000, 'x');
  CServiceRequest forPost, forSocket;
  forPost.AddParam("keyReq", big);
  forSocket.AddParam("keyReq", big);
  // 25000 bytes fits the 16 MiB Post buffer but not the 20480-byte socket buffer, whose size
  // counts the terminating zero.
  EXPECT_TRUE(forPost.CompleteFields(SignedSender::Post));
  EXPECT_FALSE(forSocket.CompleteFields(SignedSender::SocketPost));
  // When signing fails, SignedSocketPost returns an empty answer.
  EXPECT_EQ(forSocket.SignedSocketPost("http://127.0.0.1:1/x"), "");

  // A character without a GBK form would go out as '?': refused instead.
  CServiceRequest emoji;
  // A four-byte UTF-8 sequence, which has no GBK form.
  emoji.AddParam("reason", "ok \xF0\x9F\x98\x80");
  EXPECT_FALSE(emoji.CompleteFields(SignedSender::Post));

  // Missing keys: empty appKey, digest with an empty secret.
  WriteConfigValue("config.ini", "key", "appKey", "");
  WriteConfigValue("config.ini", "key", "appSecret", "");
  CServiceRequest unkeyed;
  ASSERT_TRUE(unkeyed.CompleteFields(SignedSender::Post));
  const auto& v = unkeyed.Values();
  EXPECT_EQ(v[0], "");
  // With an empty secret the digest text starts directly at "appKey=", and the appKey value itself
  // is empty.
  EXPECT_EQ(v[3], simtest::Md5HexForTest("appKey=&none=" + v[1] + "&time=" + v[2]));
}

}  // namespace
