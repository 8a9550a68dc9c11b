// The algorithms behind the interface: known answers for SM3 and SM4 (also
// standing in for SM1 and SSF33), streamed CBC, MACs, session keys, and an
// RSA container made by the tool.
#include <cstring>

#include "sim/ukey/crypto/gm_crypto.h"
#include "tests/sim/ukey/skf_api.h"

namespace {

using namespace ukeytest;
using ukey::crypto::Bytes;

Bytes Hex(const char* h) {
  Bytes b;
  EXPECT_TRUE(ukey::crypto::FromHex(h, b));
  return b;
}

class SkfAlgorithms : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallLibs();
    serial_ = MakeKey(2603);
    ASSERT_TRUE(api_.Load("SKFAPI20050.dll"));
    ASSERT_EQ(OpenFirst(api_, key_), SAR_OK);
    char pin[] = "774209";
    ULONG retry = 0;
    ASSERT_EQ(api_.VerifyPIN(key_.app, USER_TYPE, pin, &retry), SAR_OK);
  }
  void TearDown() override { Close(api_, key_); }
  HANDLE SymKey(const Bytes& k, ULONG alg) {
    HANDLE h = nullptr;
    EXPECT_EQ(api_.SetSymmKey(key_.dev, const_cast<BYTE*>(k.data()), alg, &h), SAR_OK);
    return h;
  }
  Bytes EncryptOnce(HANDLE h, const Bytes& in) {
    Bytes out(in.size() + 32);
    ULONG n = static_cast<ULONG>(out.size());
    EXPECT_EQ(api_.Encrypt(h, const_cast<BYTE*>(in.data()), static_cast<ULONG>(in.size()),
                           out.data(), &n),
              SAR_OK);
    out.resize(n);
    return out;
  }
  SkfApi api_;
  std::string serial_;
  OpenedKey key_;
};

TEST_F(SkfAlgorithms, Sm3KnownAnswer) {
  HANDLE h = nullptr;
  ASSERT_EQ(api_.DigestInit(key_.dev, SGD_SM3, nullptr, nullptr, 0, &h), SAR_OK);
  BYTE abc[] = {'a', 'b', 'c'};
  ASSERT_EQ(api_.DigestUpdate(h, abc, 3), SAR_OK);
  BYTE out[32];
  ULONG n = sizeof out;
  ASSERT_EQ(api_.DigestFinal(h, out, &n), SAR_OK);
  EXPECT_EQ(Bytes(out, out + n),
            Hex("66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"));
  EXPECT_EQ(api_.CloseHandle(h), SAR_OK);
}

TEST_F(SkfAlgorithms, Sm4KnownAnswerForEveryBlockCipherName) {
  Bytes key = Hex("0123456789abcdeffedcba9876543210");
  for (ULONG alg : {SGD_SMS4_ECB, SGD_SM1_ECB, SGD_SSF33_ECB}) {
    SCOPED_TRACE(alg);
    HANDLE h = SymKey(key, alg);
    BLOCKCIPHERPARAM p{};
    ASSERT_EQ(api_.EncryptInit(h, p), SAR_OK);
    EXPECT_EQ(EncryptOnce(h, key), Hex("681edf34d206965e86b3e94f536e4246"));
    api_.CloseHandle(h);
  }
}

TEST_F(SkfAlgorithms, StreamedCbcWithPaddingRoundTrips) {
  Bytes key = Hex("00112233445566778899aabbccddeeff");
  BLOCKCIPHERPARAM p{};
  p.IVLen = 16;
  for (int i = 0; i < 16; ++i) p.IV[i] = static_cast<BYTE>(i);
  p.PaddingType = SKF_PKCS5_PADDING;
  HANDLE h = SymKey(key, SGD_SMS4_CBC);
  ASSERT_EQ(api_.EncryptInit(h, p), SAR_OK);
  const char text[] = "twenty-five bytes of text";  // 25 bytes
  Bytes cipher;
  BYTE out[64];
  ULONG n = sizeof out;
  ASSERT_EQ(api_.EncryptUpdate(h, (BYTE*)text, 5, out, &n), SAR_OK);
  EXPECT_EQ(n, 0u);
  n = sizeof out;
  ASSERT_EQ(api_.EncryptUpdate(h, (BYTE*)text + 5, 20, out, &n), SAR_OK);
  EXPECT_EQ(n, 16u);
  cipher.insert(cipher.end(), out, out + n);
  // Asking for the size first, and a short buffer, consume nothing.
  n = 0;
  ASSERT_EQ(api_.EncryptFinal(h, nullptr, &n), SAR_OK);
  EXPECT_EQ(n, 16u);
  n = 4;
  EXPECT_EQ(api_.EncryptFinal(h, out, &n), SAR_BUFFER_TOO_SMALL);
  n = sizeof out;
  ASSERT_EQ(api_.EncryptFinal(h, out, &n), SAR_OK);
  cipher.insert(cipher.end(), out, out + n);
  ASSERT_EQ(cipher.size(), 32u);
  ASSERT_EQ(api_.DecryptInit(h, p), SAR_OK);
  n = sizeof out;
  ASSERT_EQ(api_.Decrypt(h, cipher.data(), 32, out, &n), SAR_OK);
  EXPECT_EQ(std::string((char*)out, n), std::string(text, 25));
  // A damaged last block fails its padding check.
  cipher[31] ^= 0x55;
  ASSERT_EQ(api_.DecryptInit(h, p), SAR_OK);
  n = sizeof out;
  EXPECT_EQ(api_.Decrypt(h, cipher.data(), 32, out, &n), SAR_DECRYPTPADERR);
  api_.CloseHandle(h);
}

TEST_F(SkfAlgorithms, MacIsTheLastCbcBlock) {
  Bytes key = Hex("0123456789abcdeffedcba9876543210"), data(48);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i);
  HANDLE k = SymKey(key, SGD_SMS4_MAC);
  BLOCKCIPHERPARAM p{};
  HANDLE mac = nullptr;
  ASSERT_EQ(api_.MacInit(k, &p, &mac), SAR_OK);
  ASSERT_EQ(api_.MacUpdate(mac, data.data(), 20), SAR_OK);
  ASSERT_EQ(api_.MacUpdate(mac, data.data() + 20, 28), SAR_OK);
  BYTE out[16];
  ULONG n = sizeof out;
  ASSERT_EQ(api_.MacFinal(mac, out, &n), SAR_OK);
  HANDLE cbc = SymKey(key, SGD_SMS4_CBC);
  p.IVLen = 16;
  ASSERT_EQ(api_.EncryptInit(cbc, p), SAR_OK);
  Bytes whole = EncryptOnce(cbc, data);
  EXPECT_EQ(Bytes(out, out + 16), Bytes(whole.end() - 16, whole.end()));
  for (HANDLE h : {k, mac, cbc}) EXPECT_EQ(api_.CloseHandle(h), SAR_OK);
}

TEST_F(SkfAlgorithms, SessionKeyWrappedForTheEncryptionKeyImports) {
  ECCPUBLICKEYBLOB encPub{};
  ULONG len = sizeof encPub;
  ASSERT_EQ(api_.ExportPublicKey(key_.con, FALSE, (BYTE*)&encPub, &len), SAR_OK);
  Bytes session = Hex("0123456789abcdeffedcba9876543210");
  std::vector<BYTE> wrapped(sizeof(ECCCIPHERBLOB) + 15);
  ASSERT_EQ(
      api_.ExtECCEncrypt(key_.dev, &encPub, session.data(), 16, (ECCCIPHERBLOB*)wrapped.data()),
      SAR_OK);
  HANDLE imported = nullptr;
  ASSERT_EQ(api_.ImportSessionKey(key_.con, SGD_SMS4_ECB, wrapped.data(),
                                  static_cast<ULONG>(wrapped.size()), &imported),
            SAR_OK);
  BLOCKCIPHERPARAM p{};
  ASSERT_EQ(api_.EncryptInit(imported, p), SAR_OK);
  EXPECT_EQ(EncryptOnce(imported, session), Hex("681edf34d206965e86b3e94f536e4246"));
  // Wrapped for the signing key instead: the encryption key cannot open it.
  ECCPUBLICKEYBLOB signPub{};
  ASSERT_EQ(api_.ExportPublicKey(key_.con, TRUE, (BYTE*)&signPub, &len), SAR_OK);
  ASSERT_EQ(
      api_.ExtECCEncrypt(key_.dev, &signPub, session.data(), 16, (ECCCIPHERBLOB*)wrapped.data()),
      SAR_OK);
  HANDLE refused = nullptr;
  EXPECT_EQ(api_.ImportSessionKey(key_.con, SGD_SMS4_ECB, wrapped.data(),
                                  static_cast<ULONG>(wrapped.size()), &refused),
            SAR_INDATAERR);
  api_.CloseHandle(imported);
}

TEST_F(SkfAlgorithms, RsaContainerFromTheToolSignsAndVerifies) {
  std::string out;
  ASSERT_EQ(Tool("certify " + serial_ + " --alg rsa --container RSA_CON --cn RsaUser", &out), 0)
      << out;
  HCONTAINER con = nullptr;
  char name[] = "RSA_CON";
  ASSERT_EQ(api_.OpenContainer(key_.app, name, &con), SAR_OK);
  ULONG type = 0;
  ASSERT_EQ(api_.GetContainerType(con, &type), SAR_OK);
  EXPECT_EQ(type, static_cast<ULONG>(CONTAINER_TYPE_RSA));
  RSAPUBLICKEYBLOB pub{};
  ULONG len = sizeof pub;
  ASSERT_EQ(api_.ExportPublicKey(con, TRUE, (BYTE*)&pub, &len), SAR_OK);
  EXPECT_EQ(ULONG{pub.BitLen}, 2048u);
  BYTE digestInfo[35] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                         0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
  BYTE sig[256];
  ULONG sigLen = 0;
  ASSERT_EQ(api_.RSASignData(con, digestInfo, 35, nullptr, &sigLen), SAR_OK);
  EXPECT_EQ(sigLen, 256u);
  ASSERT_EQ(api_.RSASignData(con, digestInfo, 35, sig, &sigLen), SAR_OK);
  EXPECT_EQ(api_.RSAVerify(key_.dev, &pub, digestInfo, 35, sig, sigLen), SAR_OK);
  sig[100] ^= 1;
  EXPECT_EQ(api_.RSAVerify(key_.dev, &pub, digestInfo, 35, sig, sigLen), SAR_FAIL);
  // An SM2 operation on the RSA container is refused.
  BYTE e[32] = {};
  ECCSIGNATUREBLOB s;
  EXPECT_EQ(api_.ECCSignData(con, e, 32, &s), SAR_KEYNOTFOUNTERR);
  api_.CloseContainer(con);
}

}  // namespace
