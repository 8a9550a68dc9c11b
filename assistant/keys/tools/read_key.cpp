// read-key <key type code>: reads the plugged key of that type the way the
// main window does on arrival and prints the device items and the fourteen
// certificate items, one per line. Exit 0 when the key was found, 1 when not,
// 2 for a bad command line.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "assistant/keys/key_info.h"
#include "assistant/keys/key_type.h"
#include "assistant/core/diag_log.h"
#include "assistant/core/startup_values.h"

namespace {

const char* const kCertItemNames[kCertItemCount] = {
    "owner (CN)",          "serial number",
    "valid from",          "valid to",
    "days left",           "issuer (CN)",
    "unit (OU)",           "organisation (O)",
    "signature algorithm", "province (S)",
    "locality (L)",        "(unused)",
    "signing certificate", "encryption certificate",
};

// PEM texts span several lines; show them folded so that one item stays on
// one line.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    out += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return out;
}

// The layer leaves no words for a model it cannot serve or a library it
// cannot load; say which, so that a missing vendor library is not taken for
// a missing key.
std::string WhyNotFound(CKeyInfo& info, long code) {
  OperationSupport support = SupportFor(KeyOperation::kReadKey, static_cast<int>(code));
  if (support.access != KeyAccess::kSkf || support.library.empty())
    return "key type " + std::to_string(code) + " is not read through an SKF library";
  if (!info.Key().message.empty()) return info.Key().message;
  if (!info.Key().IsLoaded()) return "the SKF library " + support.library + " could not be loaded";
  return "the key could not be opened";
}

}  // namespace

constexpr const char* kUsage =
    "usage: read-key KEYTYPE\n"
    "Reads the plugged key of a key type (2603, 2604, 2804, 2805) the way the assistant\n"
    "does when it arrives, and prints its device and certificate items.\n"
    "Exit 0 when the key was found, 1 when not, 2 for a bad command line.\n";

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("read-key %s\n", kBuiltInVersion);
    return 0;
  }
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (argv[1][0] == '-' && !std::isdigit(static_cast<unsigned char>(argv[1][1]))) {
    std::fprintf(stderr, "read-key: unknown option %s\n%s", argv[1], kUsage);
    return 2;
  }
  char* end = nullptr;
  long code = std::strtol(argv[1], &end, 10);
  if (!end || *end != '\0' || argv[1][0] == '\0') {
    std::fprintf(stderr, "read-key: not a key type code: %s\n%s", argv[1], kUsage);
    return 2;
  }
  if (!KeyTypeByCode(static_cast<int>(code))) {
    std::fprintf(stderr, "read-key: unknown key type %ld; the catalogue knows", code);
    for (const KeyType& type : KeyTypeCatalogue()) std::fprintf(stderr, " %d", type.code);
    std::fprintf(stderr, "\n");
    return 2;
  }

  CKeyInfo& info = CKeyInfo::Instance();
  if (!info.ReadKey(static_cast<int>(code))) {
    std::printf("ReadKey(%ld): no key found (%s)\n", code, WhyNotFound(info, code).c_str());
    return 1;
  }
  std::printf("ReadKey(%ld): key found\n", code);

  KeyDeviceInfo device;
  if (info.ReadDeviceInfo(device)) {
    std::printf("device name: %s\n", device.deviceName.c_str());
    std::printf("device serial: %s\n", device.serialNumber.c_str());
    std::printf("media description: %s\n", device.mediaDescription.c_str());
  }

  KeyCertInfo cert;
  if (!info.ReadCertInfo(cert)) {
    std::printf("certificate: none readable (%s)\n", info.Key().message.c_str());
  } else {
    for (size_t i = 0; i < kCertItemCount; ++i)
      std::printf("[%zu] %s: %s\n", i, kCertItemNames[i], OneLine(cert[i]).c_str());
  }
  std::printf("log: %s\n", DiagLogPath().c_str());
  return 0;
}
