// The SKF request makers and installations against soft keys, with what the
// simulated CA issues for their requests; what was installed is then used
// with OpenSSL's command line (SM2 encryption to the installed certificate,
// decrypted on the key).
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/x509.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "assistant/keys/control_keys.h"
#include "assistant/keys/generate_sm2_request.h"
#include "assistant/keys/install_cert_lra_info.h"
#include "assistant/keys/install_cert_lra_info_no_pwd.h"
#include "assistant/keys/key_type.h"
#include "assistant/keys/lra_info.h"
#include "assistant/keys/plain_key_transport_key.h"
#include "assistant/keys/request_sm2_by_control.h"
#include "assistant/keys/update_req_info.h"
#include "platform/crypt/base64.h"
#include "platform/library.h"
#include "platform/skf/skf_functions.h"
#include "sim/ca/sim_ca.h"
#include "sim/ukey/store/key_store.h"
#include "tests/assistant/assistant_log.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace {

using Bytes = std::vector<unsigned char>;
using platform::crypt::Base64Decode;
using platform::crypt::Base64Encode;

constexpr const char* kLibrary = "SKFAPI20050.dll";

// Encodes a whole byte vector; request records, certificates and each part of the installation
// information go through it.
std::string B64(const Bytes& b) {
  return Base64Encode(b.data(), b.size());
}

// Text that fails to decode gives an empty vector, so the size checks after it fail instead of
// dereferencing an empty optional.
Bytes Unb64(const std::string& text) {
  auto d = Base64Decode(text);
  return d ? *d : Bytes();
}

// Wraps DER as PEM with 64-character lines: 150 Base64 characters become lines of 64, 64 and 22.
// Certificates are compared as PEM, so both sides must be wrapped by this same function.
std::string Pem(const Bytes& der) {
  std::string b64 = B64(der), out = "-----BEGIN CERTIFICATE-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out + "-----END CERTIFICATE-----\n";
}

// "openssl ARGS"; its output, its exit status in *status.
std::string Openssl(const std::string& args, int* status) {
  std::string out;
  // stderr is merged into the output so OpenSSL's message reaches a failing assertion; if popen
  // fails, the empty string is returned and *status is left as the caller set it.
  FILE* p = popen(("openssl " + args + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  // fread returns 0 at the end of the pipe, which ends the loop after the last partial buffer is
  // appended.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int rc = pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// The callback always reports 0, so the result is true exactly when the store's Modify returns 0;
// the bool& argument Modify offers is ignored.
bool EditKey(const std::string& serial, const std::function<void(ukey::store::Key&)>& edit) {
  ukey::store::KeyStore store;
  return store.Modify(serial, [&](ukey::store::Key& k, bool&) -> uint32_t {
    edit(k);
    return 0;
  }) == 0;
}

// The pointer stays empty unless the store fills it, and the tests dereference the result
// directly, so the serial must name a stored key.
std::shared_ptr<const ukey::store::Key> Snapshot(const std::string& serial) {
  std::shared_ptr<const ukey::store::Key> key;
  ukey::store::KeyStore().Snapshot(serial, key);
  return key;
}

// The key's first container, read through the key's own SKF library the way
// any client reads it: the certificates and an SM2 decryption.
class KeyReader {
 public:
  // Functions are resolved only if the library loaded.
  KeyReader() {
    lib_ = platform::library::Load(kLibrary);
    if (lib_) platform::skf::ResolveAvailable(lib_, f_);
  }
  // Handles are closed before the library is freed because the close calls are functions of that
  // library.
  ~KeyReader() {
    Close();
    platform::library::Free(lib_);
  }
  // Each enumeration fills a list of names, and passing the buffer itself opens the first name,
  // since that entry ends at its first NUL. The size given is two less than the zeroed buffer so a
  // double NUL always fits. Any nonzero SKF result returns false, leaving already opened handles
  // to the destructor.
  bool Open() {
    char list[1024] = {};
    ULONG n = sizeof list - 2;
    if (f_.SKF_EnumDev(TRUE, list, &n) || f_.SKF_ConnectDev(list, &dev_)) return false;
    char apps[1024] = {};
    n = sizeof apps - 2;
    if (f_.SKF_EnumApplication(dev_, apps, &n) || f_.SKF_OpenApplication(dev_, apps, &app_))
      return false;
    // Must match the key's user PIN; after set-pin gives the key another PIN, Open fails at this
    // step.
    char pin[] = "774209";
    ULONG retry = 0;
    if (f_.SKF_VerifyPIN(app_, USER_TYPE, pin, &retry)) return false;
    char names[1024] = {};
    n = sizeof names - 2;
    return f_.SKF_EnumContainer(app_, names, &n) == 0 &&
           f_.SKF_OpenContainer(app_, names, &con_) == 0;
  }
  // sign picks the signing certificate, otherwise the encryption one; the 8192-byte buffer is cut
  // to the length the library reports, and any failure gives an empty vector.
  Bytes Certificate(bool sign) {
    Bytes der(8192);
    ULONG n = static_cast<ULONG>(der.size());
    if (f_.SKF_ExportCertificate(con_, sign ? TRUE : FALSE, der.data(), &n)) return {};
    der.resize(n);
    return der;
  }
  // Each coordinate field is 64 bytes with the 32-byte value in its right half, so bytes 32..63 of
  // X then of Y are taken, giving 64 bytes in the same order as a renewal request record.
  Bytes SignPublicXy() {
    ECCPUBLICKEYBLOB blob;
    ULONG n = sizeof blob;
    if (f_.SKF_ExportPublicKey(con_, TRUE, reinterpret_cast<BYTE*>(&blob), &n)) return {};
    Bytes xy(blob.XCoordinate + 32, blob.XCoordinate + 64);
    xy.insert(xy.end(), blob.YCoordinate + 32, blob.YCoordinate + 64);
    return xy;
  }
  // OpenSSL's DER SM2 ciphertext (x, y, hash, cipher) decrypted with the
  // encryption key.
  bool Decrypt(const Bytes& der, Bytes& plain) {
    const unsigned char* p = der.data();
    ASN1_SEQUENCE_ANY* seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size()));
    if (!seq || sk_ASN1_TYPE_num(seq) != 4) return false;
    // The buffer is zeroed, so the left halves of the coordinate fields stay zero, and the 1024
    // extra bytes give room past the struct for the cipher bytes.
    Bytes blob(sizeof(ECCCIPHERBLOB) + 1024);
    auto* c = reinterpret_cast<ECCCIPHERBLOB*>(blob.data());
    // Elements 0 and 1 are the point's x and y INTEGERs; each is written big-endian into the right
    // 32 bytes of its field, left-padded with zeros, so an x of 31 significant bytes still fills
    // all 32.
    for (int i = 0; i < 2; ++i) {
      BIGNUM* bn = ASN1_INTEGER_to_BN(sk_ASN1_TYPE_value(seq, i)->value.integer, nullptr);
      BN_bn2binpad(bn, (i ? c->YCoordinate : c->XCoordinate) + 32, 32);
      BN_free(bn);
    }
    // Element 2 holds the 32-byte hash and element 3 the ciphertext, whose length becomes
    // CipherLen.
    ASN1_OCTET_STRING* hash = sk_ASN1_TYPE_value(seq, 2)->value.octet_string;
    ASN1_OCTET_STRING* text = sk_ASN1_TYPE_value(seq, 3)->value.octet_string;
    std::memcpy(c->HASH, hash->data, 32);
    c->CipherLen = static_cast<ULONG>(text->length);
    std::memcpy(c->Cipher, text->data, static_cast<size_t>(text->length));
    // The sequence is freed only after its hash and ciphertext have been copied into the blob.
    sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
    // The output is reset to 1024 zero bytes for each call and cut afterwards to the length the
    // key reports.
    plain.assign(1024, 0);
    ULONG n = static_cast<ULONG>(plain.size());
    if (f_.SKF_ECCDecrypt(con_, FALSE, c, plain.data(), &n)) return false;
    plain.resize(n);
    return true;
  }

 private:
  // Closes in reverse order of opening, only the handles that were opened, then resets all three
  // so a second Close does nothing.
  void Close() {
    if (con_) f_.SKF_CloseContainer(con_);
    if (app_) f_.SKF_CloseApplication(app_);
    if (dev_) f_.SKF_DisConnectDev(dev_);
    con_ = nullptr, app_ = nullptr, dev_ = nullptr;
  }
  void* lib_ = nullptr;
  platform::skf::Functions f_;
  DEVHANDLE dev_ = nullptr;
  HAPPLICATION app_ = nullptr;
  HCONTAINER con_ = nullptr;
};

// What the authority answers a request with: the signing certificate for the
// request's key, an encryption pair and its certificate, as installation
// information of kind 4 or 5.
struct Issued {
  // PEM of the signing certificate, compared later with what the key exports.
  std::string signPem;
  // DER of the encryption certificate; its Base64 is always the first part of lraInfo.
  Bytes encDer;
  // Base64 parts joined by '|': certificate and pair for kind 5, with a third part added for kind
  // 4.
  std::string lraInfo;
  // The key pair blob: enveloped to the signing key for kind 4, plain for kind 5.
  Bytes blob;
};

class EnrollSkf : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(softukey::InstallLibraries());
    serial_ = softukey::MakeKey(2603);
    ASSERT_FALSE(serial_.empty());
    // Selects the key type the installers check; KeyTypesAndOperationsWithoutAnInstallation
    // switches it away and back.
    SelectKeyType(2603, 1);
    std::string error;
    ca_ = ca::SimCa::Open(ca::SimCa::DefaultFolder(), error);
    ASSERT_TRUE(ca_) << error;
  }
  // Each case has its key to itself: the SKF sequences take the first key
  // plugged in.
  void TearDown() override {
    // Injected faults are cleared so none outlives the case, then the key is pulled so the next
    // case's fresh key is the one found first.
    softukey::Run("clear-faults");
    softukey::Run("pull " + serial_);
  }

  // Certifies the request's own SM2 public key as the signing certificate, then generates a fresh
  // SM2 pair and certifies it for encryption with the same subject and issuer, then packs that
  // pair for the kind; any kind other than 4 takes the plain path. A request without a readable
  // key gives an empty Issued and a failed expectation.
  Issued Issue(const std::string& request, int kind) {
    Issued out;
    Bytes record = Unb64(request);
    ca::crypto_pkey_ptr signKey = ca::Sm2PublicKeyFromRequest(record);
    EXPECT_TRUE(signKey);
    if (!signKey) return out;
    std::string error;
    ca::IssueRequest req;
    req.publicKey = signKey.get();
    req.subject = "C=CN,O=机构,CN=张三";
    req.issuer = ca::Issuer::kAuthority;
    out.signPem = Pem(ca_->Issue(req, error));
    simcrypto::PKey encKey = simcrypto::Sm2Generate();
    req.publicKey = encKey.get();
    // req is reused, so only the key and the use change between the two certificates.
    req.use = ca::CertUse::kEnc;
    out.encDer = ca_->Issue(req, error);
    if (kind == 4) {
      // The third part is the blob from byte 208 on; for the 388-byte blob that is 180 bytes.
      out.blob = ca::MakeEnvelopedKeyPair(signKey.get(), encKey.get(), error);
      out.lraInfo = B64(out.encDer) + "|" + B64(out.blob) + "|" +
                    B64(Bytes(out.blob.begin() + 208, out.blob.end()));
    } else {
      out.blob = ca::MakePlainKeyPair(encKey.get(), error);
      out.lraInfo = B64(out.encDer) + "|" + B64(out.blob);
    }
    // Both issues and the packing share one error string, so a failure in any of them shows here.
    EXPECT_TRUE(error.empty()) << error;
    return out;
  }

  std::string serial_;
  std::unique_ptr<ca::SimCa> ca_;
  // Carries the error text, the request hex, the message box hook and the control pointer between
  // the assistant's calls and the assertions.
  MainWindowKeys window_;
};

// Data encrypted by OpenSSL to the key's encryption certificate decrypts on
// the key; the signing certificate holds the key pair the request was made
// with.
void ExpectUsable(const std::string& request, const Issued& issued) {
  KeyReader reader;
  ASSERT_TRUE(reader.Open());
  Bytes sign = reader.Certificate(true), enc = reader.Certificate(false);
  EXPECT_EQ(Pem(sign), issued.signPem);
  EXPECT_EQ(enc, issued.encDer);
  Bytes record = Unb64(request);
  // The record is a 4-byte prefix then 64-byte X and Y fields with each value in the right half,
  // so bytes 36..67 and 100..131 give the 64-byte X and Y of a 132-byte record.
  Bytes xy(record.begin() + 36, record.begin() + 68);
  xy.insert(xy.end(), record.begin() + 100, record.end());
  EXPECT_EQ(reader.SignPublicXy(), xy);

  std::string dir = testenv::TempDir();
  testenv::WriteFile(dir + "/enc.pem", Pem(enc));
  testenv::WriteFile(dir + "/plain.txt", "机密数据 for the holder");
  int status = 0;
  // -certin makes OpenSSL take the public key from the certificate; the DER ciphertext it writes
  // is what Decrypt parses.
  std::string out = Openssl("pkeyutl -encrypt -certin -inkey " + dir + "/enc.pem -in " + dir +
                                "/plain.txt -out " + dir + "/cipher.der",
                            &status);
  ASSERT_EQ(status, 0) << out;
  std::string cipher = testenv::ReadFile(dir + "/cipher.der");
  Bytes plain;
  // The file is read as a string and copied into bytes one for one.
  ASSERT_TRUE(reader.Decrypt(Bytes(cipher.begin(), cipher.end()), plain));
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "机密数据 for the holder");
}

TEST_F(EnrollSkf, NewKeyRequestAndKmEnvelopedPairInstalledAndUsable) {
  std::string request = GenerateSm2Request(window_, kLibrary);
  ASSERT_FALSE(request.empty()) << window_.errorText;
  Bytes record = Unb64(request);
  // 132 bytes: the 4-byte prefix and two 64-byte coordinate fields.
  ASSERT_EQ(record.size(), 132u);
  EXPECT_EQ(Bytes(record.begin(), record.begin() + 4), (Bytes{0x00, 0x01, 0x00, 0x00}));
  // The same record in hex, two characters a byte: 2 × 132 = 264.
  EXPECT_EQ(window_.requestHex.size(), 264u);
  // Making the request leaves exactly one application holding exactly one container, under these
  // names.
  auto key = Snapshot(serial_);
  ASSERT_EQ(key->apps.size(), 1u);
  EXPECT_EQ(key->apps[0].name, "ZERE_ECC_APP");
  ASSERT_EQ(key->apps[0].containers.size(), 1u);
  EXPECT_EQ(key->apps[0].containers[0].name, "ZERE_ECC");

  Issued issued = Issue(request, 4);
  // Three parts make kind 4.
  ASSERT_EQ(LraInfoKind(issued.lraInfo), 4);
  ASSERT_EQ(InstallCertLraInfoNoPwd(window_, issued.signPem, "", issued.lraInfo, 4), 0)
      << window_.errorText;
  ExpectUsable(request, issued);
  // The log must hold the success lines of both the KM key import and the request.
  auto log = testlog::LogLines();
  EXPECT_NE(std::find(log.begin(), log.end(), "[Success]:导入KM密钥-success , 返回值: 0..."),
            log.end());
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "[Success]:------------makereq success------------ , 返回值: 0..."),
            log.end());
}

TEST_F(EnrollSkf, PlainPairProtectedByTheAssistantInstalledAndUsable) {
  std::string request = GenerateSm2Request(window_, kLibrary);
  ASSERT_FALSE(request.empty()) << window_.errorText;
  Issued issued = Issue(request, 5);
  ASSERT_EQ(LraInfoKind(issued.lraInfo), 5);
  ASSERT_EQ(InstallCertLraInfoNoPwd(window_, issued.signPem, "", issued.lraInfo, 5), 0)
      << window_.errorText;
  ExpectUsable(request, issued);
  // The transport key is the one the key management centre uses.
  auto key = PlainKeyTransportKey();
  EXPECT_EQ(Bytes(key.begin(), key.end()), ca::PlainKeyTransportKey());
}

TEST_F(EnrollSkf, RenewalRequestReplacesTheSigningPairOfTheFirstContainer) {
  std::string request = UpdateReqInfo(window_, kLibrary);
  ASSERT_FALSE(request.empty()) << window_.errorText;
  Bytes record = Unb64(request);
  // A renewal record is only X and Y, 64 bytes, compared directly with the signing key the
  // container now exports.
  ASSERT_EQ(record.size(), 64u);
  KeyReader reader;
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(reader.SignPublicXy(), record);
}

TEST_F(EnrollSkf, RenewalWithAHoldersOwnPinLeavesTheKeyAsItWas) {
  // With another user PIN on the key, renewal stops at PIN verification and the signing public key
  // must not change.
  ASSERT_EQ(softukey::Run("set-pin " + serial_ + " --user 13572468"), 0);
  auto before = Snapshot(serial_);
  EXPECT_EQ(UpdateReqInfo(window_, kLibrary), "");
  EXPECT_EQ(window_.errorText, "验证口令失败!");
  EXPECT_EQ(Snapshot(serial_)->apps[0].containers[0].sign.pub,
            before->apps[0].containers[0].sign.pub);
}

TEST_F(EnrollSkf, NewKeyRequestOnAKeyWithoutApplicationCreatesOne) {
  // Clearing apps leaves the key without any application.
  ASSERT_TRUE(EditKey(serial_, [](ukey::store::Key& k) { k.apps.clear(); }));
  // Only lines logged after this count are searched, so earlier lines in the shared log cannot
  // match.
  size_t before = testlog::LogLines().size();
  ASSERT_FALSE(GenerateSm2Request(window_, kLibrary).empty()) << window_.errorText;
  auto log = testlog::LogLines();
  // With no application present, no delete is attempted and the request creates the application
  // instead.
  EXPECT_EQ(std::count_if(log.begin() + static_cast<long>(before), log.end(),
                          [](const std::string& l) {
                            return l.find("SKF_DeleteApplication") != std::string::npos;
                          }),
            0);
  EXPECT_EQ(Snapshot(serial_)->apps.at(0).name, "ZERE_ECC_APP");
}

// Every step of the new key's request failing in turn: its words, and the
// message box of the two application steps.
struct StepFault {
  // The SKF function made to fail.
  const char* function;
  // The errorText expected afterwards.
  const char* words;
  // The one message box text expected, or nullptr when no box may appear.
  const char* box;
  const char* log;  // the step's own error line beside the call's, if it has one
};

// The call's error line and the step's own, with the injected code.
void ExpectErrorLines(size_t from, const char* function, const char* log) {
  // 167772187 is 0x0A00001B in decimal, the code the fault command injects. A null function or log
  // skips that line, and only lines from index from on are searched.
  auto lines = testlog::LogLines();
  std::vector<std::string> since(lines.begin() + static_cast<long>(from), lines.end());
  for (const char* what : {function, log}) {
    if (!what) continue;
    std::string line = std::string("[Error]: ") + what + " , 错误返回值: 167772187...";
    EXPECT_NE(std::find(since.begin(), since.end(), line), since.end()) << line;
  }
}

class Sm2RequestFaults : public EnrollSkf, public ::testing::WithParamInterface<StepFault> {};

TEST_P(Sm2RequestFaults, LeaveTheStepsWords) {
  const StepFault& c = GetParam();
  std::vector<std::string> boxes;
  // Records every message box text and answers 1, so the flow goes on without a user.
  window_.messageBox = [&](const std::string& text, const std::string&, unsigned) {
    boxes.push_back(text);
    return 1;
  };
  // Set before the request is made; TearDown clears it.
  ASSERT_EQ(softukey::Run(std::string("fault ") + c.function + " 0x0A00001B --always"), 0);
  size_t from = testlog::LogLines().size();
  EXPECT_EQ(GenerateSm2Request(window_, kLibrary), "");
  EXPECT_EQ(window_.errorText, c.words);
  // For SKF_EnumDev only the step's own line is expected, not the call's.
  ExpectErrorLines(from, std::string(c.function) == "SKF_EnumDev" ? nullptr : c.function, c.log);
  EXPECT_EQ(boxes, c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
}

// SKF_GenRandom and SKF_DevAuth leave the same words as SKF_OpenContainer; creating and opening
// the application are the only steps with a message box.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, Sm2RequestFaults,
    ::testing::Values(
        StepFault{"SKF_EnumDev", "产生国密证书请求，接口调用失败", nullptr,
                  "SKF_EnumDev: 枚举设备失败"},
        StepFault{"SKF_ConnectDev", "连接设备失败!", nullptr, nullptr},
        StepFault{"SKF_EnumApplication", "枚举应用失败!", nullptr, nullptr},
        StepFault{"SKF_GenRandom", "打开容器失败!", nullptr, "SKF_GenRandom:验证密码失败"},
        StepFault{"SKF_SetSymmKey", "设置加密失败!", nullptr, "SKF_SetSymmKey:设置加密失败"},
        StepFault{"SKF_EncryptInit", "加密初始化失败!", nullptr, "SKF_EncryptInit:加密初始化失败"},
        StepFault{"SKF_Encrypt", "加密失败!", nullptr, "SKF_Encrypt:加密失败"},
        StepFault{"SKF_DevAuth", "打开容器失败!", nullptr, "SKF_DevAuth:设备认证失败"},
        StepFault{"SKF_DeleteApplication", "删除应用失败!", nullptr, nullptr},
        StepFault{"SKF_CreateApplication", "创建应用失败CreateApplication!", "创建应用失败",
                  nullptr},
        StepFault{"SKF_OpenApplication", "打开应用失败!", "打开应用ZERE_ECC_APP失败", nullptr},
        StepFault{"SKF_VerifyPIN", "验证口令失败!", nullptr, nullptr},
        StepFault{"SKF_CreateContainer", "创建容器失败!", nullptr, nullptr},
        StepFault{"SKF_OpenContainer", "打开容器失败!", nullptr, nullptr},
        StepFault{"SKF_GenECCKeyPair", "生成Ecc公钥失败!", nullptr, nullptr},
        StepFault{"SKF_CloseContainer", "关闭容器失败!", nullptr, nullptr},
        StepFault{"SKF_CloseApplication", "关闭应用失败!", nullptr, nullptr},
        StepFault{"SKF_DisConnectDev", "断开连接失败!", nullptr, nullptr}));

// Installation steps failing in turn, for both kinds (nullptr: the kind has
// no such step).
struct InstallFault {
  const char* function;
  // errorText expected for kind 4, or nullptr when kind 4 has no such step.
  const char* km;
  // errorText expected for kind 5, or nullptr likewise.
  const char* plain;
  const char* log;  // the step's own error line (the same in both kinds where both have it)
};

class InstallFaults : public EnrollSkf, public ::testing::WithParamInterface<InstallFault> {};

TEST_P(InstallFaults, LeaveTheStepsWords) {
  const InstallFault& c = GetParam();
  std::string request = GenerateSm2Request(window_, kLibrary);
  ASSERT_FALSE(request.empty());
  // Each kind gets a freshly issued pair; a kind whose words are null is skipped.
  for (int kind : {4, 5}) {
    const char* words = kind == 4 ? c.km : c.plain;
    if (!words) continue;
    Issued issued = Issue(request, kind);
    // The fault is set after issuing and cleared at the end of each kind, so the next kind starts
    // without it.
    ASSERT_EQ(softukey::Run(std::string("fault ") + c.function + " 0x0A00001B --always"), 0);
    // Cleared so text left by the request cannot satisfy the check.
    window_.errorText.clear();
    size_t from = testlog::LogLines().size();
    // The installer returns the injected code itself.
    EXPECT_EQ(InstallCertLraInfoNoPwd(window_, issued.signPem, "", issued.lraInfo, kind),
              0x0A00001B)
        << kind;
    EXPECT_EQ(window_.errorText, words) << kind;
    ExpectErrorLines(from, c.function, c.log);
    ASSERT_EQ(softukey::Run("clear-faults"), 0);
  }
}

// The five steps with null KM words, from exporting the signing public key to encrypting the
// private key, occur only in kind 5.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, InstallFaults,
    ::testing::Values(
        InstallFault{"SKF_ConnectDev", "连接设备失败!", "连接设备失败!", nullptr},
        InstallFault{"SKF_EnumApplication", "枚举应用失败!", "枚举应用失败!", nullptr},
        InstallFault{"SKF_OpenApplication", "打开应用失败!", "打开应用失败!", nullptr},
        InstallFault{"SKF_EnumContainer", "枚举文件失败!", "枚举容器失败!", nullptr},
        InstallFault{"SKF_VerifyPIN", "打开容器失败!", "打开容器失败!", nullptr},
        InstallFault{"SKF_OpenContainer", "打开容器失败!", "打开容器失败!", nullptr},
        InstallFault{"SKF_ImportCertificate", "导入签名证书失败!", "导入签名证书失败!",
                     "SKF_ImportCertificate:导入签名证书"},
        InstallFault{"SKF_ExportPublicKey", nullptr, "导出签名公钥失败!",
                     "SKF_ExportPublicKey:导出签名公钥"},
        InstallFault{"SKF_ExtECCEncrypt", nullptr, "外来签名公钥加密失败!",
                     "SKF_ExtECCEncrypt:外来签名公钥加密"},
        InstallFault{"SKF_SetSymmKey", nullptr, "设置明文对称密钥!",
                     "SKF_SetSymmKey:设置明文对称密钥"},
        InstallFault{"SKF_EncryptInit", nullptr, "加密初始化失败!",
                     "SKF_EncryptInit:加密初始化zere"},
        InstallFault{"SKF_Encrypt", nullptr, "加密私钥失败", nullptr},
        InstallFault{"SKF_ImportECCKeyPair", "导入加密密钥对失败", "导入加密密钥对失败", nullptr}));

// Bad enveloped key pairs: refused before any key pair is written, the
// signing certificate already in place.
TEST_F(EnrollSkf, EnvelopedPairsOfTheWrongShapeAreRefused) {
  std::string request = GenerateSm2Request(window_, kLibrary);
  ASSERT_FALSE(request.empty());
  Issued issued = Issue(request, 4);
  // Each case rewrites the issued blob into the second part, with the result and errorText
  // expected.
  struct Case {
    const char* name;
    std::function<std::string(Bytes)> blob;
    int result;
    const char* words;
  } cases[] = {
      {"387 bytes",
       [](Bytes b) {
         // One byte short of the 388 accepted.
         b.pop_back();
         return B64(b);
       },
       -1, "密钥对密文数据长度!"},
      {"389 bytes",
       [](Bytes b) {
         b.push_back(0);
         return B64(b);
       },
       -1, "密钥对密文数据长度!"},
      {"version 2",
       [](Bytes b) {
         // The first byte is the version the installer checks.
         b[0] = 2;
         return B64(b);
       },
       -1, "版本号有问题!"},
      {"Base64 with spaces",
       [](Bytes b) {
         std::string t = B64(b);
         // A space in the Base64 fails with -1 and sets errorText to empty.
         t.insert(8, " ");
         return t;
       },
       -1, ""},
      {"SM4 identifier kept",
       [](Bytes b) {
         // Bytes 4 and 5 are rewritten; this pair and the next both still install with result 0.
         b[4] = 0x01, b[5] = 0x04;
         return B64(b);
       },
       0, ""},
      {"SM1 identifier",
       [](Bytes b) {
         b[4] = 0x01, b[5] = 0x01;
         return B64(b);
       },
       0, ""},
  };
  for (const Case& c : cases) {
    auto before = Snapshot(serial_);
    // The third part is 'x' in every case, yet valid pairs install, so that part need not decode.
    std::string info = B64(issued.encDer) + "|" + c.blob(issued.blob) + "|x";
    // Preset so a success can be seen to leave errorText untouched.
    window_.errorText = "stale";
    EXPECT_EQ(InstallCertLraInfoNoPwd(window_, issued.signPem, "", info, 4), c.result) << c.name;
    EXPECT_EQ(window_.errorText, c.result ? c.words : "stale") << c.name;
    auto after = Snapshot(serial_);
    // On refusal the encryption public key is unchanged while the signing certificate is already
    // installed; on success the key is fully usable.
    if (c.result) {
      EXPECT_EQ(after->apps[0].containers[0].enc.pub, before->apps[0].containers[0].enc.pub)
          << c.name;
      EXPECT_EQ(Pem(after->apps[0].containers[0].signCert), issued.signPem) << c.name;
    } else {
      ExpectUsable(request, issued);
    }
  }
}

TEST_F(EnrollSkf, InstallationInformationOfOneToSixParts) {
  struct Case {
    std::string info;
    int kind;
  } cases[] = {{"", -1}, {"a", -1}, {"a|b", 5}, {"a|b|c", 4}, {"a|b|c|d|e|f", 4}, {"|", 5}};
  for (const Case& c : cases) EXPECT_EQ(LraInfoKind(c.info), c.kind) << c.info;

  // One part: no key pair, nothing decodes and the key keeps its pairs.
  std::string request = GenerateSm2Request(window_, kLibrary);
  Issued issued = Issue(request, 4);
  auto before = Snapshot(serial_);
  // The certificate's Base64 is passed as the third argument and as one-part information; the
  // installation fails with -1.
  EXPECT_EQ(
      InstallCertLraInfoNoPwd(window_, issued.signPem, B64(issued.encDer), B64(issued.encDer), 4),
      -1);
  EXPECT_EQ(Snapshot(serial_)->apps[0].containers[0].enc.pub,
            before->apps[0].containers[0].enc.pub);
  // Six parts: the first two are the certificate and the pair.
  std::string six = issued.lraInfo + "|d|e|f";
  // Six parts give kind 4, and the extra parts do not stop the installation.
  EXPECT_EQ(InstallCertLraInfoNoPwd(window_, issued.signPem, "", six, LraInfoKind(six)), 0)
      << window_.errorText;
  ExpectUsable(request, issued);
}

TEST_F(EnrollSkf, KeyTypesAndOperationsWithoutAnInstallation) {
  std::string request = GenerateSm2Request(window_, kLibrary);
  Issued issued = Issue(request, 4);
  auto before = Snapshot(serial_);
  // Another key type makes the installer return -5001; with the type restored, kind 7 gives -5002.
  SelectKeyType(2804, 1);
  EXPECT_EQ(InstallCertLraInfoNoPwd(window_, issued.signPem, "", issued.lraInfo, 4), -5001);
  EXPECT_EQ(window_.errorText, "无效的UKEY类型");
  SelectKeyType(2603, 1);
  EXPECT_EQ(InstallCertLraInfoNoPwd(window_, issued.signPem, "", issued.lraInfo, 7), -5002);
  EXPECT_EQ(window_.errorText, "无效的操作类型");
  // Neither refusal changed the signing certificate or the encryption key.
  auto after = Snapshot(serial_);
  EXPECT_EQ(after->apps[0].containers[0].signCert, before->apps[0].containers[0].signCert);
  EXPECT_EQ(after->apps[0].containers[0].enc.pub, before->apps[0].containers[0].enc.pub);
}

TEST_F(EnrollSkf, AKeyPulledBeforeTheInstallation) {
  std::string request = GenerateSm2Request(window_, kLibrary);
  Issued issued = Issue(request, 4);
  // With the key pulled, the installation fails and sets errorText; once plugged back, the same
  // information installs.
  ASSERT_EQ(softukey::Run("pull " + serial_), 0);
  EXPECT_NE(InstallCertLraInfoNoPwd(window_, issued.signPem, "", issued.lraInfo, 4), 0);
  EXPECT_FALSE(window_.errorText.empty());
  ASSERT_EQ(softukey::Run("plug " + serial_), 0);
  EXPECT_EQ(InstallCertLraInfoNoPwd(window_, issued.signPem, "", issued.lraInfo, 4), 0)
      << window_.errorText;
  ExpectUsable(request, issued);
}

// Keys reached through the SKF control: the control's request, and the
// signing certificate, the KM enveloped pair and the encryption certificate
// written through it by InstallCertLraInfo.
TEST_F(EnrollSkf, Sm2KeyThroughTheSkfControl) {
  // The control comes from a component library loaded at run time and is created by its class id;
  // window_.skfControl routes the control calls through it.
  ASSERT_TRUE(platform::dispatch::LoadComponentLibrary(testenv::LibDir() + "/ZereSkfDev.so"));
  auto control = platform::dispatch::CreateInstance(skfcontrol::kClassId);
  ASSERT_TRUE(control);
  window_.skfControl = control.get();
  std::string media;
  int count = 0;
  // Enumeration fills media with the names of the keys found; the soft key must appear under its
  // medium name.
  ASSERT_TRUE(EnumerateControlKeys(*control, media, count));
  ASSERT_NE(media.find("国密IC卡"), std::string::npos);

  std::string request = RequestSm2ByControl(window_, media);
  ASSERT_EQ(Unb64(request).size(), 132u);
  // A medium the control does not know gives an empty request.
  EXPECT_EQ(RequestSm2ByControl(window_, "no such key"), "");

  Issued issued = Issue(request, 4);
  ASSERT_EQ(InstallCertLraInfo(window_, kInstallSm2, media, "", issued.signPem, issued.lraInfo), 0);
  ExpectUsable(request, issued);

  // A signing certificate the control refuses: its code, nothing else tried.
  EXPECT_NE(
      InstallCertLraInfo(window_, kInstallSm2, media, "", "not a certificate", issued.lraInfo), 0);
  // No media at all, and a control that is not there.
  EXPECT_EQ(InstallCertLraInfo(window_, kInstallSm2, "", "", issued.signPem, issued.lraInfo),
            kInstallNotSm2Media);
  // Without a control, the request comes back empty.
  window_.skfControl = nullptr;
  EXPECT_EQ(RequestSm2ByControl(window_, media), "");
}

}  // namespace
