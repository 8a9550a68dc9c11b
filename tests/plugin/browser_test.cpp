// A page on localhost calls SOF_GetVersion on both listeners from headless
// Chromium, as the authority's pages do, and reports what it read. The
// browser trusts the local authority through an NSS database of the test's
// own home folder.
#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/process.h"
#include "platform/sockets/sockets.h"
#include "tests/plugin/solvane_harness.h"
#include "tests/support/test_env.h"

namespace {

using namespace solvane_test;

struct PageServer {
  std::string page;
  std::string report;
  bool reported = false;
};

void ServePage(evhttp_request* request, void* arg) {
  auto* server = static_cast<PageServer*>(arg);
  std::string uri = evhttp_request_get_uri(request);
  evbuffer* out = evbuffer_new();
  if (evhttp_request_get_command(request) == EVHTTP_REQ_POST && uri == "/report") {
    evbuffer* in = evhttp_request_get_input_buffer(request);
    // evbuffer_pullup with -1 makes the whole input one contiguous block, so the length read next
    // covers all of it.
    server->report.assign(reinterpret_cast<const char*>(evbuffer_pullup(in, -1)),
                          evbuffer_get_length(in));
    server->reported = true;
    evhttp_send_reply(request, 204, "No Content", out);
  } else if (uri == "/page.html") {
    evhttp_add_header(evhttp_request_get_output_headers(request), "Content-Type",
                      "text/html; charset=utf-8");
    evbuffer_add(out, server->page.data(), server->page.size());
    evhttp_send_reply(request, 200, "OK", out);
  } else {
    evhttp_send_reply(request, 404, "Not Found", out);
  }
  evbuffer_free(out);
}

std::string Page(int httpPort, int httpsPort) {
  return R"(<!doctype html><html><head><meta charset="utf-8"><title>plug-in</title></head>
<body><script>
async function call(url) {
  try {
    const reply = await fetch(url, {
      method: 'POST',
      headers: {'Content-Type': 'application/x-www-form-urlencoded'},
      body: 'label=SOF_GetVersion'});
    return {status: reply.status, answer: await reply.json()};
  } catch (e) {
    return {error: String(e)};
  }
}
(async () => {
  const http = await call('http://127.0.0.1:)" +
         std::to_string(httpPort) + R"(/');
  const https = await call('https://localhost:)" +
         std::to_string(httpsPort) + R"(/');
  await fetch('/report', {method: 'POST', body: JSON.stringify({http, https})});
})();
</script></body></html>)";
}

// True only when std::system reports exit status 0; a missing certutil or a failed command gives
// false.
bool Shell(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

TEST(SolvaneBrowser, PageReadsVersionFromBothListeners) {
  ASSERT_TRUE(MakeTlsFiles());
  // Drawn in one go: two separate draws may hand out the same port twice.
  std::vector<int> ports = UnusedPorts(2);
  // UnusedPorts may return fewer ports than asked for, and the indexing below needs both.
  ASSERT_EQ(ports.size(), 2u);
  // The first port goes to HTTPS and the second to HTTP, each as a one-element list.
  std::vector<int> https{ports[0]}, http{ports[1]};
  SolvaneProcess solvane(https, http, testenv::TempDir() + "/solvane-cwd");
  ASSERT_TRUE(WaitForListener(HttpUrl(http[0]), 15000));
  // The HTTPS wait checks against CaFile, so passing also shows that the authority signs what the
  // listener presents.
  ASSERT_TRUE(WaitForListener(HttpsUrl(https[0]), 15000, CaFile()));

  // The browser's own home with an NSS database that trusts our authority.
  std::string home = testenv::TempDir() + "/browser-home";
  std::string nssdb = home + "/.pki/nssdb";
  std::filesystem::create_directories(nssdb);
  // Creates an empty NSS database in sql: format with no password, so the next command needs no
  // prompt.
  ASSERT_TRUE(Shell("certutil -N -d sql:" + nssdb + " --empty-password"));
  // The trust flags "C,," mark the certificate as a trusted authority for TLS server certificates
  // only.
  ASSERT_TRUE(Shell("certutil -A -d sql:" + nssdb + " -n orva-test-ca -t C,, -i " + CaFile()));

  PageServer pages;
  // The page gets the plug-in's ports, not the page server's own port.
  pages.page = Page(http[0], https[0]);
  event_base* base = event_base_new();
  evhttp* server = evhttp_new(base);
  evhttp_set_gencb(server, ServePage, &pages);
  evhttp_bound_socket* bound = evhttp_bind_socket_with_handle(server, "127.0.0.1", 0);
  ASSERT_NE(bound, nullptr);
  int pagePort = platform::sockets::LocalPort(evhttp_bound_socket_get_fd(bound));

  // Set in this process before the browser starts, so the browser looks for $HOME/.pki/nssdb in
  // the folder prepared above. It stays set for the rest of the test run.
  setenv("HOME", home.c_str(), 1);
  int browser = platform::process::StartDetached(
      "chromium",
      {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
       "--disable-background-networking", "--disable-component-update", "--disable-sync",
       "--user-data-dir=" + testenv::TempDir() + "/browser-profile",
       "http://localhost:" + std::to_string(pagePort) + "/page.html"});
  ASSERT_GT(browser, 0);
  // The page server runs only inside this loop: a non-blocking pass every 10 ms for up to 60 s,
  // ending early once the report is in.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pages.reported && std::chrono::steady_clock::now() < until) {
    event_base_loop(base, EVLOOP_NONBLOCK);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Cleanup comes before the assertions, so a failing ASSERT does not leave the browser or the
  // server behind.
  platform::process::Terminate(browser);
  evhttp_free(server);
  event_base_free(base);

  ASSERT_TRUE(pages.reported) << "the page never reported";
  const std::string answer =
      R"({"status":200,"answer":{"retCode":"0","retMsg":"成功获取版本号","version":"2.0.2207.401"}})";
  // Compared as an exact string, so any change in the version, the message or the key order fails
  // the test.
  EXPECT_EQ(pages.report, R"({"http":)" + answer + R"(,"https":)" + answer + "}");
}

}  // namespace
