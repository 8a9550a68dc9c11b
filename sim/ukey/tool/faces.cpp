// What each face of a key shows: `ukey show` opens the key through the SKF
// library, the PKCS#11 module and the CSP provider of its vendor, installed
// and registered where the suite finds them, and lists what they offer.
#include <p11-kit/pkcs11.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/csp/csp.h"
#include "platform/library.h"
#include "platform/skf/skf.h"
#include "sim/ca/sim_ca.h"
#include "sim/ukey/store/key_types.h"
#include "sim/ukey/tool/commands.h"

namespace ukey::tool {
namespace {

// Splits an SKF name list (each name ended by a NUL, the list ended by an empty name) into
// strings, reading at most `size` bytes. Example: "a\0bc\0\0" with size 7 gives {"a","bc"}: at 0
// it takes "a" and moves to 2, takes "bc" and moves to 5, where the byte is 0 and the loop stops.
std::vector<std::string> Names(const char* list, ULONG size) {
  std::vector<std::string> out;
  for (ULONG at = 0; at < size && list[at];) {
    std::string n(list + at);
    out.push_back(n);
    at += static_cast<ULONG>(n.size()) + 1;
  }
  return out;
}

// Used by all three faces to show one certificate as its subject and its key usage bits in
// decimal, or "not readable" when the DER does not summarize.
std::string CertText(const std::vector<uint8_t>& der) {
  ca::CertSummary s;
  if (!ca::Summarize(der, s)) return "not readable";
  return s.subject + " (key usage " + std::to_string(s.keyUsage) + ")";
}

// PKCS#11 token info fields are fixed width and padded with blanks, not NUL-ended, so only
// trailing spaces are cut and the length comes from the field size.
std::string Trim(const unsigned char* text, size_t n) {
  std::string s(reinterpret_cast<const char*>(text), n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Loads the vendor's SKF library by its Windows file name and walks device, applications,
// containers and both certificates of each container. Every early return frees the library first.
void ShowSkf(const store::Key& key, const std::string& library) {
  std::string dll = library + ".dll";
  platform::library::Handle h = platform::library::Load(dll);
  if (!h) {
    std::printf("  through SKF (%s): not installed\n", dll.c_str());
    return;
  }
  auto sym = [&](const char* s) { return platform::library::Symbol(h, s); };
  auto enumDev = reinterpret_cast<PFN_SKF_EnumDev>(sym("SKF_EnumDev"));
  auto connect = reinterpret_cast<PFN_SKF_ConnectDev>(sym("SKF_ConnectDev"));
  auto enumApp = reinterpret_cast<PFN_SKF_EnumApplication>(sym("SKF_EnumApplication"));
  auto openApp = reinterpret_cast<PFN_SKF_OpenApplication>(sym("SKF_OpenApplication"));
  auto enumCon = reinterpret_cast<PFN_SKF_EnumContainer>(sym("SKF_EnumContainer"));
  auto openCon = reinterpret_cast<PFN_SKF_OpenContainer>(sym("SKF_OpenContainer"));
  auto conType = reinterpret_cast<PFN_SKF_GetContainerType>(sym("SKF_GetContainerType"));
  auto exportCert = reinterpret_cast<PFN_SKF_ExportCertificate>(sym("SKF_ExportCertificate"));
  auto closeCon = reinterpret_cast<PFN_SKF_CloseContainer>(sym("SKF_CloseContainer"));
  auto closeApp = reinterpret_cast<PFN_SKF_CloseApplication>(sym("SKF_CloseApplication"));
  auto disconnect = reinterpret_cast<PFN_SKF_DisConnectDev>(sym("SKF_DisConnectDev"));
  // All resolved functions must be present, SKF_EnumDev too though it is never called here, or the
  // library is reported as not an SKF library.
  if (!enumDev || !connect || !enumApp || !openApp || !enumCon || !openCon || !conType ||
      !exportCert || !closeCon || !closeApp || !disconnect) {
    std::printf("  through SKF (%s): not an SKF library\n", dll.c_str());
    platform::library::Free(h);
    return;
  }
  DEVHANDLE dev = nullptr;
  std::string name = key.deviceName;
  // The device is opened by the name kept in the key record rather than found by enumeration, so a
  // failing connect is reported as the name not being listed. The name is copied because the call
  // takes a non-const pointer.
  if (connect(name.data(), &dev) != SAR_OK) {
    std::printf("  through SKF (%s): device \"%s\" not listed\n", dll.c_str(), name.c_str());
    platform::library::Free(h);
    return;
  }
  std::printf("  through SKF (%s): device \"%s\"\n", dll.c_str(), name.c_str());
  char apps[2048];
  // The size goes in as the buffer capacity and comes back as the length of the name list actually
  // written.
  ULONG n = sizeof apps;
  if (enumApp(dev, apps, &n) == SAR_OK) {
    for (std::string app : Names(apps, n)) {
      HAPPLICATION a = nullptr;
      if (openApp(dev, app.data(), &a) != SAR_OK) continue;
      char cons[4096];
      ULONG cn = sizeof cons;
      std::vector<std::string> containers;
      if (enumCon(a, cons, &cn) == SAR_OK) containers = Names(cons, cn);
      std::printf("    application %s: %zu container(s)\n", app.c_str(), containers.size());
      for (std::string c : containers) {
        HCONTAINER hc = nullptr;
        if (openCon(a, c.data(), &hc) != SAR_OK) continue;
        ULONG type = 0;
        // The return code is ignored, so a failing call leaves type 0 and the container prints as
        // "empty".
        conType(hc, &type);
        std::printf("      container %s (%s)\n", c.c_str(),
                    type == 1 ? "RSA" : type == 2 ? "ECC" : "empty");
        // TRUE asks for the signing certificate and FALSE for the encryption one; a certificate
        // the library cannot export is skipped without a message.
        for (BOOL sign : {TRUE, FALSE}) {
          std::vector<uint8_t> der(8192);
          ULONG len = static_cast<ULONG>(der.size());
          if (exportCert(hc, sign, der.data(), &len) != SAR_OK) continue;
          // The export reports the real DER length in len, which trims the 8192-byte buffer before
          // it is summarized.
          der.resize(len);
          std::printf("        %s certificate: %s\n", sign ? "signing" : "encryption",
                      CertText(der).c_str());
        }
        // Handles are closed innermost first: container, then application, then device, then the
        // library.
        closeCon(hc);
      }
      closeApp(a);
    }
  }
  disconnect(dev);
  platform::library::Free(h);
}

// Opens the vendor's PKCS#11 module through C_GetFunctionList and shows only slots whose token
// serial matches this key; other vendors' keys in the same module are skipped.
void ShowPkcs11(const store::Key& key, const std::string& library) {
  std::string dll = library + ".dll";
  platform::library::Handle h = platform::library::Load(dll);
  auto get = h ? reinterpret_cast<CK_C_GetFunctionList>(
                     platform::library::Symbol(h, "C_GetFunctionList"))
               : nullptr;
  CK_FUNCTION_LIST* f = nullptr;
  if (!get || get(&f) != CKR_OK || !f) {
    std::printf("  through PKCS#11 (%s): not installed\n", dll.c_str());
    platform::library::Free(h);
    return;
  }
  // The result is kept so that C_Finalize runs only when this call's C_Initialize succeeded.
  CK_RV init = f->C_Initialize(nullptr);
  std::vector<CK_SLOT_ID> slots(64);
  CK_ULONG count = slots.size();
  // CK_TRUE lists only slots with a token present; at most 64 are read, and count comes back as
  // the number filled in.
  f->C_GetSlotList(CK_TRUE, slots.data(), &count);
  slots.resize(count);
  bool shown = false;
  for (CK_SLOT_ID slot : slots) {
    CK_TOKEN_INFO info{};
    if (f->C_GetTokenInfo(slot, &info) != CKR_OK ||
        Trim(info.serialNumber, sizeof info.serialNumber) != key.serial.substr(0, 16))
      continue;
    shown = true;
    std::printf("  through PKCS#11 (%s): slot %lu, token \"%s\", serial %s\n", dll.c_str(),
                static_cast<unsigned long>(slot), Trim(info.label, sizeof info.label).c_str(),
                Trim(info.serialNumber, sizeof info.serialNumber).c_str());
    CK_SESSION_HANDLE s = 0;
    // The session is read-only and no login is made, so only objects visible without a PIN are
    // found; a slot whose session cannot open ends the walk over slots.
    if (f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &s) != CKR_OK) break;
    // An empty template matches every visible object; only the first 64 are listed.
    if (f->C_FindObjectsInit(s, nullptr, 0) == CKR_OK) {
      CK_OBJECT_HANDLE objs[64];
      CK_ULONG n = 0;
      f->C_FindObjects(s, objs, 64, &n);
      f->C_FindObjectsFinal(s);
      for (CK_ULONG i = 0; i < n; ++i) {
        CK_OBJECT_CLASS cls = 0;
        unsigned char label[128], id[128];
        std::vector<uint8_t> value(8192);
        // One call fetches class, label and id; each ulValueLen comes back as the real length, and
        // an object whose label or id does not fit its 128 bytes makes the call fail and is
        // skipped.
        CK_ATTRIBUTE a[] = {{CKA_CLASS, &cls, sizeof cls},
                            {CKA_LABEL, label, sizeof label},
                            {CKA_ID, id, sizeof id}};
        if (f->C_GetAttributeValue(s, objs[i], a, 3) != CKR_OK) continue;
        std::string idHex;
        // The id is shown as two lowercase hex digits per byte, e.g. bytes 0x01 0xAF give "01af".
        for (CK_ULONG k = 0; k < a[2].ulValueLen; ++k) {
          char two[3];
          std::snprintf(two, sizeof two, "%02x", id[k]);
          idHex += two;
        }
        // Every object that is not a certificate is printed as a public key.
        std::string what = cls == CKO_CERTIFICATE ? "certificate" : "public key";
        std::printf("    %s \"%s\", id %s", what.c_str(),
                    std::string(reinterpret_cast<char*>(label), a[1].ulValueLen).c_str(),
                    idHex.c_str());
        CK_ATTRIBUTE v{CKA_VALUE, value.data(), value.size()};
        // The value is fetched only for certificates, in a second call, with the 8192-byte buffer
        // trimmed to the returned length.
        if (cls == CKO_CERTIFICATE && f->C_GetAttributeValue(s, objs[i], &v, 1) == CKR_OK) {
          value.resize(v.ulValueLen);
          std::printf(": %s", CertText(value).c_str());
        }
        std::printf("\n");
      }
      std::printf("    (private keys are listed after a login)\n");
    }
    f->C_CloseSession(s);
  }
  if (!shown) std::printf("  through PKCS#11 (%s): no token for this key\n", dll.c_str());
  if (init == CKR_OK) f->C_Finalize(nullptr);
  platform::library::Free(h);
}

// Opens the vendor's CSP provider twice over: once without a container (verify context) to list
// container names, then once per container to read its signature and exchange certificates.
void ShowCsp(const store::Key& key, const std::string& provider) {
  namespace csp = platform::csp;
  std::unique_ptr<csp::Context> all;
  uint32_t rc = csp::Context::Acquire("", provider, csp::kProvRsaFull,
                                      csp::kVerifyContext | csp::kSilent, all);
  // A nonzero result from Acquire is a failure code, printed in hex.
  if (rc) {
    std::printf("  through CSP \"%s\": not available (0x%08X)\n", provider.c_str(), rc);
    return;
  }
  // The provider serves the first plugged key of its vendor.
  std::vector<std::string> names;
  std::string name;
  // The first call passes first = true to start the enumeration, each later one false, until the
  // provider returns anything other than kOk.
  for (bool first = true; all->EnumContainers(first, name) == csp::kOk; first = false)
    names.push_back(name);
  std::printf("  through CSP \"%s\": %zu container(s)\n", provider.c_str(), names.size());
  (void)key;
  for (const std::string& n : names) {
    std::unique_ptr<csp::Context> c;
    // A container that cannot be acquired is skipped without a message.
    if (csp::Context::Acquire(n, provider, csp::kProvRsaFull, csp::kSilent, c)) continue;
    std::printf("    container %s\n", n.c_str());
    for (uint32_t keySpec : {csp::kAtSignature, csp::kAtKeyExchange}) {
      std::vector<uint8_t> der;
      if (c->GetCertificate(keySpec, der) != csp::kOk) continue;
      std::printf("      %s certificate: %s\n",
                  keySpec == csp::kAtSignature ? "signature" : "exchange", CertText(der).c_str());
    }
  }
}

}  // namespace

// A key that is not present shows nothing; a type code with no model prints nothing, and each face
// is shown only when the model names a non-empty library or provider.
void ShowFaces(const store::Key& key) {
  if (!key.present) {
    std::printf("  pulled out: no face shows it\n");
    return;
  }
  const store::KeyModel* model = store::ModelByCode(key.typeCode);
  if (!model) return;
  if (*model->skfLibrary) ShowSkf(key, model->skfLibrary);
  if (*model->pkcs11Library) ShowPkcs11(key, model->pkcs11Library);
  if (*model->cspName) ShowCsp(key, model->cspName);
}

}  // namespace ukey::tool
