/*
 * Shared helpers for the end-to-end tests: shell commands, file polling, openssl field reading,
 * and the ScriptedBrevik fixture that prepares a sandbox, runs Brevik from a step file and reads
 * back what the simulator recorded. PrepareSandbox has to run first, since it sets dir_, out_ and
 * transcript_, from which Run, Out, Transcript, KeySignsFor and KeyDecryptsFor build every path.
 * The signing and decryption checks move between the key's raw SM2 formats and the DER that
 * openssl reads and writes, using the small DER helpers in the anonymous namespace.
 */
#include "tests/e2e/scripted_brevik.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <thread>

#include "platform/paths.h"
#include "tests/support/p11_module.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace e2e {

namespace {

// The soft key's mechanisms: SM3 over Z and the message, then SM2 signing;
// SM2 decryption of 04 || x || y || C3 || C2.
constexpr const char* kSm3Sm2 = "0x80005302";
// KeyDecryptsFor passes this mechanism to the module directly, while kSm3Sm2 stays a string
// because it goes on pkcs11-tool's command line.
constexpr CK_MECHANISM_TYPE kSm2Cipher = CKM_VENDOR_DEFINED | 0x5303UL;

// The DER of an INTEGER from 32 big-endian bytes.
std::string DerInteger(std::string v) {
  while (v.size() > 1 && v[0] == 0 && !(v[1] & 0x80)) v.erase(0, 1);
  // Redundant leading zeros are dropped first, and a zero is added back only when the top bit is
  // set, so the INTEGER reads as positive: 00 00 7f… becomes 30 bytes, and 9a… becomes 33 bytes
  // with a leading 00.
  if (v[0] & 0x80) v.insert(v.begin(), '\0');
  // The contents are at most 33 bytes here, so a single short-form length byte is enough.
  return std::string("\x02", 1) + static_cast<char>(v.size()) + v;
}

// One DER element at `at` (short or long length form): its tag, its
// contents, and `at` moved past it. False when the bytes end first.
bool DerElement(const std::string& der, size_t& at, int& tag, std::string& contents) {
  // At least a tag byte and one length byte must remain.
  if (at + 2 > der.size()) return false;
  tag = static_cast<unsigned char>(der[at]);
  size_t length = static_cast<unsigned char>(der[at + 1]);
  at += 2;
  // In the long form the low seven bits count the length bytes, which are read big-endian (81 95
  // gives 149). If the bytes run out, the partial length is caught by the check below.
  if (length & 0x80) {
    size_t bytes = length & 0x7f;
    length = 0;
    for (size_t i = 0; i < bytes && at < der.size(); ++i, ++at)
      length = (length << 8) | static_cast<unsigned char>(der[at]);
  }
  // When false is returned, `at` may already be past the header, so callers drop the whole parse.
  if (at + length > der.size()) return false;
  contents = der.substr(at, length);
  at += length;
  return true;
}

// 32 bytes, right-aligned, of an INTEGER's contents.
std::string Fixed32(std::string v) {
  while (v.size() > 32 && v[0] == 0) v.erase(0, 1);
  // A 33-byte INTEGER with a sign zero becomes 32 bytes, and a 31-byte one gets one leading zero
  // byte.
  return std::string(32 - std::min<size_t>(32, v.size()), '\0') + v;
}

}  // namespace

int Shell(const std::string& line) {
  // std::system returns a wait status. A command killed by a signal gives -1. A run stopped by
  // coreutils `timeout` exits normally with 124.
  int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

bool WaitForText(const std::string& file, const std::string& text, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The whole file is read again every 20 ms. A zero or negative timeout returns false without
  // reading.
  while (std::chrono::steady_clock::now() < deadline) {
    if (testenv::ReadFile(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int FreePort() {
  // Binding to port 0 lets the kernel choose a port. The socket is closed before returning, so
  // another process may take the port. If socket or bind fails, the result is 0.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

std::string OpensslField(const std::string& der, const std::string& option) {
  std::string out;
  // Empty when openssl fails, for example when the file is missing.
  if (p11test::RunTool("openssl x509 -inform der -in '" + der + "' -noout " + option, &out) != 0)
    return {};
  out = Trim(out);
  // The cut is at the first '=' only, so "serial=1A2B" gives "1A2B" and "notAfter=… GMT" keeps its
  // whole date.
  size_t eq = out.find('=');
  return eq == std::string::npos ? out : out.substr(eq + 1);
}

void ScriptedBrevik::PrepareSandbox(const std::string& solvaneName) {
  // A fatal assertion leaves this helper only. dir_ is assigned last, so after a failed step the
  // paths stay empty.
  ASSERT_TRUE(sim_.Running());
  // Set for the whole process with overwrite, so the Brevik child started by Run inherits them.
  setenv("XDG_RUNTIME_DIR", (testenv::Root() + "/run").c_str(), 1);
  setenv("ORVA_UI", "headless", 1);
  setenv("ORVA_SOLVANE_EXE", solvaneName.c_str(), 1);
  setenv("ORVA_NET_CONNECTED", "0", 1);
  ASSERT_TRUE(softukey::InstallLibraries());
  // The SKF control's library, where its installer puts it.
  std::string system = platform::paths::HostPath("C:\\Windows\\System32");
  ASSERT_EQ(Shell("cp '" + testenv::LibDir() + "/ZereSkfDev.so' '" + system + "/'"), 0);
  // The seal component, the certificate control and the enrollment
  // stand-in, installed beside the assistant.
  std::string install = testenv::InstallDir();
  ASSERT_EQ(Shell("mkdir -p '" + install + "' && cd '" + testenv::BinDir() +
                  "' && cp MakeSealV6.so DErazOrud.so CertEnroll.so '" + install + "/'"),
            0);
  // Written with CRLF line ends.
  testenv::WriteFile(
      install + "/config/config.ini",
      "[key]\r\nappKey=k\r\nappSecret=s\r\n[APPINFO]\r\nAPPKEY=k\r\nAPPSECRET=s\r\n");
  // The service address is the simulator's base URL followed by /cams.
  testenv::WriteFile(platform::paths::HostPath("C:\\ORVA\\KestoClient\\config\\config.ini"),
                     "[server]\r\nserverIP=" + sim_.BaseUrl() + "/cams\r\n");
  dir_ = testenv::Root();
  out_ = dir_ + "/brevik-out.txt";
  transcript_ = dir_ + "/transcript.txt";
}

int ScriptedBrevik::Run(const std::string& steps, const std::function<void()>& whileRunning,
                        int timeoutSeconds) {
  // Each run overwrites the step file in dir_.
  std::string file = dir_ + "/steps.txt";
  testenv::WriteFile(file, steps);
  // What waits on them sees this run's lines only.
  std::remove(out_.c_str());
  std::remove(transcript_.c_str());
  // The script and transcript variables apply to this command only. `timeout` ends Brevik after
  // timeoutSeconds, and both of its output streams go to out_.
  std::string line = "ORVA_UI_SCRIPT='" + file + "' ORVA_UI_TRANSCRIPT='" + transcript_ +
                     "' timeout " + std::to_string(timeoutSeconds) + " '" + testenv::BinDir() +
                     "/Brevik' -start >'" + out_ + "' 2>&1";
  int rc = -1;
  // Brevik runs on its own thread so that whileRunning acts from the test's thread at the same
  // time. rc is read only after join. If an assertion inside whileRunning fails, the join still
  // waits for Brevik to finish.
  std::thread child([&] { rc = Shell(line); });
  if (whileRunning) whileRunning();
  child.join();
  return rc;
}

std::string ScriptedBrevik::Out() const {
  return testenv::ReadFile(out_);
}

std::string ScriptedBrevik::Transcript() const {
  return testenv::ReadFile(transcript_);
}

std::vector<std::map<std::string, std::string>> ScriptedBrevik::Sent(const std::string& path) {
  return sim_.Sent(path);
}

int ScriptedBrevik::Calls(const std::string& path) {
  // The number of recorded requests whose path ends with `path`.
  return static_cast<int>(Sent(path).size());
}

std::string ScriptedBrevik::CallList() {
  std::string out;
  Json::Value requests = sim_.Requests();
  for (const Json::Value& r : requests) out += r["path"].asString() + "\n";
  return out;
}

std::string ScriptedBrevik::Pkcs11Tool(const std::string& arguments) {
  // The module is loaded from the host's System32 directory under the HtPkcs1120050.so name.
  return "pkcs11-tool --module '" + platform::paths::HostPath("C:\\Windows\\System32") +
         "/HtPkcs1120050.so' " + arguments;
}

}  // namespace e2e

namespace e2e {

int ScriptedBrevik::ReadKeyCertificate(const std::string& label, const std::string& derFile) {
  std::string out;
  // Returns pkcs11-tool's exit code. Its output is thrown away.
  return p11test::RunTool(
      Pkcs11Tool("--read-object --type cert --label '" + label + "' -o '" + derFile + "'"), &out);
}

bool ScriptedBrevik::KeySignsFor(const std::string& certDer, std::string& why) {
  // In order: the certificate's public key is written as PEM, the message is signed on the key
  // after login, r || s is rewrapped as DER, and openssl verifies with an SM3 digest and the given
  // SM2 distinguishing id. `why` holds the output of whichever step failed.
  std::string pub = dir_ + "/sign-pub.pem";
  if (p11test::RunTool("openssl x509 -inform der -in '" + certDer + "' -noout -pubkey -out '" +
                           pub + "'",
                       &why) != 0)
    return false;
  testenv::WriteFile(dir_ + "/message.txt", "证书签名的检验");
  if (p11test::RunTool(Pkcs11Tool(std::string("--login --pin 774209 --sign -m ") + kSm3Sm2 +
                                  " --label 'ZERE_ECC sign' -i '" + dir_ + "/message.txt' -o '" +
                                  dir_ + "/sig.raw'"),
                       &why) != 0)
    return false;
  // r || s as the DER sequence openssl reads.
  std::string raw = testenv::ReadFile(dir_ + "/sig.raw");
  // The signature must be exactly 32 bytes of r followed by 32 bytes of s.
  if (raw.size() != 64) {
    why = "signature of " + std::to_string(raw.size()) + " bytes";
    return false;
  }
  std::string body = DerInteger(raw.substr(0, 32)) + DerInteger(raw.substr(32));
  // Two INTEGERs of at most 35 encoded bytes each stay under 128, so the SEQUENCE length fits in
  // one byte.
  testenv::WriteFile(dir_ + "/sig.der", std::string("\x30", 1) + static_cast<char>(body.size()) + body);
  return p11test::RunTool("openssl pkeyutl -verify -pubin -inkey '" + pub +
                              "' -rawin -digest sm3 -pkeyopt distid:1234567812345678 -in '" +
                              dir_ + "/message.txt' -sigfile '" + dir_ + "/sig.der'",
                          &why) == 0;
}

bool ScriptedBrevik::KeyDecryptsFor(const std::string& certDer, std::string& why) {
  std::string pub = dir_ + "/enc-pub.pem";
  if (p11test::RunTool("openssl x509 -inform der -in '" + certDer + "' -noout -pubkey -out '" +
                           pub + "'",
                       &why) != 0)
    return false;
  const std::string secret = "加密给UKey的消息";
  testenv::WriteFile(dir_ + "/secret.txt", secret);
  if (p11test::RunTool("openssl pkeyutl -encrypt -pubin -inkey '" + pub + "' -in '" + dir_ +
                           "/secret.txt' -out '" + dir_ + "/secret.der'",
                       &why) != 0)
    return false;
  // openssl's SEQUENCE { x, y, C3, C2 } as the key takes it: 04 || x || y
  // || C3 || C2.
  std::string der = testenv::ReadFile(dir_ + "/secret.der"), seq, x, y, c3, c2;
  size_t at = 0, inner = 0;
  int tag = 0;
  // Only the outer tag is checked. The four inner elements are taken in order whatever their tags.
  if (!DerElement(der, at, tag, seq) || tag != 0x30 || !DerElement(seq, inner, tag, x) ||
      !DerElement(seq, inner, tag, y) || !DerElement(seq, inner, tag, c3) ||
      !DerElement(seq, inner, tag, c2)) {
    why = "openssl's SM2 cipher text did not parse";
    return false;
  }
  // x and y are padded or trimmed to 32 bytes each. C3 and C2 pass through as parsed.
  std::string raw = "\x04" + Fixed32(x) + Fixed32(y) + c3 + c2;
  // pkcs11-tool decrypts with standard mechanisms only: the key's own SM2
  // cipher mechanism is called through its PKCS#11 module directly.
  p11test::Module module;
  // The module is loaded here under its .dll name, unlike the .so path given to pkcs11-tool.
  if (!module.Load("HtPkcs1120050.dll") || !module.Init()) {
    why = "the key's PKCS#11 module did not load";
    return false;
  }
  CK_SESSION_HANDLE session = module.Open();
  // A session handle of 0 counts as failure.
  if (session == 0 || module.Login(session, "774209") != CKR_OK) {
    why = "no session or login on the key";
    return false;
  }
  CK_OBJECT_CLASS privateKey = CKO_PRIVATE_KEY;
  std::string label = "ZERE_ECC enc";
  std::vector<CK_ATTRIBUTE> search = {
      p11test::Attr(CKA_CLASS, privateKey),
      CK_ATTRIBUTE{CKA_LABEL, label.data(), label.size()}};
  std::vector<CK_OBJECT_HANDLE> keys = module.Find(session, search);
  // Exactly one private key labelled "ZERE_ECC enc" is required. None, or more than one, fails
  // with the count.
  if (keys.size() != 1) {
    why = std::to_string(keys.size()) + " encryption private keys on the key";
    return false;
  }
  CK_MECHANISM mechanism{kSm2Cipher, nullptr, 0};
  // The output buffer is as large as the cipher text, which is always longer than the plain text
  // it holds.
  std::vector<unsigned char> in(raw.begin(), raw.end()), out(raw.size());
  CK_ULONG length = out.size();
  CK_RV rv = module->C_DecryptInit(session, &mechanism, keys[0]);
  if (rv == CKR_OK) rv = module->C_Decrypt(session, in.data(), in.size(), out.data(), &length);
  // The session is closed whether or not decryption succeeded.
  module->C_CloseSession(session);
  if (rv != CKR_OK) {
    why = "C_Decrypt: " + std::to_string(rv);
    return false;
  }
  // The length returned by C_Decrypt trims the buffer to the plain text.
  std::string plain(out.begin(), out.begin() + static_cast<long>(length));
  if (plain != secret) why = "decrypted to " + plain;
  return plain == secret;
}

}  // namespace e2e
