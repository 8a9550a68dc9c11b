// qelmor-host: the browser control for web pages. The browser starts it for
// the page bridge extension and speaks native messaging on standard input
// and output; `--install` writes the host manifests for this user.
#include <cstdio>
#include <cstring>
#include <string>

#include "control/host/framing.h"
#include "control/host/host_manifest.h"
#include "control/devices/cert_select_dlg.h"
#include "control/host/host_session.h"
#include "platform/paths.h"
#include "platform/stdio_channel.h"
#include "platform/ui/qt/program_backend.h"

namespace {

const char kUsage[] =
    "usage: qelmor-host [ORIGIN...]\n"
    "       qelmor-host --install [--chromium-dir DIR] [--firefox-dir DIR]\n"
    "\n"
    "Offers the Qelmor browser control to the pages of trusted sites through\n"
    "the browser's native messaging (started by the browser, which passes\n"
    "the calling extension as ORIGIN).\n"
    "\n"
    "  --install          write the native-messaging manifests naming this\n"
    "                     program for Chromium and Firefox, for this user\n"
    "  --chromium-dir DIR Chromium's manifest folder (default: the user's\n"
    "                     chromium/NativeMessagingHosts; a browser profile\n"
    "                     reads <profile>/NativeMessagingHosts)\n"
    "  --firefox-dir DIR  Firefox's manifest folder\n"
    "  --version          show the version\n"
    "  --help             show this text\n";

int Serve() {
  // The answers' stream is the host's alone: a library's stray print goes
  // to standard error rather than into a frame.
  std::FILE* out = platform::stdio_channel::TakeStandardOutput();
  if (!out) out = stdout;
  qelmorhost::HostSession session;
  std::string message;
  for (;;) {
    switch (qelmorhost::ReadFrame(stdin, message)) {
      case qelmorhost::FrameStatus::kMessage:
        if (!qelmorhost::WriteFrame(out, session.Handle(message))) return 1;
        break;
      case qelmorhost::FrameStatus::kTooLarge:
        if (!qelmorhost::WriteFrame(out, qelmorhost::HostSession::ErrorAnswer(
                                             "the message is over 64 MiB and was refused")))
          return 1;
        break;
      case qelmorhost::FrameStatus::kEnd:
      case qelmorhost::FrameStatus::kTruncated:
        return 0;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool install = false;
  std::string chromiumDir, firefoxDir;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::puts("qelmor-host 1.0");
      return 0;
    } else if (a == "--install") {
      install = true;
    } else if ((a == "--chromium-dir" || a == "--firefox-dir") && i + 1 < argc) {
      (a == "--chromium-dir" ? chromiumDir : firefoxDir) = argv[++i];
    } else if (a.rfind("--parent-window=", 0) == 0) {
      // What Chromium adds on some systems; nothing to do with it here.
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "qelmor-host: unknown option %s (see --help)\n", a.c_str());
      return 2;
    }
    // Anything else is what the browser passes: the calling extension's
    // origin, or Firefox's manifest path and extension id.
  }
  if (!install) {
    // The certificate choice of "CSP" is a window: the toolkit is set up
    // the first time a page asks for it, not for every host.
    qelmor::SetDialogBackendMaker([argc, argv]() mutable {
      return platform::ui::qt::MakeProgramBackend("qelmor-host", argc, argv);
    });
    return Serve();
  }
  std::string self = platform::paths::ExecutablePath();
  if (self.empty()) {
    std::fputs("qelmor-host: cannot tell where this program is\n", stderr);
    return 1;
  }
  if (chromiumDir.empty()) chromiumDir = qelmorhost::ChromiumManifestFolder();
  if (firefoxDir.empty()) firefoxDir = qelmorhost::FirefoxManifestFolder();
  bool ok = qelmorhost::InstallManifest(chromiumDir, qelmorhost::ChromiumManifest(self));
  ok = qelmorhost::InstallManifest(firefoxDir, qelmorhost::FirefoxManifest(self)) && ok;
  if (!ok) {
    std::fputs("qelmor-host: the manifests could not be written\n", stderr);
    return 1;
  }
  std::printf("%s\n%s\n", chromiumDir.c_str(), firefoxDir.c_str());
  return 0;
}
