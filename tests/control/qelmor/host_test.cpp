// qelmor-host as the browser runs it: a process speaking native messaging
// on its standard input and output. A table of messages and their answers
// (one control per page, trusted origins only, bad members, arguments and
// JSON), frames of 0 bytes, over 64 MiB and of 4 GB announced, answers too
// large for a browser, and the manifests of --install.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "platform/registry/registry.h"
#include "tests/control/cms/cms_world.h"
#include "tests/support/test_env.h"

namespace {

namespace reg = platform::registry;

void TrustLoopback() {
  std::string key =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
      "Settings\\ZoneMap\\Ranges\\OrvaAuthority";
  ASSERT_EQ(reg::CreateKey(reg::Root::kCurrentUser, key), reg::kOk);
  ASSERT_EQ(reg::SetValue(reg::Root::kCurrentUser, key, ":Range", reg::Value::String("127.0.0.1")),
            reg::kOk);
  ASSERT_EQ(reg::SetValue(reg::Root::kCurrentUser, key, "http", reg::Value::Dword(2)), reg::kOk);
}

class Host {
 public:
  // Starts the host with its standard input and output on two pipes. The child gets the read end
  // of one as fd 0 and the write end of the other as fd 1. It is passed the extension origin as
  // its only argument, and exits with 127 if exec fails.
  Host() {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::string path = testenv::BinDir() + "/qelmor-host";
      execl(path.c_str(), path.c_str(), "chrome-extension://cmpifhibekagdpibmgofljdnodjdmcde/",
            nullptr);
      _exit(127);
    }
    // The parent closes the child's ends, so it keeps only the write end of the host's input and
    // the read end of its output.
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    // With SIGPIPE ignored, a write to a host that has ended fails and makes SendRaw return false,
    // instead of killing the test process.
    signal(SIGPIPE, SIG_IGN);
  }
  // to_ is -1 here after CloseInput. pid_ is -1 after Exit has reaped the child, so an ended host
  // is neither killed nor waited on twice.
  ~Host() {
    if (to_ >= 0) close(to_);
    close(from_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Loops because a pipe takes only part of a large buffer per write; the 64 MiB frame below needs
  // many writes. Returns false on the first failed or zero-length write.
  bool SendRaw(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(to_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // Copies the four bytes of the length in host byte order, which native messaging uses. On a
  // little-endian machine, 5 becomes "\x05\0\0\0".
  static std::string Header(uint32_t length) {
    return std::string(reinterpret_cast<char*>(&length), 4);
  }
  bool Send(const std::string& message) {
    return SendRaw(Header(static_cast<uint32_t>(message.size())) + message);
  }
  // The next answer's bytes; null when the host ended.
  std::optional<std::string> RawAnswer() {
    // Fewer than four bytes means the host's output ended, so there is no answer.
    std::string header = ReadExactly(4);
    if (header.size() < 4) return std::nullopt;
    uint32_t length;
    std::memcpy(&length, header.data(), 4);
    // If the host ends inside the body, the shorter string is returned and not null.
    return ReadExactly(length);
  }
  // The next answer, parsed; null when the host ended.
  std::optional<Json::Value> Answer() {
    std::optional<std::string> raw = RawAnswer();
    if (!raw) return std::nullopt;
    const std::string& body = *raw;
    Json::Value v;
    std::string errors;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    // A parse failure is recorded as a test failure, but the null value is still returned.
    EXPECT_TRUE(reader->parse(body.data(), body.data() + body.size(), &v, &errors)) << body;
    return v;
  }
  void CloseInput() {
    // Closing the write end gives the host end of file on its input.
    close(to_);
    to_ = -1;
  }
  // The exit status once the host ends (-1 when it did not, in 10 s).
  int Exit() {
    // Polls without blocking 200 times at 50 ms, which is the 10 s limit. A host ended by a signal
    // reports 128. Clearing pid_ keeps the destructor from killing a reaped process.
    for (int i = 0; i < 200; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      usleep(50000);
    }
    return -1;
  }

 private:
  // Stops early at end of file or on a read error and shrinks the string to what arrived.
  std::string ReadExactly(size_t n) {
    std::string s(n, '\0');
    size_t done = 0;
    while (done < n) {
      ssize_t r = read(from_, s.data() + done, n - done);
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
    s.resize(done);
    return s;
  }
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

std::string Msg(int id, const std::string& page, const std::string& op,
                const std::string& rest = "", const std::string& origin = "http://127.0.0.1:8080") {
  return "{\"id\":" + std::to_string(id) + ",\"page\":\"" + page + "\",\"origin\":\"" + origin +
         "\",\"op\":\"" + op + "\"" + (rest.empty() ? "" : "," + rest) + "}";
}

// result is compared only when errorPrefix is null. code and the absence of result are checked
// only when errorPrefix is set.
struct Exchange {
  const char* name;
  std::string message;
  Json::Value result;       // when no error is expected
  const char* errorPrefix;  // nullptr: no error expected
  int code;
};

TEST(QelmorHost, MessagesAndTheirAnswers) {
  TrustLoopback();
  ASSERT_TRUE(cmsworld::InstallKeyModules());
  const int kBadParamCount = static_cast<int>(0x8002000Eu),
            kTypeMismatch = static_cast<int>(0x80020005u),
            kUnknownName = static_cast<int>(0x80020006u),
            kMemberNotFound = static_cast<int>(0x80020003u),
            kSetNotSupported = static_cast<int>(0x800A017Fu);
  // The entries run in order on one host and depend on earlier ones. A and B are opened before
  // use, and FailOnA sets the error that ErrorOfA reads while B's stays empty. CloseB comes just
  // before ClosedB.
  const Exchange table[] = {
      {"OpenA", Msg(1, "A", "open"), true, nullptr, 0},
      {"OpenB", Msg(2, "B", "open"), true, nullptr, 0},
      {"FailOnA", Msg(3, "A", "invoke", "\"name\":\"Initialize\",\"args\":[\"XYZ\",\"1\"]"), false,
       nullptr, 0},
      {"ErrorOfA", Msg(4, "A", "invoke", "\"name\":\"GetLastErrorInfo\",\"args\":[0]"),
       "不支持的接口标准.", nullptr, 0},
      {"BHasItsOwn", Msg(5, "B", "invoke", "\"name\":\"GetLastErrorInfo\",\"args\":[0]"), "",
       nullptr, 0},
      {"ByDispid", Msg(6, "A", "invoke", "\"dispid\":20,\"args\":[0]"), "不支持的接口标准.",
       nullptr, 0},
      {"PropertyGet", Msg(7, "A", "get", "\"name\":\"ErrorCode\""), 0, nullptr, 0},
      {"ReadOnlyPut",
       Msg(8, "A", "put", "\"name\":\"SignedData\",\"value\":\"x\""),
       {},
       "the property cannot",
       kSetNotSupported},
      {"WritablePut", Msg(9, "A", "put", "\"name\":\"DevName\",\"value\":\"d(1)\""), Json::Value(),
       nullptr, 0},
      {"UnknownName",
       Msg(10, "A", "invoke", "\"name\":\"Nope\",\"args\":[]"),
       {},
       "the control has no member",
       kUnknownName},
      {"UnknownDispid",
       Msg(11, "A", "invoke", "\"dispid\":999,\"args\":[]"),
       {},
       "the control has no such",
       kMemberNotFound},
      {"WrongCount",
       Msg(12, "A", "invoke", "\"name\":\"Sign\",\"args\":[]"),
       {},
       "wrong number",
       kBadParamCount},
      {"ObjectArgument",
       Msg(13, "A", "invoke", "\"name\":\"Sign\",\"args\":[{}]"),
       {},
       "an argument of the wrong",
       kTypeMismatch},
      {"ShortOverflow",
       Msg(14, "A", "invoke", "\"name\":\"Digest\",\"args\":[\"a\",70000]"),
       {},
       "an argument of the wrong",
       kTypeMismatch},
      {"NoMember", Msg(15, "A", "invoke", "\"args\":[]"), {}, "the message names no member", 0},
      {"UnknownOp", Msg(16, "A", "poke", "\"name\":\"Sign\""), {}, "unknown operation", 0},
      {"NotOpened",
       Msg(17, "C", "invoke", "\"name\":\"ClearPasswd\",\"args\":[]"),
       {},
       "the page has no control",
       0},
      {"Untrusted",
       Msg(18, "A", "invoke", "\"name\":\"IsLogIn\",\"args\":[\"d(1)\"]", "http://evil.example"),
       {},
       "refused: http://evil.example",
       0},
      {"UntrustedOpen", Msg(19, "E", "open", "", "https://127.0.0.1:8080"), {}, "refused", 0},
      {"LookAlikeHost",
       Msg(20, "E", "open", "", "http://127.0.0.1.evil.example"),
       {},
       "refused",
       0},
      {"NoOrigin", "{\"id\":21,\"page\":\"A\",\"op\":\"open\"}", {}, "the message lacks", 0},
      {"Malformed", "{\"id\":22,", {}, "the message is no JSON object", 0},
      {"NotAnObject", "[1,2]", {}, "the message is no JSON object", 0},
      {"NestedTooDeep",
       Msg(25, "A", "invoke",
           "\"name\":\"Sign\",\"args\":" + std::string(5000, '[') + std::string(5000, ']')),
       {},
       "the message is no JSON object",
       0},
      {"Empty", "", {}, "the message is no JSON object", 0},
      {"CloseB", Msg(23, "B", "close"), true, nullptr, 0},
      {"ClosedB",
       Msg(24, "B", "invoke", "\"name\":\"ClearPasswd\",\"args\":[]"),
       {},
       "the page has no control",
       0},
  };
  Host host;
  for (const Exchange& e : table) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(host.Send(e.message));
    auto answer = host.Answer();
    ASSERT_TRUE(answer);
    // rfind with position 0 matches only at the start, so this is a prefix test on the error text.
    if (e.errorPrefix) {
      EXPECT_EQ((*answer)["error"].asString().rfind(e.errorPrefix, 0), 0u)
          << (*answer)["error"].asString();
      EXPECT_EQ((*answer)["code"].asInt(), e.code);
      EXPECT_FALSE(answer->isMember("result"));
    } else {
      EXPECT_FALSE(answer->isMember("error")) << (*answer)["error"].asString();
      EXPECT_EQ((*answer)["result"], e.result);
    }
  }
  // A message over the limit is skipped whole; the next one is answered.
  std::string big(64u * 1024 * 1024 + 1, 'x');
  // 64 × 1024 × 1024 + 1 = 67108865 bytes, one byte over the limit.
  ASSERT_TRUE(host.SendRaw(Host::Header(static_cast<uint32_t>(big.size())) + big));
  auto refused = host.Answer();
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["error"].asString(), "the message is over 64 MiB and was refused");
  // An answer to this next frame shows the refused body was read past whole and not taken for
  // further frames.
  ASSERT_TRUE(host.Send(Msg(30, "A", "get", "\"name\":\"ErrorCode\"")));
  auto after = host.Answer();
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["id"].asInt(), 30);
  EXPECT_EQ((*after)["result"].asInt(), 0);

  // An answer over what a browser takes becomes an error.
  std::string dir = testenv::TempDir();
  // Signs 1,200,000 bytes of 'a', which is more than the 1,048,576 bytes of 1 MiB, so the content
  // read back later cannot fit in one answer.
  ASSERT_EQ(
      cmsworld::Tool(
          "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/k -out " + dir +
          "/c -days 2 -subj /CN=Big 2>/dev/null && head -c 1200000 /dev/zero | tr '\\0' 'a' > " +
          dir + "/big && openssl smime -sign -nodetach -binary -outform PEM -in " + dir +
          "/big -signer " + dir + "/c -inkey " + dir + "/k -out " + dir + "/big.pem"),
      0);
  Json::Value verify(Json::objectValue);
  verify["id"] = 31;
  verify["page"] = "A";
  verify["origin"] = "http://127.0.0.1:8080";
  verify["op"] = "invoke";
  verify["name"] = "Verify";
  verify["args"].append("");
  verify["args"].append(testenv::ReadFile(dir + "/big.pem"));
  // This message is itself over 1 MiB but under 64 MiB, so it is accepted; only the answer carries
  // the 1 MiB bound.
  ASSERT_TRUE(host.Send(Json::FastWriter().write(verify)));
  auto verified = host.Answer();
  ASSERT_TRUE(verified);
  EXPECT_EQ((*verified)["result"], true) << (*verified)["error"].asString();
  ASSERT_TRUE(host.Send(Msg(32, "A", "get", "\"name\":\"SignProData\"")));
  auto tooBig = host.Answer();
  ASSERT_TRUE(tooBig);
  EXPECT_EQ((*tooBig)["error"].asString(),
            "the result is larger than the 1 MiB a browser takes from a host");

  // Signed content that is no UTF-8 still reaches the page as JSON text,
  // which Python's strict reader takes: code page 936 text as its
  // characters, bytes that are no character as '?'.
  struct Content {
    const char* name;
    std::string command;  // writes the content to the file that follows it
    std::string text;     // what the page reads
  };
  // Each command's output is signed into a file named after the case, then verified and read back.
  const Content contents[] = {
      {"Gbk", "printf '给持有人的密文' | iconv -f UTF-8 -t GBK >", "给持有人的密文"},
      {"Binary", "printf '\\377ok\\377' >", "?ok?"},
      {"Utf8", "printf '原文 ok' >", "原文 ok"},
  };
  // Each case takes two ids, one for Verify and one for the read: 41 and 42, then 43 and 44, then
  // 45 and 46.
  int id = 40;
  for (const Content& c : contents) {
    SCOPED_TRACE(c.name);
    std::string file = dir + "/content-" + c.name;
    ASSERT_EQ(cmsworld::Tool(c.command + " " + file + " && openssl smime -sign -nodetach "
                             "-binary -outform PEM -in " + file + " -signer " + dir + "/c -inkey " +
                             dir + "/k -out " + file + ".pem"),
              0);
    // Reuses the Verify message from above, replacing only its id and the signed data.
    verify["id"] = ++id;
    verify["args"][1] = testenv::ReadFile(file + ".pem");
    ASSERT_TRUE(host.Send(Json::FastWriter().write(verify)));
    auto ok = host.Answer();
    ASSERT_TRUE(ok);
    ASSERT_EQ((*ok)["result"], true) << (*ok)["error"].asString();
    ASSERT_TRUE(host.Send(Msg(++id, "A", "get", "\"name\":\"SignProData\"")));
    // The answer's bytes are kept unparsed so that Python decodes them.
    auto raw = host.RawAnswer();
    ASSERT_TRUE(raw);
    std::string answerFile = cmsworld::TempFile("answer.json", *raw);
    std::string read;
    // decode("utf-8") raises on invalid UTF-8 and fails the command. The result string is written
    // back as UTF-8 for comparison with the expected text.
    EXPECT_EQ(cmsworld::Tool("python3 -c 'import json,sys; "
                             "sys.stdout.buffer.write(json.loads(open(sys.argv[1],\"rb\").read()"
                             ".decode(\"utf-8\"))[\"result\"].encode())' " + answerFile,
                             &read),
              0)
        << *raw;
    EXPECT_EQ(read, c.text);
  }

  // Closing the input must end the host with status 0.
  host.CloseInput();
  EXPECT_EQ(host.Exit(), 0);
}

// Each case starts a fresh host, writes an incomplete frame and closes the input. HalfAHeader
// sends 2 of 4 header bytes. FourGigabytesAnnounced announces 0xFFFFFFFF bytes but sends 7.
// ShortBody announces 100 but sends 8.
TEST(QelmorHost, StreamsThatEndInsideAFrame) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"HalfAHeader", std::string("\x05\x00", 2)},
      {"FourGigabytesAnnounced", Host::Header(0xFFFFFFFFu) + "{\"id\":1"},
      {"ShortBody", Host::Header(100) + "{\"id\":1}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    ASSERT_TRUE(host.SendRaw(c.bytes));
    host.CloseInput();
    // The host must write nothing, so the header read meets end of file and gives null.
    EXPECT_FALSE(host.Answer());
    EXPECT_EQ(host.Exit(), 0);
  }
}

TEST(QelmorHost, InstallWritesTheManifestsTheBrowsersRead) {
  std::string dir = testenv::TempDir();
  std::string out;
  // Writes both manifests into directories under a fresh temporary directory.
  ASSERT_EQ(cmsworld::Tool(testenv::BinDir() + "/qelmor-host --install --chromium-dir " + dir +
                               "/chromium --firefox-dir " + dir + "/firefox",
                           &out),
            0);
  // Read back by Python, not by our JSON reader.
  std::string check;
  // print joins its five fields with spaces and ends with a newline, which is the form the
  // expected string takes.
  ASSERT_EQ(
      cmsworld::Tool("python3 -c \"import json,sys; c=json.load(open('" + dir +
                         "/chromium/orva.qelmor.json')); f=json.load(open('" + dir +
                         "/firefox/orva.qelmor.json')); print(c['name'], c['type'], c['path'], "
                         "c['allowed_origins'][0], f['allowed_extensions'][0])\"",
                     &check),
      0);
  EXPECT_EQ(check, "orva.qelmor stdio " + testenv::BinDir() +
                       "/qelmor-host chrome-extension://cmpifhibekagdpibmgofljdnodjdmcde/ "
                       "qelmor@orva.example\n");
  // An unknown option ends the program with status 2; its error output is discarded.
  EXPECT_EQ(cmsworld::Tool(testenv::BinDir() + "/qelmor-host --bogus 2>/dev/null"), 2);
}

}  // namespace
