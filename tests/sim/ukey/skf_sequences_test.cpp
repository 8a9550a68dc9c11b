// The SKF call sequences the suite makes, run against the soft UKey's
// library loaded by its vendor file name.
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <functional>

#include "sim/ca/sim_ca.h"
#include "sim/crypto/gm_crypto.h"
#include "tests/sim/ukey/skf_api.h"

namespace {

using simcrypto::Bytes;
using namespace ukeytest;

// Its characters are the symmetric key NewKeyRequest uses to answer the device's authentication
// challenge.
constexpr char kAuthKey[] = "5096324870159632";

// Per-test state: the loaded entry points, the serial of the key made for this test, and the
// handles OpenFirst filled in. Sequences that recreate the application or container store the new
// handles back here, so Close later sees the current ones.
struct SkfFixture {
  SkfApi api;
  std::string serial;
  OpenedKey key;
};

// The first call passes a null buffer and only asks for the length. The second call fills an
// 8192-byte buffer, must report that same length, and the buffer is then cut to it.
Bytes ExportCert(SkfFixture& f, BOOL sign) {
  ULONG len = 0;
  EXPECT_EQ(f.api.SKF_ExportCertificate(f.key.con, sign, nullptr, &len), SAR_OK);
  Bytes der(8192);
  ULONG n = static_cast<ULONG>(der.size());
  EXPECT_EQ(f.api.SKF_ExportCertificate(f.key.con, sign, der.data(), &n), SAR_OK);
  EXPECT_EQ(n, len);
  der.resize(n);
  return der;
}

// The reported size must be 132 bytes: a 4-byte BitLen plus the 64-byte X and Y fields.
ECCPUBLICKEYBLOB ExportPub(SkfFixture& f, BOOL sign) {
  ECCPUBLICKEYBLOB blob{};
  ULONG len = sizeof blob;
  EXPECT_EQ(f.api.SKF_ExportPublicKey(f.key.con, sign, reinterpret_cast<BYTE*>(&blob), &len), SAR_OK);
  EXPECT_EQ(len, 132u);
  return blob;
}

// The public key of a DER certificate as 32-byte X and Y.
void CertXY(const Bytes& der, Bytes& x, Bytes& y) {
  // An ASSERT inside a void helper returns only from the helper. The caller then carries on with
  // empty x and y, and its later EXPECTs fail.
  const unsigned char* p = der.data();
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(cert, nullptr);
  ASSERT_TRUE(simcrypto::Sm2Public(X509_get0_pubkey(cert), x, y));
  X509_free(cert);
}

int KeyUsage(const Bytes& der) {
  const unsigned char* p = der.data();
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  // Only the low byte of the key-usage bits is kept, so decipherOnly (0x8000) never changes the
  // result. -1 marks DER that does not parse, and X509_free accepts the null cert.
  int ku = cert ? static_cast<int>(X509_get_key_usage(cert) & 0xff) : -1;
  X509_free(cert);
  return ku;
}

// The 64-byte coordinate fields hold the 256-bit value right-aligned, so bytes 32..63 are the
// coordinate itself.
Bytes X(const ECCPUBLICKEYBLOB& b) {
  return Bytes(b.XCoordinate + 32, b.XCoordinate + 64);
}
Bytes Y(const ECCPUBLICKEYBLOB& b) {
  return Bytes(b.YCoordinate + 32, b.YCoordinate + 64);
}

void ReadKeyOnArrival(SkfFixture& f) {
  DEVINFO info{};
  ASSERT_EQ(f.api.SKF_GetDevInfo(f.key.dev, &info), SAR_OK);
  EXPECT_EQ(std::string(info.SerialNumber), f.serial);
  EXPECT_STREQ(info.Manufacturer, "HaiTai");
  EXPECT_GT(ULONG{info.TotalSpace}, ULONG{info.FreeSpace});
  Bytes sign = ExportCert(f, TRUE), enc = ExportCert(f, FALSE);
  // In OpenSSL's bits, 192 is 0x80|0x40 (digitalSignature and nonRepudiation) for the signing
  // certificate. 48 is 0x20|0x10 (keyEncipherment and dataEncipherment) for the encryption
  // certificate.
  EXPECT_EQ(KeyUsage(sign), 192);
  EXPECT_EQ(KeyUsage(enc), 48);
  Bytes x, y;
  CertXY(sign, x, y);
  ECCPUBLICKEYBLOB pub = ExportPub(f, TRUE);
  EXPECT_EQ(ULONG{pub.BitLen}, 256u);
  // The signing public key read through SKF must equal the one inside the signing certificate.
  EXPECT_EQ(X(pub), x);
  EXPECT_EQ(Y(pub), y);
  // The lower half of the X field must be zero, which shows the coordinate was placed at the end
  // rather than at the start.
  EXPECT_EQ(Bytes(pub.XCoordinate, pub.XCoordinate + 32), Bytes(32, 0)) << "right-aligned";
}

void PinVerifyChangeUnblock(SkfFixture& f) {
  // Starts at 99 so that a call which leaves retry untouched is caught by the first check.
  ULONG retry = 99;
  char user[] = "774209", next[] = "123456", admin[] = "90417736";
  ASSERT_EQ(f.api.SKF_VerifyPIN(f.key.app, USER_TYPE, user, &retry), SAR_OK);
  EXPECT_EQ(retry, 10u);
  // After the change the old PIN is wrong and costs one try, 10 down to 9. The unblock then sets
  // the user PIN back to its first value. GetPINInfo reports all 10 tries left and a PIN no longer
  // marked default.
  ASSERT_EQ(f.api.SKF_ChangePIN(f.key.app, USER_TYPE, user, next, &retry), SAR_OK);
  EXPECT_EQ(f.api.SKF_VerifyPIN(f.key.app, USER_TYPE, user, &retry), SAR_PIN_INCORRECT);
  EXPECT_EQ(retry, 9u);
  EXPECT_EQ(f.api.SKF_VerifyPIN(f.key.app, USER_TYPE, next, &retry), SAR_OK);
  ASSERT_EQ(f.api.SKF_UnblockPIN(f.key.app, admin, user, &retry), SAR_OK);
  EXPECT_EQ(f.api.SKF_VerifyPIN(f.key.app, USER_TYPE, user, &retry), SAR_OK);
  ULONG max = 0, remain = 0;
  BOOL isDefault = TRUE;
  ASSERT_EQ(f.api.SKF_GetPINInfo(f.key.app, USER_TYPE, &max, &remain, &isDefault), SAR_OK);
  EXPECT_EQ(max, 10u);
  EXPECT_EQ(remain, 10u);
  EXPECT_EQ(isDefault, FALSE);
}

// Device authentication, a fresh application "ZERE_ECC_APP" with container
// "ZERE_ECC", and an SM2 key pair whose public blob becomes the request.
void NewKeyRequest(SkfFixture& f) {
  // Device authentication takes 8 random bytes from the key and zero-pads them to one 16-byte
  // block. That block is encrypted under SSF33 ECB with the authentication key, and the 16-byte
  // result is passed to SKF_DevAuth.
  BYTE random[8];
  ASSERT_EQ(f.api.SKF_GenRandom(f.key.dev, random, 8), SAR_OK);
  HANDLE sym = nullptr;
  ASSERT_EQ(f.api.SKF_SetSymmKey(f.key.dev, reinterpret_cast<BYTE*>(const_cast<char*>(kAuthKey)),
                             SGD_SSF33_ECB, &sym),
            SAR_OK);
  // A zeroed parameter block means no IV and PaddingType 0. One 16-byte block in therefore gives
  // exactly 16 bytes out, as checked below.
  BLOCKCIPHERPARAM param{};
  ASSERT_EQ(f.api.SKF_EncryptInit(sym, param), SAR_OK);
  BYTE block[16] = {};
  std::memcpy(block, random, 8);
  BYTE out[32];
  ULONG outLen = sizeof out;
  ASSERT_EQ(f.api.SKF_Encrypt(sym, block, 16, out, &outLen), SAR_OK);
  ASSERT_EQ(outLen, 16u);
  ASSERT_EQ(f.api.SKF_DevAuth(f.key.dev, out, 16), SAR_OK);
  f.api.SKF_CloseHandle(sym);
  // The container and application handles are closed and cleared before their application is
  // deleted. CreateApplication and CreateContainer fill these fields again.
  f.api.SKF_CloseContainer(f.key.con);
  f.key.con = nullptr;
  f.api.SKF_CloseApplication(f.key.app);
  f.key.app = nullptr;
  char oldApp[] = "ZERE_ECC_APP", pin[] = "774209", name[] = "ZERE_ECC";
  ASSERT_EQ(f.api.SKF_DeleteApplication(f.key.dev, oldApp), SAR_OK);
  // The same PIN serves as both admin and user PIN, each with 10 tries. SECURE_ANYONE_ACCOUNT is
  // the right to create files in the new application.
  ASSERT_EQ(f.api.SKF_CreateApplication(f.key.dev, oldApp, pin, 10, pin, 10, SECURE_ANYONE_ACCOUNT,
                                    &f.key.app),
            SAR_OK);
  ULONG retry = 0;
  ASSERT_EQ(f.api.SKF_VerifyPIN(f.key.app, USER_TYPE, pin, &retry), SAR_OK);
  ASSERT_EQ(f.api.SKF_CreateContainer(f.key.app, name, &f.key.con), SAR_OK);
  ECCPUBLICKEYBLOB blob{};
  ASSERT_EQ(f.api.SKF_GenECCKeyPair(f.key.con, SGD_SM2_1, &blob), SAR_OK);
  const BYTE* raw = reinterpret_cast<const BYTE*>(&blob);
  // The blob starts with BitLen as a little-endian ULONG, so 256 = 0x100 reads as bytes 00 01 00
  // 00.
  EXPECT_EQ(Bytes(raw, raw + 4), (Bytes{0x00, 0x01, 0x00, 0x00}));
  // The new application holds no certificate until one is issued.
  ULONG len = 0;
  EXPECT_EQ(f.api.SKF_ExportCertificate(f.key.con, TRUE, nullptr, &len), SAR_CERTNOTFOUNTERR);
  ULONG type = 0;
  ASSERT_EQ(f.api.SKF_GetContainerType(f.key.con, &type), SAR_OK);
  EXPECT_EQ(type, static_cast<ULONG>(CONTAINER_TYPE_ECC));
}

// A renewal replaces the signing key pair of the existing container; the
// new key signs and the signature checks with the exported blob.
void RenewalRequest(SkfFixture& f) {
  char pin[] = "774209";
  ULONG retry = 0;
  ASSERT_EQ(f.api.SKF_VerifyPIN(f.key.app, USER_TYPE, pin, &retry), SAR_OK);
  ECCPUBLICKEYBLOB before = ExportPub(f, TRUE), blob{};
  ASSERT_EQ(f.api.SKF_GenECCKeyPair(f.key.con, SGD_SM2_1, &blob), SAR_OK);
  // The new pair must have a different X from the old one, and the container must then export the
  // new key.
  EXPECT_NE(X(blob), X(before));
  ECCPUBLICKEYBLOB now = ExportPub(f, TRUE);
  EXPECT_EQ(X(now), X(blob));
  BYTE digest[32];
  // A fixed digest: 0, 7, 14 … 217. One bit of it is flipped afterwards, so the same signature
  // must then fail to verify.
  for (int i = 0; i < 32; ++i) digest[i] = static_cast<BYTE>(i * 7);
  ECCSIGNATUREBLOB sig{};
  ASSERT_EQ(f.api.SKF_ECCSignData(f.key.con, digest, 32, &sig), SAR_OK);
  EXPECT_EQ(f.api.SKF_ECCVerify(f.key.dev, &blob, digest, 32, &sig), SAR_OK);
  digest[0] ^= 1;
  EXPECT_EQ(f.api.SKF_ECCVerify(f.key.dev, &blob, digest, 32, &sig), SAR_FAIL);
}

// The key management centre's enveloped encryption key pair opens with the
// container's signing key; data encrypted for the new encryption key then
// decrypts on the key.
void ImportEnvelopedKeyPair(SkfFixture& f) {
  char pin[] = "774209";
  ULONG retry = 0;
  ASSERT_EQ(f.api.SKF_VerifyPIN(f.key.app, USER_TYPE, pin, &retry), SAR_OK);
  // The signing public key is the envelope's recipient, so only the container's signing private
  // key can open it.
  ECCPUBLICKEYBLOB signPub = ExportPub(f, TRUE);
  simcrypto::PKey signKey = simcrypto::Sm2FromPublic(X(signPub), Y(signPub));
  simcrypto::PKey enc = simcrypto::Sm2Generate();
  std::string error;
  Bytes env = ca::MakeEnvelopedKeyPair(signKey.get(), enc.get(), error);
  // Any length other than 388 means the envelope was not built, and error says why.
  ASSERT_EQ(env.size(), 388u) << error;
  // Copied into a writable buffer because the import takes a non-const blob pointer.
  std::vector<BYTE> buffer(env.begin(), env.end());
  ASSERT_EQ(f.api.SKF_ImportECCKeyPair(f.key.con, reinterpret_cast<PENVELOPEDKEYBLOB>(buffer.data())),
            SAR_OK);
  Bytes ex, ey;
  ASSERT_TRUE(simcrypto::Sm2Public(enc.get(), ex, ey));
  ECCPUBLICKEYBLOB encPub = ExportPub(f, FALSE);
  EXPECT_EQ(X(encPub), ex);
  EXPECT_EQ(Y(encPub), ey);
  const char secret[] = "sealed for the holder";
  // ECCCIPHERBLOB ends in a short Cipher array. The extra sizeof secret bytes give the ciphertext
  // room to run past it.
  std::vector<BYTE> cipher(sizeof(ECCCIPHERBLOB) + sizeof secret);
  auto* blob = reinterpret_cast<ECCCIPHERBLOB*>(cipher.data());
  ASSERT_EQ(
      f.api.SKF_ExtECCEncrypt(f.key.dev, &encPub, reinterpret_cast<BYTE*>(const_cast<char*>(secret)),
                          sizeof secret, blob),
      SAR_OK);
  BYTE plain[64];
  ULONG plainLen = sizeof plain;
  // FALSE selects the encryption pair just imported. The 22 bytes of secret include its closing
  // NUL, and plain's 64 bytes leave room for them.
  ASSERT_EQ(f.api.SKF_ECCDecrypt(f.key.con, FALSE, blob, plain, &plainLen), SAR_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(plain), plainLen),
            std::string(secret, sizeof secret));
}

// The plain key pair path: the host protects a transport key for the
// signing key, encrypts the private key with it and builds the envelope.
void ImportPlainKeyPair(SkfFixture& f) {
  char pin[] = "774209";
  ULONG retry = 0;
  ASSERT_EQ(f.api.SKF_VerifyPIN(f.key.app, USER_TYPE, pin, &retry), SAR_OK);
  ECCPUBLICKEYBLOB signPub = ExportPub(f, TRUE);
  BYTE transport[16];
  // A fixed 16-byte transport key, 0xA0 through 0xAF.
  for (int i = 0; i < 16; ++i) transport[i] = static_cast<BYTE>(0xA0 + i);
  // The 15 extra bytes let the one-byte Cipher array at the end of the envelope hold the 16
  // encrypted transport-key bytes. The zero fill leaves the unused halves of the right-aligned
  // fields at zero.
  std::vector<BYTE> envBuf(sizeof(ENVELOPEDKEYBLOB) + 15, 0);
  auto* env = reinterpret_cast<ENVELOPEDKEYBLOB*>(envBuf.data());
  // The transport key is encrypted to the signing public key, so the device recovers it with its
  // signing private key.
  ASSERT_EQ(f.api.SKF_ExtECCEncrypt(f.key.dev, &signPub, transport, 16, &env->ECCCipherBlob), SAR_OK);
  EXPECT_EQ(ULONG{env->ECCCipherBlob.CipherLen}, 16u);
  HANDLE sym = nullptr;
  ASSERT_EQ(f.api.SKF_SetSymmKey(f.key.dev, transport, SGD_SM1_ECB, &sym), SAR_OK);
  BLOCKCIPHERPARAM param{};
  ASSERT_EQ(f.api.SKF_EncryptInit(sym, param), SAR_OK);
  simcrypto::PKey enc = simcrypto::Sm2Generate();
  Bytes d, ex, ey;
  ASSERT_TRUE(simcrypto::Sm2Private(enc.get(), d));
  ASSERT_TRUE(simcrypto::Sm2Public(enc.get(), ex, ey));
  BYTE encrypted[32];
  ULONG encLen = sizeof encrypted;
  // The 32-byte private value is two 16-byte blocks, so without padding the output is exactly 32
  // bytes.
  ASSERT_EQ(f.api.SKF_Encrypt(sym, d.data(), 32, encrypted, &encLen), SAR_OK);
  ASSERT_EQ(encLen, 32u);
  f.api.SKF_CloseHandle(sym);
  // The envelope is filled by hand. The encrypted private key and both coordinates go into the
  // upper 32 bytes of their 64-byte fields.
  env->Version = 1;
  env->ulSymmAlgID = SGD_SM1_ECB;
  env->ulBits = 256;
  std::memcpy(env->cbEncryptedPriKey + 32, encrypted, 32);
  env->PubKey.BitLen = 256;
  std::memcpy(env->PubKey.XCoordinate + 32, ex.data(), 32);
  std::memcpy(env->PubKey.YCoordinate + 32, ey.data(), 32);
  ASSERT_EQ(f.api.SKF_ImportECCKeyPair(f.key.con, env), SAR_OK);
  // The imported pair now answers as the container's encryption key.
  EXPECT_EQ(X(ExportPub(f, FALSE)), ex);
}

// Seal data lives in files of the application.
void FileReadWrite(SkfFixture& f) {
  char name[] = "seal_1";
  // A 1000-byte file, readable by anyone but writable only after user login. The first write,
  // refused before VerifyPIN, checks this.
  ASSERT_EQ(f.api.SKF_CreateFile(f.key.app, name, 1000, SECURE_ANYONE_ACCOUNT, SECURE_USER_ACCOUNT),
            SAR_OK);
  BYTE data[] = "stamp image";
  EXPECT_EQ(f.api.SKF_WriteFile(f.key.app, name, 10, data, sizeof data), SAR_USER_NOT_LOGGED_IN);
  char pin[] = "774209";
  ULONG retry = 0;
  ASSERT_EQ(f.api.SKF_VerifyPIN(f.key.app, USER_TYPE, pin, &retry), SAR_OK);
  // Writes the 12 bytes of "stamp image", including its NUL, at offset 10.
  ASSERT_EQ(f.api.SKF_WriteFile(f.key.app, name, 10, data, sizeof data), SAR_OK);
  std::vector<BYTE> back(1000);
  ULONG len = static_cast<ULONG>(back.size());
  ASSERT_EQ(f.api.SKF_ReadFile(f.key.app, name, 0, 1000, back.data(), &len), SAR_OK);
  // Reading the whole file returns all 1000 bytes. Byte 9, just before the write, must still be
  // zero.
  ASSERT_EQ(len, 1000u);
  EXPECT_EQ(std::memcmp(back.data() + 10, data, sizeof data), 0);
  EXPECT_EQ(back[9], 0);
  FILEATTRIBUTE attr{};
  ASSERT_EQ(f.api.SKF_GetFileInfo(f.key.app, name, &attr), SAR_OK);
  EXPECT_EQ(ULONG{attr.FileSize}, 1000u);
  EXPECT_EQ(ULONG{attr.WriteRights}, static_cast<ULONG>(SECURE_USER_ACCOUNT));
  char list[256];
  ULONG size = sizeof list;
  ASSERT_EQ(f.api.SKF_EnumFiles(f.key.app, list, &size), SAR_OK);
  EXPECT_EQ(SplitNames(list, size), std::vector<std::string>{"seal_1"});
  // Offset 995 plus 12 bytes would end at 1007, past the 1000-byte size, so the write is refused.
  EXPECT_EQ(f.api.SKF_WriteFile(f.key.app, name, 995, data, sizeof data), SAR_INDATALENERR);
  ASSERT_EQ(f.api.SKF_DeleteFile(f.key.app, name), SAR_OK);
  EXPECT_EQ(f.api.SKF_ReadFile(f.key.app, name, 0, 10, back.data(), &len), SAR_FILE_NOT_EXIST);
}

// A signature over Z and the message made through the key checks with
// OpenSSL's own SM2 verification of the message.
void SignatureOthersVerify(SkfFixture& f) {
  char pin[] = "774209";
  ULONG retry = 0;
  ASSERT_EQ(f.api.SKF_VerifyPIN(f.key.app, USER_TYPE, pin, &retry), SAR_OK);
  ECCPUBLICKEYBLOB pub = ExportPub(f, TRUE);
  HANDLE hash = nullptr;
  // With the public key given and no ID, e is SM3 over Z and the message, where Z is built with
  // the default ID. The OpenSSL check below must use that same ID, 1234567812345678, or its Z
  // differs and verification fails.
  ASSERT_EQ(f.api.SKF_DigestInit(f.key.dev, SGD_SM3, &pub, nullptr, 0, &hash), SAR_OK);
  const char msg[] = "page data to sign";
  BYTE e[32];
  ULONG eLen = sizeof e;
  ASSERT_EQ(
      f.api.SKF_Digest(hash, reinterpret_cast<BYTE*>(const_cast<char*>(msg)), sizeof msg - 1, e, &eLen),
      SAR_OK);
  f.api.SKF_CloseHandle(hash);
  ECCSIGNATUREBLOB sig{};
  ASSERT_EQ(f.api.SKF_ECCSignData(f.key.con, e, 32, &sig), SAR_OK);
  ECDSA_SIG* s = ECDSA_SIG_new();
  // r and s sit right-aligned in 64-byte fields. Their low 32 bytes are turned into a DER
  // ECDSA_SIG, the form EVP_DigestVerify takes.
  ECDSA_SIG_set0(s, BN_bin2bn(sig.r + 32, 32, nullptr), BN_bin2bn(sig.s + 32, 32, nullptr));
  unsigned char* der = nullptr;
  int derLen = i2d_ECDSA_SIG(s, &der);
  ECDSA_SIG_free(s);
  Bytes certDer = ExportCert(f, TRUE);
  const unsigned char* p = certDer.data();
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(certDer.size()));
  ASSERT_NE(cert, nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  // The verifying key comes from the signing certificate, not the blob, so the certificate and the
  // container's signing pair must agree.
  ASSERT_EQ(EVP_DigestVerifyInit(ctx, &pctx, EVP_sm3(), nullptr, X509_get0_pubkey(cert)), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16), 1);
  // The message length leaves out the closing NUL, just as the digest above did.
  EXPECT_EQ(EVP_DigestVerify(ctx, der, static_cast<size_t>(derLen),
                             reinterpret_cast<const unsigned char*>(msg), sizeof msg - 1),
            1);
  EVP_MD_CTX_free(ctx);
  X509_free(cert);
  OPENSSL_free(der);
}

// One named call sequence; the name becomes the instantiated test's name.
struct Sequence {
  const char* name;
  void (*run)(SkfFixture&);
};

const Sequence kSequences[] = {
    {"ReadKeyOnArrival", ReadKeyOnArrival},
    {"PinVerifyChangeUnblock", PinVerifyChangeUnblock},
    {"NewKeyRequest", NewKeyRequest},
    {"RenewalRequest", RenewalRequest},
    {"ImportEnvelopedKeyPair", ImportEnvelopedKeyPair},
    {"ImportPlainKeyPair", ImportPlainKeyPair},
    {"FileReadWrite", FileReadWrite},
    {"SignatureOthersVerify", SignatureOthersVerify},
};

class SuiteSequence : public ::testing::TestWithParam<Sequence> {};

// Each sequence runs on a key of its own, freshly made, loaded and opened, so no sequence depends
// on what another changed.
TEST_P(SuiteSequence, RunsOnTheInstalledLibrary) {
  SkfFixture f;
  InstallLibs();
  f.serial = MakeKey(2603);
  ASSERT_FALSE(f.serial.empty());
  ASSERT_TRUE(f.api.Load("SKFAPI20050.dll")) << platform::library::LastError();
  // gtest evaluates the streamed message only when the assertion fails, so front() is never called
  // on an empty list.
  ASSERT_TRUE(f.api.missing.empty()) << f.api.missing.front();
  ASSERT_EQ(OpenFirst(f.api, f.key), SAR_OK);
  GetParam().run(f);
  // A failed ASSERT inside the sequence returns only from the sequence function, so Close and the
  // show check still run.
  Close(f.api, f.key);
  // Whatever the sequence did, the key's record is still whole.
  std::string out;
  EXPECT_EQ(Tool("show " + f.serial, &out), 0) << out;
}

INSTANTIATE_TEST_SUITE_P(Skf, SuiteSequence, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
