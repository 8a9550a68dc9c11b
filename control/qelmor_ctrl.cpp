/*
 * Implements CQelmorCtrl's methods by building a fresh CMSEngine for each call, configured with an
 * interface name, a PIN and the selected device, and by keeping each result in state_, where the
 * property getters read it. A failure records the engine's or a fixed message in lastError. The
 * interface name and PIN are kept both in the control's own state_ and in the process-wide
 * Process() state, so a login through one control serves later calls of another; methods differ in
 * which of the two they read. The certificate getters share one lazily parsed certificate built
 * from currentCert. SelectUKey and IsLogIn tie device selection to the PIN cache and the
 * confirmed-entry list.
 */
#include "control/qelmor_ctrl.h"

#include <openssl/pkcs12.h>

#include <chrono>
#include <memory>

#include "control/certificate_info.h"
#include "control/cms/messages.h"
#include "control/cms/skf_device.h"
#include "control/cms/skf_login.h"
#include "control/devices/dev_event.h"
#include "control/devices/ukey_list.h"
#include "control/failed_attempts.h"
#include "control/pin_cache.h"
#include "platform/clock.h"
#include "platform/csp/csp.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace qelmor {

namespace msg {
constexpr const char* kUnsupportedInterface = "不支持的接口标准.";
constexpr const char* kCspInit = "使用CSP接口初使化证书失败.";
constexpr const char* kCertParse = "证书解析失败.";
constexpr const char* kNoCertificate = "证书解析失败,未给出证书Base64编码.";
constexpr const char* kUnknownItem = "未知的参数";
constexpr const char* kExtension = "证书扩展域获取失败.";
constexpr const char* kBase64Cert = "解析base64编码证书失败.";
constexpr const char* kNoHolder = "证书验证不通过,未检索到证书持有者.";
constexpr const char* kNotTelu = "证书验证不通过,证书不为TELU签发.";
constexpr const char* kPfx = "pfx证书解析失败.";
constexpr const char* kEnterPin = "请输入密码!";
constexpr const char* kEnterTimeOut = "请输入TimeOut!";
constexpr const char* kPinExpired = "密码设置超时，请重新输入密码！";
}  // namespace msg

// One function-local static shared by every control in the process, holding the interface name and
// PIN that outlive a single control.
ProcessState& Process() {
  static ProcessState state;
  return state;
}

namespace {

bool KnownInterface(const std::string& name) {
  return name == "CSP" || name == "P11" || name == "SKF";
}

// The device part of an entry is the text before its first '('. For example, "KEY1(APP)" gives
// "KEY1". With no '(', find returns npos and the whole entry is the device.
std::string DeviceOfEntry(const std::string& entry) {
  return entry.substr(0, entry.find('('));
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(platform::clock::Now().time_since_epoch())
      .count();
}

// A PFX file holds a key and a few certificates: far less than this.
constexpr size_t kMaxPfxBytes = 1024 * 1024;

// The first certificate of a PFX file, or null. The path is the page's: a
// device or a pipe (the host's own input among them) is no PFX file.
cms::Certificate PfxCertificate(const std::string& path, const std::string& password) {
  // ReadRegularFile is given the byte cap. A read that fails or yields nothing ends the parse
  // before OpenSSL sees it.
  std::string bytes;
  if (!platform::files::ReadRegularFile(platform::paths::HostPath(path), bytes, kMaxPfxBytes) ||
      bytes.empty())
    return nullptr;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // d2i_PKCS12 advances p past the bytes it consumes, so p must not be reused.
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(
      d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())), PKCS12_free);
  if (!p12) return nullptr;
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* ca = nullptr;
  // The password is handed over as a C string, so an empty password becomes "".
  if (PKCS12_parse(p12.get(), password.c_str(), &key, &cert, &ca) != 1) return nullptr;
  // Only the certificate is needed, so the private key is freed at once.
  EVP_PKEY_free(key);
  // sk_X509_shift removes the first extra certificate from the stack, so the pop_free below does
  // not also free the one kept here.
  if (!cert && ca && sk_X509_num(ca) > 0) cert = sk_X509_shift(ca);
  sk_X509_pop_free(ca, X509_free);
  return cms::Certificate(cert);
}

}  // namespace

CQelmorCtrl::CQelmorCtrl(ControlWindow window) : window_(std::move(window)) {}

void CQelmorCtrl::Configure(cms::CMSEngine& engine, const std::string& interfaceName,
                            const std::string& pin) {
  // Every engine is tied to the currently selected device, so the device must be selected before
  // the call that needs it.
  engine.Configure(interfaceName, pin, state_.selectedDevice);
  if (window_.chooseCertificate) engine.SetCertificateChooser(window_.chooseCertificate);
}

// Always returns false, so "rc == 0 || Fail(engine)" yields true on success, and false with
// lastError set on failure.
bool CQelmorCtrl::Fail(const cms::CMSEngine& engine) {
  state_.lastError = engine.ErrorText();
  return false;
}

// A certificate the engine reported becomes CurrentCert; the getters then
// follow it rather than an older parse.
#define QELMOR_TAKE_CERT(engine)                       \
  do {                                                 \
    if (!(engine).CertificateText().empty()) {         \
      state_.currentCert = (engine).CertificateText(); \
      state_.parsedCert.reset();                       \
    }                                                  \
  } while (0)

void CQelmorCtrl::SelectEntry(const std::string& entry) {
  state_.selectedDeviceEntry = entry;
  state_.selectedDevice = DeviceOfEntry(entry);
}

void CQelmorCtrl::SetDevName(const std::string& entry) {
  SelectEntry(entry);
}

std::string CQelmorCtrl::GetDevPWD() {
  // Only the presence of a timeout is checked, not its expiry, so an expired PIN is still handed
  // out here. Reading the property also sets both PINs as a side effect.
  CachedPin cached = ReadCachedPin(state_.selectedDeviceEntry);
  if (!cached.haveFile || !cached.timeOut || !cached.pin) return {};
  state_.pin = Process().pin = *cached.pin;
  return *cached.pin;
}

bool CQelmorCtrl::Initialize(const std::string& providerName, const std::string& password) {
  if (!KnownInterface(providerName)) {
    state_.lastError = msg::kUnsupportedInterface;
    return false;
  }
  // The interface is recorded process-wide before the login, so it stays even when the login
  // fails.
  state_.interfaceName = Process().interfaceName = providerName;
  state_.pin = Process().pin = password;
  cms::CMSEngine engine;
  Configure(engine, providerName, password);
  return engine.Login(password) == 0 || Fail(engine);
}

bool CQelmorCtrl::Sign(const std::string& content) {
  cms::CMSEngine engine;
  // Sign reads this control's PIN, while most other engine calls read the process-wide one.
  Configure(engine, Process().interfaceName, state_.pin);
  std::string pem;
  if (engine.Sign(content, true, pem) != 0) return Fail(engine);
  state_.signedData = pem;
  QELMOR_TAKE_CERT(engine);
  return true;
}

// The content argument is ignored; the verified content is taken from the signed data.
bool CQelmorCtrl::Verify(const std::string&, const std::string& signedData) {
  cms::CMSEngine engine;
  Configure(engine, Process().interfaceName, Process().pin);
  std::string content;
  if (engine.Verify(signedData, content) != 0) return Fail(engine);
  state_.signProData = content;
  return true;
}

bool CQelmorCtrl::Encrypt(const std::string& content, const std::string& certPem) {
  cms::CMSEngine engine;
  Configure(engine, Process().interfaceName, Process().pin);
  std::string pem;
  if (engine.Encrypt(content, certPem, pem) != 0) return Fail(engine);
  state_.encryptedData = pem;
  return true;
}

bool CQelmorCtrl::Decrypt(const std::string& encryptedData) {
  cms::CMSEngine engine;
  Configure(engine, Process().interfaceName, Process().pin);
  std::string content;
  if (engine.Decrypt(encryptedData, content) != 0) return Fail(engine);
  state_.decryptedData = content;
  QELMOR_TAKE_CERT(engine);
  return true;
}

bool CQelmorCtrl::CertParse(const std::string& certPem) {
  // CertParse sets parsedCert but not currentCert. The getters follow this certificate until a
  // later call resets parsedCert.
  cms::Certificate cert = cms::ParseCertificateText(certPem);
  if (!cert) {
    state_.lastError = msg::kCertParse;
    return false;
  }
  state_.parsedCert = std::move(cert);
  return true;
}

bool CQelmorCtrl::InitializeGM(const std::string&, const std::string& password) {
  // Only this control's PIN is set. The library name is not used, and the call always succeeds.
  state_.pin = password;
  return true;
}

bool CQelmorCtrl::GetAllCSPInfo() {
  std::vector<platform::csp::Provider> providers;
  platform::csp::ListProviders(providers);
  std::string all;
  // Provider names are joined with ';'. For example, providers A and B give "A;B". With no
  // providers, allCsp is empty and the call still returns true.
  for (const auto& provider : providers) all += (all.empty() ? "" : ";") + provider.name;
  state_.allCsp = all;
  return true;
}

bool CQelmorCtrl::Digest(const std::string& srcData, int16_t algo) {
  cms::CMSEngine engine;
  Configure(engine, Process().interfaceName, Process().pin);
  std::string digest;
  if (engine.Digest(srcData, algo, digest) != 0) return Fail(engine);
  state_.digestData = digest;
  return true;
}

std::string CQelmorCtrl::GetLastErrorInfo(int32_t) const {
  return state_.lastError;
}

X509* CQelmorCtrl::Certificate() {
  // A parse is cached. An unparsable currentCert is parsed again, and LastError set again, on
  // every call.
  if (state_.parsedCert) return state_.parsedCert.get();
  if (state_.currentCert.empty()) return nullptr;
  state_.parsedCert = cms::ParseCertificateText(state_.currentCert);
  if (!state_.parsedCert) state_.lastError = msg::kCertParse;
  return state_.parsedCert.get();
}

// Each getter returns an empty text when there is no certificate.
#define QELMOR_CERT_GETTER(Method, Function)      \
  std::string CQelmorCtrl::Method() {             \
    X509* cert = Certificate();                   \
    return cert ? Function(cert) : std::string(); \
  }
QELMOR_CERT_GETTER(GetCertVersion, CertVersion)
QELMOR_CERT_GETTER(GetSerialNumber, CertSerial)
QELMOR_CERT_GETTER(GetSignatureAlgorithm, CertSignatureAlgorithm)
QELMOR_CERT_GETTER(GetIssuer, CertIssuer)
QELMOR_CERT_GETTER(GetSubject, CertSubject)
QELMOR_CERT_GETTER(GetNotBefore, CertNotBefore)
QELMOR_CERT_GETTER(GetNotAfter, CertNotAfter)
QELMOR_CERT_GETTER(GetKeyUsage, CertKeyUsage)
#undef QELMOR_CERT_GETTER

std::string CQelmorCtrl::GetSubjectEx(const std::string& item) {
  X509* cert = Certificate();
  return cert ? NameComponent(CertSubject(cert), item) : std::string();
}

std::string CQelmorCtrl::GetIssuerEx(const std::string& item) {
  X509* cert = Certificate();
  return cert ? NameComponent(CertIssuer(cert), item) : std::string();
}

std::string CQelmorCtrl::CertificateOfSelectedDevice() {
  // The prefix includes '=', so device "KEY1" matches "KEY1=..." but not "KEY10=...". The first
  // match wins.
  std::string prefix = state_.selectedDevice + "=";
  for (const std::string& item : state_.certificates)
    if (item.compare(0, prefix.size(), prefix) == 0) return item.substr(prefix.size());
  return {};
}

std::string CQelmorCtrl::GetCert() {
  std::string cert = CertificateOfSelectedDevice();
  // currentCert is replaced even by an empty result, which drops any earlier certificate for the
  // getters.
  state_.currentCert = cert;
  state_.parsedCert.reset();
  return cert;
}

std::string CQelmorCtrl::GetCertEx(int16_t certType) {
  // Only a P11 interface reads a certificate of the given type from the device. Any other
  // interface returns currentCert unchanged.
  if (state_.interfaceName != "P11") return state_.currentCert;
  cms::CMSEngine engine;
  Configure(engine, state_.interfaceName, Process().pin);
  std::string pem;
  if (engine.ReadCertificate(certType, pem) != 0) {
    Fail(engine);
    return {};
  }
  state_.currentCert = pem;
  state_.parsedCert.reset();
  return pem;
}

bool CQelmorCtrl::SetPasswd(const std::string& szInterface, const std::string& szPasswd,
                            int32_t lCKType) {
  state_.interfaceName = Process().interfaceName = szInterface;
  state_.pin = Process().pin = szPasswd;
  // For CSP, the PIN is stored and a certificate is chosen through window_.chooseCertificate, and
  // that certificate becomes currentCert.
  if (szInterface == "CSP") {
    cms::CMSEngine engine;
    Configure(engine, szInterface, szPasswd);
    std::string pem;
    if (engine.SelectCspCertificate(pem) != 0) {
      state_.lastError = msg::kCspInit;
      return false;
    }
    state_.currentCert = pem;
    state_.parsedCert.reset();
    return true;
  }
  // For P11, a login is attempted unless lCKType is -1. For any other interface, the values are
  // only stored.
  if (szInterface == "P11" && lCKType != -1) {
    cms::CMSEngine engine;
    Configure(engine, szInterface, szPasswd);
    return engine.Login(szPasswd) == 0 || Fail(engine);
  }
  return true;
}

bool CQelmorCtrl::ClearPasswd() {
  // Only the process-wide values are cleared; this control's state_ keeps its interface and PIN.
  Process().interfaceName.clear();
  Process().pin.clear();
  return true;
}

std::string CQelmorCtrl::InfoOf(const std::string& certText, int32_t item, const std::string& exOid,
                                X509* cert) {
  std::string out;
  switch (CertInfoItem(cert, certText, item, exOid, out)) {
    case ItemResult::kOk:
      return out;
    case ItemResult::kUnknownItem:
      // An unknown item returns the message itself as the result and leaves lastError unchanged.
      return msg::kUnknownItem;
    case ItemResult::kExtensionFailed:
      state_.lastError = msg::kExtension;
      return {};
  }
  // Reached only for an ItemResult value outside the listed cases.
  return {};
}

std::string CQelmorCtrl::GetCertInfo(const std::string& szCertPem, int32_t lItem,
                                     const std::string& szExOid) {
  if (szCertPem.empty()) {
    state_.lastError = msg::kNoCertificate;
    return {};
  }
  // The certificate is parsed locally and does not touch currentCert or parsedCert.
  cms::Certificate cert = cms::ParseCertificateText(szCertPem);
  if (!cert) {
    state_.lastError = msg::kCertParse;
    return {};
  }
  return InfoOf(szCertPem, lItem, szExOid, cert.get());
}

std::string CQelmorCtrl::GetCertInfoEx(const std::string& szCertPem, int32_t lItem,
                                       const std::string& szExOid) {
  return GetCertInfo(szCertPem, lItem, szExOid);
}

bool CQelmorCtrl::VerifyCert(const std::string& szCertPem) {
  cms::Certificate cert = cms::ParseCertificateText(szCertPem);
  if (!cert) {
    state_.lastError = msg::kBase64Cert;
    return false;
  }
  std::string issuer = CertIssuer(cert.get());
  size_t at = issuer.find("CN=");
  if (at == std::string::npos) {
    state_.lastError = msg::kNoHolder;
    return false;
  }
  // The name runs from after "CN=" to the next comma, or to the end. For example, "CN=ABC,O=X"
  // gives at=0 and length 6-0-3=3, which is "ABC".
  std::string cn = issuer.substr(at + 3, issuer.find(',', at) == std::string::npos
                                             ? std::string::npos
                                             : issuer.find(',', at) - at - 3);
  // Only these three issuer common names pass. The signature and validity period are not checked
  // here.
  if (cn != "TELU" && cn != "TELURSA" && cn != "TELUSM2") {
    state_.lastError = msg::kNotTelu;
    return false;
  }
  return true;
}

std::string CQelmorCtrl::SignEnvelope(const std::string& szData) {
  cms::CMSEngine engine;
  Configure(engine, state_.interfaceName, state_.pin);
  std::string out;
  if (engine.RawSignEnvelope(szData, out) != 0) {
    Fail(engine);
    return {};
  }
  state_.signedData = out;
  QELMOR_TAKE_CERT(engine);
  return out;
}

std::string CQelmorCtrl::VerifySignEnvelope(const std::string& szSigned) {
  cms::CMSEngine engine;
  Configure(engine, Process().interfaceName, Process().pin);
  std::string content;
  if (engine.Verify(szSigned, content) != 0) {
    Fail(engine);
    return {};
  }
  return content;
}

bool CQelmorCtrl::EncryptFile(const std::string& strFromFile, const std::string& strEncFile,
                              const std::string& strCertPem) {
  cms::CMSEngine engine;
  Configure(engine, state_.interfaceName, Process().pin);
  return engine.EncryptFile(strFromFile, strEncFile, strCertPem) == 0 || Fail(engine);
}

bool CQelmorCtrl::DecryptFile(const std::string& strEncFile, const std::string& strToFile) {
  cms::CMSEngine engine;
  Configure(engine, state_.interfaceName, Process().pin);
  if (engine.DecryptFile(strEncFile, strToFile) != 0) return Fail(engine);
  QELMOR_TAKE_CERT(engine);
  return true;
}

std::string CQelmorCtrl::GetExtensionInfo(const std::string& item) {
  // The engine is not configured, because only text parsing of currentCert is needed.
  cms::CMSEngine engine;
  std::string value;
  if (state_.currentCert.empty() || engine.ExtensionText(state_.currentCert, item, value) != 0) {
    state_.lastError = msg::kExtension;
    return {};
  }
  return value;
}

bool CQelmorCtrl::CertParsePfx(const std::string& strPathName, const std::string& strPassWord,
                               const std::string&) {
  // The third argument is ignored. The certificate replaces parsedCert, as CertParse does.
  cms::Certificate cert = PfxCertificate(strPathName, strPassWord);
  if (!cert) {
    state_.lastError = msg::kPfx;
    return false;
  }
  state_.parsedCert = std::move(cert);
  return true;
}

std::string CQelmorCtrl::GetCertInfoPfx(const std::string& szPathName, int32_t lItem,
                                        const std::string& szPassWord) {
  cms::Certificate cert = PfxCertificate(szPathName, szPassWord);
  if (!cert) {
    state_.lastError = msg::kPfx;
    return {};
  }
  // CertInfoItem receives the PEM form of the PFX certificate and an empty extension OID.
  return InfoOf(cms::CertificatePem(cert.get()), lItem, {}, cert.get());
}

bool CQelmorCtrl::GetUKeyList() {
  // The listing starts from the current allUKeyList. GetSKFUkeyList empties it first.
  UKeyListing listing{state_.allUKeyList, {}};
  std::string error;
  int rc;
  {
    // The lock covers only the listing itself, because the device-removal clean-up reads and
    // changes the same process-wide lists on another thread.
    std::lock_guard<std::mutex> lock(DeviceListMutex());
    rc = ListUKeys(listing, error);
  }
  // Both lists are kept even when the listing fails, and the error goes to lastError.
  state_.allUKeyList = listing.allUKeyList;
  state_.certificates = std::move(listing.certificates);
  if (rc != 0) {
    state_.lastError = error;
    return false;
  }
  return true;
}

int32_t CQelmorCtrl::GetSKFUkeyList() {
  state_.allUKeyList.clear();
  return GetUKeyList() ? 0 : -1;
}

std::string CQelmorCtrl::GetCertFromUKey(const std::string& strDevName) {
  SelectEntry(strDevName);
  return GetCert();
}

bool CQelmorCtrl::SelectUKey(const std::string& strDevName, const std::string& strPWD) {
  SelectEntry(strDevName);
  // An entry already confirmed in this process skips the login and the PIN check, and reuses the
  // process-wide PIN.
  bool verified = !IsConfirmed(strDevName);
  if (verified) {
    if (strPWD.empty()) {
      state_.lastError = msg::kEnterPin;
      return false;
    }
    state_.pin = Process().pin = strPWD;
    cms::SkfLoginResult result;
    std::string error;
    // A rejected PIN is recorded with the entry. The cache is not written, and the selection stays
    // changed to this entry.
    if (cms::SkfLogin(state_.selectedDevice, strPWD, 2, true, cms::msg::kPinRejectedSelect, result,
                      error) != 0) {
      state_.lastError = error;
      RecordFailedAttempt(strDevName, strPWD, error);
      return false;
    }
  }
  // A cache that cannot be written leaves the selection good.
  StorePin(strDevName, Process().pin, verified);
  return true;
}

bool CQelmorCtrl::IsLogIn(const std::string& strDevName) {
  std::string library = cms::ChooseSkfLibrary();
  if (library.empty()) {
    state_.lastError = cms::msg::kLoadDevice;
    return false;
  }
  // The entry is selected before the device is opened, so it stays selected even when the check
  // fails.
  SelectEntry(strDevName);
  {
    // The device object lives only inside this block, so it is released before the cache is read.
    cms::CSkfDevice device(library);
    std::vector<std::string> applications;
    if (!device.Load() ||
        device.ConnectAndListApplications(state_.selectedDevice, applications) != 0) {
      state_.lastError = cms::msg::kOpenDevice;
      return false;
    }
  }
  CachedPin cached = ReadCachedPin(strDevName);
  // With no cache file, false is returned without setting lastError.
  if (!cached.haveFile) return false;
  if (!cached.pin) {
    state_.lastError = msg::kEnterPin;
    return false;
  }
  if (!cached.timeOut) {
    state_.lastError = msg::kEnterTimeOut;
    return false;
  }
  // An entry without its time counts as stored at the start of time.
  int64_t storedAt = cached.storedAt.value_or(0);
  // For example, with a timeout of 1800, storedAt=1000 and now=2801, the difference 1801 exceeds
  // 1800 and the PIN is expired. At now=2800 it still counts. Expiry empties the whole cache and
  // clears every confirmed entry, not just this one.
  if (NowSeconds() - storedAt > *cached.timeOut) {
    state_.lastError = msg::kPinExpired;
    WipeCache();
    ConfirmedList().clear();
    return false;
  }
  state_.pin = Process().pin = *cached.pin;
  // A successful check confirms the entry for later SelectUKey calls, unless some item already
  // mentions it.
  if (!ListMentions(strDevName)) ConfirmedList().push_back(strDevName + "=1");
  return true;
}

int32_t CQelmorCtrl::SetDevEvent() {
  // The registrations outlive this control: the hooks live for the
  // process. The control has no handler for the posted message, so pages
  // see no event; the removal handler cleans the PIN cache.
  static const DeviceEventHooks hooks{
      [](int, intptr_t) {},
      [] { CleanUpVanishedDevices(); },
      {},
  };
  std::string error;
  if (qelmor::SetDevEvent(&hooks, error) != 0) {
    // An empty error leaves the earlier lastError in place.
    if (!error.empty()) state_.lastError = error;
    return -1;
  }
  return 0;
}

void CQelmorCtrl::AboutBox() {
  // Without an about-box handler, the call does nothing.
  if (window_.aboutBox) window_.aboutBox();
}

}  // namespace qelmor
