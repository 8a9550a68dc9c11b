// `ukey show`: everything a key holds, in words.
#include <cstdio>

#include "sim/ca/sim_ca.h"
#include "sim/ukey/tool/commands.h"

namespace ukey::tool {
namespace {

// Turns an access-rights byte into words. 0xFF and 0 are whole values; otherwise bit 0x10 gives
// user and bit 0x01 gives admin. So 0x11 prints user+admin, and a byte with neither bit, such as
// 0x02, prints ?.
std::string Rights(uint32_t r) {
  if (r == 0xFF) return "anyone";
  if (r == 0) return "never";
  std::string out;
  if (r & 0x10) out += "user";
  if (r & 0x01) out += out.empty() ? "admin" : "+admin";
  return out.empty() ? "?" : out;
}

// An empty DER prints none, and a certificate that ca::Summarize cannot read prints only its size
// in bytes.
void PrintCert(const char* what, const store::Bytes& der) {
  if (der.empty()) {
    std::printf("      %s certificate: none\n", what);
    return;
  }
  ca::CertSummary s;
  if (!ca::Summarize(der, s)) {
    std::printf("      %s certificate: %zu bytes, not readable\n", what, der.size());
    return;
  }
  std::printf("      %s certificate: %s\n", what, s.subject.c_str());
  std::printf("        issuer %s, serial %s, %s, key usage %d\n", s.issuer.c_str(),
              s.serial.c_str(), s.keyAlg.c_str(), s.keyUsage);
  std::printf("        valid %s to %s (UTC)\n", s.notBefore.c_str(), s.notAfter.c_str());
}

}  // namespace

int Show(const Args& args) {
  store::KeyStore store;
  std::string serial = TargetSerial(store, args);
  if (serial.empty()) return 1;
  std::shared_ptr<const store::Key> k;
  // A true result from Snapshot is treated as failure: it is reported with KeyStore::LastError and
  // the exit code is 1.
  if (store.Snapshot(serial, k)) {
    std::fprintf(stderr, "ukey show: key %s cannot be read: %s\n", serial.c_str(),
                 store::KeyStore::LastError().c_str());
    return 1;
  }
  // Only fields of the snapshot k are printed, so the output reflects the key at the moment of the
  // snapshot.
  std::printf("key %s: type %d, %s, device \"%s\", label \"%s\"\n", k->serial.c_str(), k->typeCode,
              k->manufacturer.c_str(), k->deviceName.c_str(), k->label.c_str());
  std::printf("  USB %04x:%04x, %s, space %u of %u bytes free\n", k->vendorId, k->productId,
              k->present ? "plugged in" : "pulled out", k->FreeSpace(), k->totalSpace);
  for (const auto& a : k->apps) {
    std::printf(
        "  application %s: user PIN %u/%u retries%s%s, admin PIN %u/%u retries%s, create files: "
        "%s\n",
        a.name.c_str(), a.user.remaining, a.user.maxRetries, a.user.Locked() ? " (locked)" : "",
        a.user.isDefault ? " (default)" : "", a.admin.remaining, a.admin.maxRetries,
        a.admin.Locked() ? " (locked)" : "", Rights(a.createFileRights).c_str());
    for (const auto& c : a.containers) {
      // Any container type other than ECC or RSA prints as empty.
      const char* type = c.type == store::ContainerType::kEcc   ? "ECC"
                         : c.type == store::ContainerType::kRsa ? "RSA"
                                                                : "empty";
      std::printf("    container %s (%s): signing key %s, encryption key %s\n", c.name.c_str(),
                  type, c.sign.Present() ? "yes" : "no", c.enc.Present() ? "yes" : "no");
      PrintCert("signing", c.signCert);
      PrintCert("encryption", c.encCert);
    }
    // Each file's read and write rights go through Rights, just like the application's create
    // rights.
    for (const auto& f : a.files)
      std::printf("    file %s: %u bytes, read %s, write %s\n", f.name.c_str(), f.size,
                  Rights(f.readRights).c_str(), Rights(f.writeRights).c_str());
  }
  // With --record the output stops at the stored record; without it, ShowFaces adds what the key's
  // faces show.
  if (!args.Flag("record")) {
    std::printf("what the faces show:\n");
    ShowFaces(*k);
  }
  return 0;
}

}  // namespace ukey::tool
