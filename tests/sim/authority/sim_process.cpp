/*
 * Runs the authority simulator as a child process and talks to it over plain HTTP on loopback.
 * Exchange sends a raw request, half-closes, reads to end of stream and splits head from body;
 * Call builds an HTTP/1.0 request on top of it. AuthoritySim starts the binary with a port file
 * and waits for the port it writes there. Its admin methods post compact JSON under /__admin/ or
 * read back state and recorded requests, and the destructor stops the process and checks its exit.
 * FromBase64 and Md5HexForTest are OpenSSL helpers for the tests.
 */
#include "tests/sim/authority/sim_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

// posix_spawn is handed this environment, so the simulator sees the test's variables such as
// TMPDIR.
extern char** environ;

namespace simtest {

Reply Exchange(int port, const std::string& rawRequest) {
  Reply reply;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return reply;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return reply;
  }
  size_t done = 0;
  while (done < rawRequest.size()) {
    // send may take only part of the buffer, so the loop resumes from `done`. It stops at the
    // first failure, for example once the server has closed after refusing a long body.
    ssize_t n = send(fd, rawRequest.data() + done, rawRequest.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  shutdown(fd, SHUT_WR);  // the whole request is out: a short one is not waited for
  std::string all;
  char buffer[4096];
  for (;;) {
    // Reading runs to end of stream, so the reply is complete only when the server closes the
    // connection.
    ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    all.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  size_t end = all.find("\r\n\r\n");
  if (end == std::string::npos) {
    reply.head = all;
    return reply;
  }
  // For "HTTP/1.1 200 OK", offset 9 is the first status digit, so atoi yields 200. A reply with no
  // blank line keeps everything in head and leaves status unparsed.
  reply.head = all.substr(0, end + 4);
  reply.body = all.substr(end + 4);
  if (reply.head.rfind("HTTP/", 0) == 0) reply.status = std::atoi(reply.head.c_str() + 9);
  return reply;
}

Reply Call(int port, const std::string& method, const std::string& target,
           const std::string& body) {
  std::string request = method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
  // A Content-Length header is sent only with a body; a bodiless request has no length line at
  // all.
  if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  return Exchange(port, request);
}

AuthoritySim::AuthoritySim(std::vector<std::string> args) {
  const char* bin = std::getenv("ORVA_BIN_DIR");
  std::string program = std::string(bin ? bin : ".") + "/authority-sim";
  const char* tmp = std::getenv("TMPDIR");
  // The serial makes each simulator in one test process use its own port file, for example
  // authority-port-4242-1, then -2.
  static int serial = 0;
  std::string portFile = std::string(tmp ? tmp : "/tmp") + "/authority-port-" +
                         std::to_string(getpid()) + "-" + std::to_string(++serial);
  std::vector<std::string> all = {program, "--port-file", portFile};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // On spawn failure pid_ and port_ are left as they are, and the destructor only acts when pid_
  // is positive.
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return;
  pid_ = pid;
  // The port file is polled every 20 ms for up to 20 s. A file that is missing, still empty or
  // holds no positive number counts as not ready.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream in(portFile);
    int port = 0;
    if (in >> port && port > 0) {
      port_ = port;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The file is removed whether or not a port was read.
  std::remove(portFile.c_str());
}

AuthoritySim::~AuthoritySim() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Asked to stop, the simulator ends cleanly whatever it did before.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "authority-sim ended with " << (WIFSIGNALED(status) ? "signal " : "code ")
        << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
  }
}

std::string AuthoritySim::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

bool AuthoritySim::Admin(const std::string& what, const Json::Value& body) {
  return PostAdmin(what, body).status == 200;
}

Reply AuthoritySim::PostAdmin(const std::string& what, const Json::Value& body) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  w["emitUTF8"] = true;
  return Call(port_, "POST", "/__admin/" + what, Json::writeString(w, body));
}

bool AuthoritySim::LoadScenario(const Json::Value& scenario) {
  return Admin("scenario", scenario);
}

Json::Value AuthoritySim::State() {
  Reply r = Call(port_, "GET", "/__admin/state");
  Json::Value v;
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  std::string errors;
  // A parse error is not reported; the caller gets whatever the reader left in v.
  reader->parse(r.body.data(), r.body.data() + r.body.size(), &v, &errors);
  return v;
}

bool AuthoritySim::SetApp(const std::string& key, const std::string& secret) {
  Json::Value v;
  v["appKey"] = key;
  v["appSecret"] = secret;
  return Admin("apps", v);
}

bool AuthoritySim::SetVerify(bool on) {
  Json::Value v;
  v["enabled"] = on;
  return Admin("verify", v);
}

bool AuthoritySim::Script(const Json::Value& answer) {
  return Admin("answers", answer);
}

bool AuthoritySim::Reset() {
  // The reset post carries an empty JSON object, not an empty body.
  return Admin("reset", Json::Value(Json::objectValue));
}

Json::Value AuthoritySim::Requests() {
  Reply r = Call(port_, "GET", "/__admin/requests");
  Json::Value v;
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  std::string errors;
  reader->parse(r.body.data(), r.body.data() + r.body.size(), &v, &errors);
  return v;
}

std::vector<std::map<std::string, std::string>> AuthoritySim::Sent(const std::string& path) {
  std::vector<std::map<std::string, std::string>> out;
  Json::Value requests = Requests();
  for (const Json::Value& r : requests)
    if (r["path"].asString().ends_with(path)) {
      std::map<std::string, std::string> fields;
      for (const Json::Value& f : r["fields"]) fields[f[0].asString()] = f[1].asString();
      out.push_back(fields);
    }
  return out;
}

std::string AuthoritySim::Recorded(int index, const std::string& part) {
  // Returns only the body; the status of the call is not checked.
  return Call(port_, "GET", "/__admin/requests/" + std::to_string(index) + "/" + part).body;
}

std::string FromBase64(const std::string& text) {
  // Room for 3 bytes per 4 characters, plus slack. EVP_DecodeBlock counts padding as zero bytes,
  // so "QQ==" decodes to n = 3, pad = 2, leaving 1 byte.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return {};
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

std::string Md5HexForTest(const std::string& bytes) {
  unsigned char digest[16];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // Each digest byte becomes two lowercase hex digits, high nibble first: 0xa7 gives "a7", and 16
  // bytes give 32 characters.
  for (unsigned i = 0; i < length; ++i) out += {kHex[digest[i] >> 4], kHex[digest[i] & 15]};
  return out;
}

}  // namespace simtest
