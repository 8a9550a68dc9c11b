// `ukey probe LIBRARY`: opens the first key through an SKF library found the
// way the suite finds it ("SKFAPI20050.dll" -> SKFAPI20050.so in the install
// folder, then in the system folder) and reads its two certificates.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/library.h"
#include "platform/skf/skf.h"
#include "sim/ca/sim_ca.h"
#include "sim/ukey/tool/commands.h"

namespace ukey::tool {

// Exit 2 for wrong arguments, 1 for any failure or when fewer than two certificates read, 0 when
// both read.
int Probe(const Args& args) {
  if (args.positional.size() != 1) {
    std::fprintf(stderr, "ukey probe: LIBRARY, e.g. SKFAPI20050.dll\n");
    return 2;
  }
  const std::string& name = args.positional[0];
  // The located path is only printed; Load does its own search by name, and an empty path shows as
  // "default search".
  std::string path = platform::library::Locate(name);
  platform::library::Handle h = platform::library::Load(name);
  if (!h) {
    std::fprintf(stderr, "ukey probe: cannot load %s: %s\n", name.c_str(),
                 platform::library::LastError().c_str());
    return 1;
  }
  auto sym = [&](const char* s) { return platform::library::Symbol(h, s); };
  auto enumDev = reinterpret_cast<PFN_SKF_EnumDev>(sym("SKF_EnumDev"));
  auto connect = reinterpret_cast<PFN_SKF_ConnectDev>(sym("SKF_ConnectDev"));
  auto info = reinterpret_cast<PFN_SKF_GetDevInfo>(sym("SKF_GetDevInfo"));
  auto enumApp = reinterpret_cast<PFN_SKF_EnumApplication>(sym("SKF_EnumApplication"));
  auto openApp = reinterpret_cast<PFN_SKF_OpenApplication>(sym("SKF_OpenApplication"));
  auto enumCon = reinterpret_cast<PFN_SKF_EnumContainer>(sym("SKF_EnumContainer"));
  auto openCon = reinterpret_cast<PFN_SKF_OpenContainer>(sym("SKF_OpenContainer"));
  auto exportCert = reinterpret_cast<PFN_SKF_ExportCertificate>(sym("SKF_ExportCertificate"));
  auto closeCon = reinterpret_cast<PFN_SKF_CloseContainer>(sym("SKF_CloseContainer"));
  auto closeApp = reinterpret_cast<PFN_SKF_CloseApplication>(sym("SKF_CloseApplication"));
  auto disconnect = reinterpret_cast<PFN_SKF_DisConnectDev>(sym("SKF_DisConnectDev"));
  // Besides what `ukey show` needs, probing also needs SKF_GetDevInfo for the serial and maker.
  if (!enumDev || !connect || !info || !enumApp || !openApp || !enumCon || !openCon ||
      !exportCert || !closeCon || !closeApp || !disconnect) {
    std::fprintf(stderr, "ukey probe: %s lacks SKF functions\n", path.c_str());
    return 1;
  }
  std::printf("%s (%s)\n", name.c_str(), path.empty() ? "default search" : path.c_str());
  char devs[1024], apps[1024], cons[1024];
  ULONG n = sizeof devs;
  // TRUE lists only present devices; n comes back as the list length including its NULs.
  ULONG rc = enumDev(TRUE, devs, &n);
  if (rc) {
    std::printf("  SKF_EnumDev failed (0x%08X)\n", rc);
    return 1;
  }
  // A list with one name takes at least two bytes (a one-letter name and its NUL), so less than
  // two means no device.
  if (n < 2) {
    // Each library lists only its own vendor's keys.
    std::printf("  no key for this library is plugged in (\"ukey list\" shows the keys)\n");
    return 1;
  }
  DEVHANDLE dev = nullptr;
  HAPPLICATION app = nullptr;
  HCONTAINER con = nullptr;
  DEVINFO di{};
  // devs used as a C string is the first name in the list; rc keeps the code of whichever call
  // failed.
  if ((rc = connect(devs, &dev)) || (rc = info(dev, &di))) {
    std::printf("  cannot open device %s (0x%08X)\n", devs, rc);
    return 1;
  }
  std::printf("  device \"%s\", serial %s, maker %s\n", devs, di.SerialNumber, di.Manufacturer);
  n = sizeof apps;
  // The first application and then the first container are opened the same way, and each failure
  // closes what is already open.
  if ((rc = enumApp(dev, apps, &n)) || n < 2 || (rc = openApp(dev, apps, &app))) {
    std::printf("  no application (0x%08X)\n", rc);
    disconnect(dev);
    return 1;
  }
  n = sizeof cons;
  if ((rc = enumCon(app, cons, &n)) || n < 2 || (rc = openCon(app, cons, &con))) {
    std::printf("  application %s: no container (0x%08X)\n", apps, rc);
    closeApp(app);
    disconnect(dev);
    return 1;
  }
  std::printf("  application %s, container %s\n", apps, cons);
  int found = 0;
  // Signing first, then encryption. A certificate that exports but does not summarize counts as
  // none and prints the export's success code.
  for (BOOL sign : {TRUE, FALSE}) {
    std::vector<BYTE> der(8192);
    ULONG len = static_cast<ULONG>(der.size());
    rc = exportCert(con, sign, der.data(), &len);
    ca::CertSummary s;
    if (rc == SAR_OK && ca::Summarize(ca::Bytes(der.begin(), der.begin() + len), s)) {
      ++found;
      std::printf("  %s certificate: %s, valid to %s, key usage %d\n",
                  sign ? "signing" : "encryption", s.subject.c_str(), s.notAfter.c_str(),
                  s.keyUsage);
    } else {
      std::printf("  %s certificate: none (0x%08X)\n", sign ? "signing" : "encryption", rc);
    }
  }
  closeCon(con);
  closeApp(app);
  disconnect(dev);
  platform::library::Free(h);
  return found == 2 ? 0 : 1;
}

}  // namespace ukey::tool
