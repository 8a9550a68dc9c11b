// The algorithms behind the interface: known answers for SM3 and SM4 (also
// standing in for SM1 and SSF33), streamed CBC, MACs, session keys, and an
// RSA container made by the tool.
#include <cstring>

#include "sim/crypto/gm_crypto.h"
#include "tests/sim/ukey/skf_api.h"

namespace {

using namespace ukeytest;
using simcrypto::Bytes;

// Parses a hex string. A bad string fails the current test but still returns whatever FromHex left
// in b.
Bytes Hex(const char* h) {
  Bytes b;
  EXPECT_TRUE(simcrypto::FromHex(h, b));
  return b;
}

class SkfAlgorithms : public ::testing::Test {
 protected:
  // The serial from MakeKey is kept for the tool commands in the RSA tests, and the user PIN is
  // verified here so every test in this fixture starts logged in.
  void SetUp() override {
    InstallLibs();
    serial_ = MakeKey(2603);
    ASSERT_TRUE(api_.Load("SKFAPI20050.dll"));
    ASSERT_EQ(OpenFirst(api_, key_), SAR_OK);
    char pin[] = "774209";
    ULONG retry = 0;
    ASSERT_EQ(api_.SKF_VerifyPIN(key_.app, USER_TYPE, pin, &retry), SAR_OK);
  }
  void TearDown() override { Close(api_, key_); }
  // Installs a raw 16-byte key under the given algorithm on the device and returns its handle.
  // const_cast is needed because the call's key parameter is not const.
  HANDLE SymKey(const Bytes& k, ULONG alg) {
    HANDLE h = nullptr;
    EXPECT_EQ(api_.SKF_SetSymmKey(key_.dev, const_cast<BYTE*>(k.data()), alg, &h), SAR_OK);
    return h;
  }
  // Does a one-shot encryption after an EncryptInit. The 32 spare bytes leave room for a padding
  // block, and the output is cut to the length the call reports.
  Bytes EncryptOnce(HANDLE h, const Bytes& in) {
    Bytes out(in.size() + 32);
    ULONG n = static_cast<ULONG>(out.size());
    EXPECT_EQ(api_.SKF_Encrypt(h, const_cast<BYTE*>(in.data()), static_cast<ULONG>(in.size()),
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
  // With no public key and an identity length of 0, the result is compared with a fixed 32-byte
  // hash of "abc".
  ASSERT_EQ(api_.SKF_DigestInit(key_.dev, SGD_SM3, nullptr, nullptr, 0, &h), SAR_OK);
  BYTE abc[] = {'a', 'b', 'c'};
  ASSERT_EQ(api_.SKF_DigestUpdate(h, abc, 3), SAR_OK);
  BYTE out[32];
  ULONG n = sizeof out;
  ASSERT_EQ(api_.SKF_DigestFinal(h, out, &n), SAR_OK);
  EXPECT_EQ(Bytes(out, out + n),
            Hex("66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"));
  EXPECT_EQ(api_.SKF_CloseHandle(h), SAR_OK);
}

TEST_F(SkfAlgorithms, Sm4KnownAnswerForEveryBlockCipherName) {
  Bytes key = Hex("0123456789abcdeffedcba9876543210");
  // All three cipher names must give the same SM4 output, which shows SM1 and SSF33 are served by
  // SM4 here. The key itself is used as the one-block plaintext.
  for (ULONG alg : {SGD_SMS4_ECB, SGD_SM1_ECB, SGD_SSF33_ECB}) {
    SCOPED_TRACE(alg);
    HANDLE h = SymKey(key, alg);
    BLOCKCIPHERPARAM p{};
    ASSERT_EQ(api_.SKF_EncryptInit(h, p), SAR_OK);
    EXPECT_EQ(EncryptOnce(h, key), Hex("681edf34d206965e86b3e94f536e4246"));
    api_.SKF_CloseHandle(h);
  }
}

TEST_F(SkfAlgorithms, StreamedCbcWithPaddingRoundTrips) {
  Bytes key = Hex("00112233445566778899aabbccddeeff");
  BLOCKCIPHERPARAM p{};
  p.IVLen = 16;
  for (int i = 0; i < 16; ++i) p.IV[i] = static_cast<BYTE>(i);
  p.PaddingType = SKF_PKCS5_PADDING;
  HANDLE h = SymKey(key, SGD_SMS4_CBC);
  ASSERT_EQ(api_.SKF_EncryptInit(h, p), SAR_OK);
  const char text[] = "twenty-five bytes of text";  // 25 bytes
  Bytes cipher;
  BYTE out[64];
  ULONG n = sizeof out;
  // The first 5 bytes make no full block, so nothing comes out and they are held.
  ASSERT_EQ(api_.SKF_EncryptUpdate(h, (BYTE*)text, 5, out, &n), SAR_OK);
  EXPECT_EQ(n, 0u);
  n = sizeof out;
  // The 5 held bytes plus 20 new ones make 25. One 16-byte block comes out and 9 bytes stay
  // buffered for the final call.
  ASSERT_EQ(api_.SKF_EncryptUpdate(h, (BYTE*)text + 5, 20, out, &n), SAR_OK);
  EXPECT_EQ(n, 16u);
  cipher.insert(cipher.end(), out, out + n);
  // Asking for the size first, and a short buffer, consume nothing.
  n = 0;
  // The 9 buffered bytes get 7 bytes of PKCS#5 padding, so the final output is one 16-byte block
  // and the whole ciphertext is 32 bytes.
  ASSERT_EQ(api_.SKF_EncryptFinal(h, nullptr, &n), SAR_OK);
  EXPECT_EQ(n, 16u);
  n = 4;
  EXPECT_EQ(api_.SKF_EncryptFinal(h, out, &n), SAR_BUFFER_TOO_SMALL);
  n = sizeof out;
  ASSERT_EQ(api_.SKF_EncryptFinal(h, out, &n), SAR_OK);
  cipher.insert(cipher.end(), out, out + n);
  ASSERT_EQ(cipher.size(), 32u);
  // The same handle is set up again for decryption with the same IV, and stripping the padding
  // must return exactly the 25 original bytes.
  ASSERT_EQ(api_.SKF_DecryptInit(h, p), SAR_OK);
  n = sizeof out;
  ASSERT_EQ(api_.SKF_Decrypt(h, cipher.data(), 32, out, &n), SAR_OK);
  EXPECT_EQ(std::string((char*)out, n), std::string(text, 25));
  // A damaged last block fails its padding check.
  cipher[31] ^= 0x55;
  ASSERT_EQ(api_.SKF_DecryptInit(h, p), SAR_OK);
  n = sizeof out;
  EXPECT_EQ(api_.SKF_Decrypt(h, cipher.data(), 32, out, &n), SAR_DECRYPTPADERR);
  api_.SKF_CloseHandle(h);
}

TEST_F(SkfAlgorithms, MacIsTheLastCbcBlock) {
  // The 48 bytes 0..47 form three full blocks, so neither the MAC nor the CBC encryption below
  // needs padding.
  Bytes key = Hex("0123456789abcdeffedcba9876543210"), data(48);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i);
  HANDLE k = SymKey(key, SGD_SMS4_MAC);
  BLOCKCIPHERPARAM p{};
  HANDLE mac = nullptr;
  // p is all zero here, so the MAC starts from a zero IV. The data goes in as two uneven parts (20
  // + 28) to check that buffering across calls does not change the result.
  ASSERT_EQ(api_.SKF_MacInit(k, &p, &mac), SAR_OK);
  ASSERT_EQ(api_.SKF_MacUpdate(mac, data.data(), 20), SAR_OK);
  ASSERT_EQ(api_.SKF_MacUpdate(mac, data.data() + 20, 28), SAR_OK);
  BYTE out[16];
  ULONG n = sizeof out;
  ASSERT_EQ(api_.SKF_MacFinal(mac, out, &n), SAR_OK);
  HANDLE cbc = SymKey(key, SGD_SMS4_CBC);
  // IVLen is set while the IV bytes stay zero, matching the MAC's start. The last 16 bytes of the
  // CBC ciphertext must then equal the MAC.
  p.IVLen = 16;
  ASSERT_EQ(api_.SKF_EncryptInit(cbc, p), SAR_OK);
  Bytes whole = EncryptOnce(cbc, data);
  EXPECT_EQ(Bytes(out, out + 16), Bytes(whole.end() - 16, whole.end()));
  for (HANDLE h : {k, mac, cbc}) EXPECT_EQ(api_.SKF_CloseHandle(h), SAR_OK);
}

TEST_F(SkfAlgorithms, SessionKeyWrappedForTheEncryptionKeyImports) {
  ECCPUBLICKEYBLOB encPub{};
  ULONG len = sizeof encPub;
  ASSERT_EQ(api_.SKF_ExportPublicKey(key_.con, FALSE, (BYTE*)&encPub, &len), SAR_OK);
  Bytes session = Hex("0123456789abcdeffedcba9876543210");
  // The buffer is the blob size plus 15 bytes, and its full length is passed to the import.
  std::vector<BYTE> wrapped(sizeof(ECCCIPHERBLOB) + 15);
  // The device encrypts the session key under the container's encryption public key, passed in as
  // an external key.
  ASSERT_EQ(
      api_.SKF_ExtECCEncrypt(key_.dev, &encPub, session.data(), 16, (ECCCIPHERBLOB*)wrapped.data()),
      SAR_OK);
  HANDLE imported = nullptr;
  ASSERT_EQ(api_.SKF_ImportSessionKey(key_.con, SGD_SMS4_ECB, wrapped.data(),
                                  static_cast<ULONG>(wrapped.size()), &imported),
            SAR_OK);
  BLOCKCIPHERPARAM p{};
  ASSERT_EQ(api_.SKF_EncryptInit(imported, p), SAR_OK);
  // The imported key equals session, so encrypting the key with itself must give the same value as
  // the SM4 known-answer test.
  EXPECT_EQ(EncryptOnce(imported, session), Hex("681edf34d206965e86b3e94f536e4246"));
  // Wrapped for the signing key instead: the encryption key cannot open it.
  ECCPUBLICKEYBLOB signPub{};
  // len still holds the size of an ECCPUBLICKEYBLOB from the first export, which also fits
  // signPub. The wrapped buffer is then overwritten with the new blob.
  ASSERT_EQ(api_.SKF_ExportPublicKey(key_.con, TRUE, (BYTE*)&signPub, &len), SAR_OK);
  ASSERT_EQ(
      api_.SKF_ExtECCEncrypt(key_.dev, &signPub, session.data(), 16, (ECCCIPHERBLOB*)wrapped.data()),
      SAR_OK);
  HANDLE refused = nullptr;
  EXPECT_EQ(api_.SKF_ImportSessionKey(key_.con, SGD_SMS4_ECB, wrapped.data(),
                                  static_cast<ULONG>(wrapped.size()), &refused),
            SAR_INDATAERR);
  api_.SKF_CloseHandle(imported);
}

TEST_F(SkfAlgorithms, RsaContainerFromTheToolSignsAndVerifies) {
  std::string out;
  // The tool's certify command creates the RSA container RSA_CON on this key, and its output is
  // shown if it exits nonzero.
  ASSERT_EQ(Tool("certify " + serial_ + " --alg rsa --container RSA_CON --cn RsaUser", &out), 0)
      << out;
  HCONTAINER con = nullptr;
  char name[] = "RSA_CON";
  ASSERT_EQ(api_.SKF_OpenContainer(key_.app, name, &con), SAR_OK);
  ULONG type = 0;
  ASSERT_EQ(api_.SKF_GetContainerType(con, &type), SAR_OK);
  EXPECT_EQ(type, static_cast<ULONG>(CONTAINER_TYPE_RSA));
  RSAPUBLICKEYBLOB pub{};
  ULONG len = sizeof pub;
  ASSERT_EQ(api_.SKF_ExportPublicKey(con, TRUE, (BYTE*)&pub, &len), SAR_OK);
  // A 2048-bit key gives 256-byte signatures, as the size query below checks.
  EXPECT_EQ(ULONG{pub.BitLen}, 2048u);
  // Only the first 15 bytes are set and the remaining 20 stay zero, giving a 35-byte input.
  BYTE digestInfo[35] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                         0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
  BYTE sig[256];
  ULONG sigLen = 0;
  // A null signature buffer asks only for the length.
  ASSERT_EQ(api_.SKF_RSASignData(con, digestInfo, 35, nullptr, &sigLen), SAR_OK);
  EXPECT_EQ(sigLen, 256u);
  ASSERT_EQ(api_.SKF_RSASignData(con, digestInfo, 35, sig, &sigLen), SAR_OK);
  EXPECT_EQ(api_.SKF_RSAVerify(key_.dev, &pub, digestInfo, 35, sig, sigLen), SAR_OK);
  sig[100] ^= 1;
  EXPECT_EQ(api_.SKF_RSAVerify(key_.dev, &pub, digestInfo, 35, sig, sigLen), SAR_FAIL);
  // An SM2 operation on the RSA container is refused.
  BYTE e[32] = {};
  ECCSIGNATUREBLOB s;
  EXPECT_EQ(api_.SKF_ECCSignData(con, e, 32, &s), SAR_KEYNOTFOUNTERR);
  api_.SKF_CloseContainer(con);
}

}  // namespace

namespace {

TEST_F(SkfAlgorithms, RsaKeyPairImportsUnderAWrappedSessionKey) {
  std::string out;
  ASSERT_EQ(Tool("certify " + serial_ + " --alg rsa --container RSA_CON", &out), 0) << out;
  HCONTAINER con = nullptr;
  char name[] = "RSA_CON";
  ASSERT_EQ(api_.SKF_OpenContainer(key_.app, name, &con), SAR_OK);
  // These entry points are looked up by name from the loaded library handle rather than through
  // api_'s members. The assert stops the test if any one is absent.
  auto sym = [&](const char* s) { return platform::library::Symbol(api_.handle, s); };
  auto genExt = reinterpret_cast<PFN_SKF_GenExtRSAKey>(sym("SKF_GenExtRSAKey"));
  auto pubOp = reinterpret_cast<PFN_SKF_ExtRSAPubKeyOperation>(sym("SKF_ExtRSAPubKeyOperation"));
  auto priOp = reinterpret_cast<PFN_SKF_ExtRSAPriKeyOperation>(sym("SKF_ExtRSAPriKeyOperation"));
  auto exportSession =
      reinterpret_cast<PFN_SKF_RSAExportSessionKey>(sym("SKF_RSAExportSessionKey"));
  auto importPair = reinterpret_cast<PFN_SKF_ImportRSAKeyPair>(sym("SKF_ImportRSAKeyPair"));
  ASSERT_TRUE(genExt && pubOp && priOp && exportSession && importPair);

  RSAPRIVATEKEYBLOB pair{};
  // A 1024-bit pair is made outside any container and returned in full, private parts included.
  ASSERT_EQ(genExt(key_.dev, 1024, &pair), SAR_OK);
  EXPECT_EQ(ULONG{pair.BitLen}, 1024u);
  RSAPUBLICKEYBLOB pairPub{};
  pairPub.AlgID = SGD_RSA;
  pairPub.BitLen = 1024;
  // The public blob is built from the modulus and exponent fields of the private blob.
  std::memcpy(pairPub.Modulus, pair.Modulus, sizeof pair.Modulus);
  std::memcpy(pairPub.PublicExponent, pair.PublicExponent, sizeof pair.PublicExponent);
  // Raw public then private operation gives the input back.
  BYTE m[128] = {0x00, 0x42, 0x17}, c[128], back[128];
  ULONG cLen = sizeof c, backLen = sizeof back;
  ASSERT_EQ(pubOp(key_.dev, &pairPub, m, 128, c, &cLen), SAR_OK);
  ASSERT_EQ(priOp(key_.dev, &pair, c, cLen, back, &backLen), SAR_OK);
  EXPECT_EQ(Bytes(back, back + backLen), Bytes(m, m + 128));

  // A session key for the container's signing key wraps the new pair.
  RSAPUBLICKEYBLOB signPub{};
  ULONG len = sizeof signPub;
  ASSERT_EQ(api_.SKF_ExportPublicKey(con, TRUE, (BYTE*)&signPub, &len), SAR_OK);
  BYTE wrapped[256];
  ULONG wrappedLen = sizeof wrapped;
  HANDLE session = nullptr;
  // A new SM4 session key comes back both as a handle and wrapped under the 2048-bit signing key,
  // hence 256 bytes.
  ASSERT_EQ(exportSession(con, SGD_SMS4_ECB, &signPub, wrapped, &wrappedLen, &session), SAR_OK);
  EXPECT_EQ(wrappedLen, 256u);
  BLOCKCIPHERPARAM p{};
  // PKCS#5 padding lets the whole private-key blob be encrypted in ECB whatever its size.
  p.PaddingType = SKF_PKCS5_PADDING;
  ASSERT_EQ(api_.SKF_EncryptInit(session, p), SAR_OK);
  Bytes encrypted = EncryptOnce(session, Bytes((BYTE*)&pair, (BYTE*)&pair + sizeof pair));
  // The import unwraps the session key with the container's signing key and decrypts the pair with
  // it. The FALSE export below shows the pair became the container's encryption key.
  ASSERT_EQ(importPair(con, SGD_SMS4_ECB, wrapped, wrappedLen, encrypted.data(),
                       static_cast<ULONG>(encrypted.size())),
            SAR_OK);
  RSAPUBLICKEYBLOB encPub{};
  ASSERT_EQ(api_.SKF_ExportPublicKey(con, FALSE, (BYTE*)&encPub, &len), SAR_OK);
  EXPECT_EQ(ULONG{encPub.BitLen}, 1024u);
  EXPECT_EQ(std::memcmp(encPub.Modulus, pair.Modulus, sizeof pair.Modulus), 0);
  // Garbage under the same wrapping is refused and changes nothing.
  encrypted[encrypted.size() / 2] ^= 0xFF;
  EXPECT_NE(importPair(con, SGD_SMS4_ECB, wrapped, wrappedLen, encrypted.data(),
                       static_cast<ULONG>(encrypted.size())),
            SAR_OK);
  api_.SKF_CloseHandle(session);
  api_.SKF_CloseContainer(con);
}

TEST_F(SkfAlgorithms, ExternalSm2KeysAndExportedSessionKeys) {
  auto sym = [&](const char* s) { return platform::library::Symbol(api_.handle, s); };
  auto extSign = reinterpret_cast<PFN_SKF_ExtECCSign>(sym("SKF_ExtECCSign"));
  auto extVerify = reinterpret_cast<PFN_SKF_ExtECCVerify>(sym("SKF_ExtECCVerify"));
  auto exportSession =
      reinterpret_cast<PFN_SKF_ECCExportSessionKey>(sym("SKF_ECCExportSessionKey"));
  ASSERT_TRUE(extSign && extVerify && exportSession);
  // A fresh SM2 pair is generated in the test process, not on the device, and its raw 32-byte
  // scalar and coordinates are copied into the blobs.
  simcrypto::PKey k = simcrypto::Sm2Generate();
  Bytes d, x, y;
  ASSERT_TRUE(simcrypto::Sm2Private(k.get(), d));
  ASSERT_TRUE(simcrypto::Sm2Public(k.get(), x, y));
  ECCPRIVATEKEYBLOB priv{};
  priv.BitLen = 256;
  // The blobs hold 64-byte fields, with each 32-byte value in the second half and zeros in front.
  std::memcpy(priv.PrivateKey + 32, d.data(), 32);
  ECCPUBLICKEYBLOB pub{};
  pub.BitLen = 256;
  std::memcpy(pub.XCoordinate + 32, x.data(), 32);
  std::memcpy(pub.YCoordinate + 32, y.data(), 32);
  BYTE e[32];
  // e holds the bytes 255 down to 224 and is signed as given.
  for (int i = 0; i < 32; ++i) e[i] = static_cast<BYTE>(255 - i);
  ECCSIGNATUREBLOB sig{};
  ASSERT_EQ(extSign(key_.dev, &priv, e, 32, &sig), SAR_OK);
  EXPECT_EQ(extVerify(key_.dev, &pub, e, 32, &sig), SAR_OK);
  const char secret[] = "outside";
  // sizeof secret counts the terminator, so 8 bytes are encrypted and the decrypted text is
  // compared with that terminator included.
  std::vector<BYTE> cipher(sizeof(ECCCIPHERBLOB) + sizeof secret);
  auto* blob = reinterpret_cast<ECCCIPHERBLOB*>(cipher.data());
  ASSERT_EQ(api_.SKF_ExtECCEncrypt(key_.dev, &pub, (BYTE*)secret, sizeof secret, blob), SAR_OK);
  BYTE plain[32];
  ULONG plainLen = sizeof plain;
  ASSERT_EQ(api_.SKF_ExtECCDecrypt(key_.dev, &priv, blob, plain, &plainLen), SAR_OK);
  EXPECT_EQ(std::string((char*)plain, plainLen), std::string(secret, sizeof secret));

  // A session key exported for the container's encryption key is the same
  // key when imported back.
  ECCPUBLICKEYBLOB encPub{};
  ULONG len = sizeof encPub;
  ASSERT_EQ(api_.SKF_ExportPublicKey(key_.con, FALSE, (BYTE*)&encPub, &len), SAR_OK);
  std::vector<BYTE> wrapped(sizeof(ECCCIPHERBLOB) + 15);
  HANDLE exported = nullptr, imported = nullptr;
  // The exported handle and the blob the import reads come from the same call, so encrypting one
  // block under both handles must give the same bytes.
  ASSERT_EQ(
      exportSession(key_.con, SGD_SMS4_ECB, &encPub, (ECCCIPHERBLOB*)wrapped.data(), &exported),
      SAR_OK);
  ASSERT_EQ(api_.SKF_ImportSessionKey(key_.con, SGD_SMS4_ECB, wrapped.data(),
                                  static_cast<ULONG>(wrapped.size()), &imported),
            SAR_OK);
  Bytes block(16, 0x5A);
  BLOCKCIPHERPARAM p{};
  ASSERT_EQ(api_.SKF_EncryptInit(exported, p), SAR_OK);
  ASSERT_EQ(api_.SKF_EncryptInit(imported, p), SAR_OK);
  EXPECT_EQ(EncryptOnce(exported, block), EncryptOnce(imported, block));
  api_.SKF_CloseHandle(exported);
  api_.SKF_CloseHandle(imported);
}

TEST_F(SkfAlgorithms, LabelLockAndSecureState) {
  auto sym = [&](const char* s) { return platform::library::Symbol(api_.handle, s); };
  auto lockDev = reinterpret_cast<PFN_SKF_LockDev>(sym("SKF_LockDev"));
  auto unlockDev = reinterpret_cast<PFN_SKF_UnlockDev>(sym("SKF_UnlockDev"));
  ASSERT_TRUE(lockDev && unlockDev);
  char label[] = "My Key";
  ASSERT_EQ(api_.SKF_SetLabel(key_.dev, label), SAR_OK);
  DEVINFO info{};
  ASSERT_EQ(api_.SKF_GetDevInfo(key_.dev, &info), SAR_OK);
  EXPECT_STREQ(info.Label, "My Key");
  // The 44-character label is refused, while the 6-character one above was stored and read back.
  char tooLong[] = "a label that is longer than thirty-one bytes";
  EXPECT_EQ(api_.SKF_SetLabel(key_.dev, tooLong), SAR_INVALIDPARAMERR);

  // A second connection waits for the first one's lock, then gets it.
  DEVHANDLE other = nullptr;
  // A second connection to the same device gets its own handle, which competes with key_.dev for
  // the lock.
  ASSERT_EQ(api_.SKF_ConnectDev(key_.deviceName.data(), &other), SAR_OK);
  ASSERT_EQ(lockDev(key_.dev, 1000), SAR_OK);
  // While key_.dev holds the lock, other gives up after its timeout of 100.
  EXPECT_EQ(lockDev(other, 100), SAR_TIMEOUTERR);
  ASSERT_EQ(unlockDev(key_.dev), SAR_OK);
  EXPECT_EQ(lockDev(other, 100), SAR_OK);
  EXPECT_EQ(api_.SKF_DisConnectDev(other), SAR_OK);  // also releases its lock
  // Once other has disconnected, key_.dev gets the lock again within the same short timeout.
  EXPECT_EQ(lockDev(key_.dev, 100), SAR_OK);
  EXPECT_EQ(unlockDev(key_.dev), SAR_OK);

  // Clearing the secure state ends the login.
  BYTE e[32] = {1};
  ECCSIGNATUREBLOB sig;
  // Signing with the container's key works while logged in, and the same call after
  // ClearSecureState is refused.
  EXPECT_EQ(api_.SKF_ECCSignData(key_.con, e, 32, &sig), SAR_OK);
  ASSERT_EQ(api_.SKF_ClearSecureState(key_.app), SAR_OK);
  EXPECT_EQ(api_.SKF_ECCSignData(key_.con, e, 32, &sig), SAR_USER_NOT_LOGGED_IN);
}

}  // namespace
