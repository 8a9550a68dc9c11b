// What the library refuses: bad handles, lengths and buffers, wrong PINs
// down to the lock, keys of another vendor, and the build without
// SKF_WriteFile.
#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/paths.h"
#include "sim/ca/sim_ca.h"
#include "sim/crypto/gm_crypto.h"
#include "tests/sim/ukey/skf_api.h"
#include "tests/support/test_env.h"

namespace {

using namespace ukeytest;
using simcrypto::Bytes;

// Adds nothing to OpenedKeyTest: each test starts from a freshly made key that is already opened
// down to its first container.
class SkfChecks : public OpenedKeyTest {};

// One call that must be refused: a label for SCOPED_TRACE, the SAR code it must return, and a
// callable that gets the fixture's api and opened key so it can use the live handles.
struct BadCall {
  const char* what;
  ULONG expected;
  std::function<ULONG(SkfApi&, OpenedKey&)> call;
};

TEST_F(SkfChecks, BadInputGetsTheStandardCodes) {
  // The session is logged in first, so the closing check shows that none of the refused calls,
  // including the PIN-type and PIN-length cases, spent a user PIN retry.
  ASSERT_EQ(Login(), SAR_OK);
  // Static so the capture-less lambda below can name it; a mutable char array because the SKF
  // functions take char*.
  static char longName[] = "an-application-name-longer-than-32-bytes";
  const BadCall calls[] = {
      {"connect without a name", SAR_INVALIDPARAMERR,
       [](SkfApi& a, OpenedKey&) {
         DEVHANDLE d;
         return a.SKF_ConnectDev(nullptr, &d);
       }},
      {"connect to a device nobody has", SAR_DEVICE_REMOVED,
       [](SkfApi& a, OpenedKey&) {
         DEVHANDLE d;
         char n[] = "no such key";
         return a.SKF_ConnectDev(n, &d);
       }},
      {"made-up device handle", SAR_INVALIDHANDLEERR,
       [](SkfApi& a, OpenedKey&) {
         DEVINFO i;
         // 0x1234 is a handle value the library never handed out.
         return a.SKF_GetDevInfo(reinterpret_cast<DEVHANDLE>(0x1234), &i);
       }},
      {"device handle as an application", SAR_INVALIDHANDLEERR,
       [](SkfApi& a, OpenedKey& k) {
         HCONTAINER c;
         char n[] = "ZERE_ECC";
         // A device handle is passed where SKF_OpenContainer takes an application handle, so the
         // library has to tell the two kinds of handle apart.
         return a.SKF_OpenContainer(k.dev, n, &c);
       }},
      {"application handle as a container", SAR_INVALIDHANDLEERR,
       [](SkfApi& a, OpenedKey& k) {
         BYTE e[32] = {};
         ECCSIGNATUREBLOB s;
         // An application handle is passed where a container handle belongs.
         return a.SKF_ECCSignData(k.app, e, 32, &s);
       }},
      {"signing 31 bytes", SAR_INDATALENERR,
       [](SkfApi& a, OpenedKey& k) {
         BYTE e[32] = {};
         ECCSIGNATUREBLOB s;
         // The digest is one byte short of the 32 bytes that SM2 signing takes.
         return a.SKF_ECCSignData(k.con, e, 31, &s);
       }},
      {"PIN type 7", SAR_USER_TYPE_INVALID,
       [](SkfApi& a, OpenedKey& k) {
         ULONG r;
         char p[] = "774209";
         // 7 is not one of the PIN types the library accepts.
         return a.SKF_VerifyPIN(k.app, 7, p, &r);
       }},
      {"opening a missing application", SAR_APPLICATION_NOT_EXISTS,
       [](SkfApi& a, OpenedKey& k) {
         HAPPLICATION h;
         char n[] = "nope";
         return a.SKF_OpenApplication(k.dev, n, &h);
       }},
      {"creating an application without device authentication", SAR_USER_NOT_LOGGED_IN,
       [](SkfApi& a, OpenedKey& k) {
         HAPPLICATION h;
         char n[] = "APP2", p[] = "12345678";
         // No SKF_DevAuth has succeeded on this device, so creating an application is refused
         // before its other arguments count.
         return a.SKF_CreateApplication(k.dev, n, p, 5, p, 5, 0xFF, &h);
       }},
      {"an application name of 40 bytes", SAR_APPLICATION_NAME_INVALID,
       [](SkfApi& a, OpenedKey& k) {
         HAPPLICATION h;
         char p[] = "12345678";
         // longName has 40 characters, past the limit this case is named for.
         return a.SKF_CreateApplication(k.dev, longName, p, 5, p, 5, 0xFF, &h);
       }},
      {"device authentication without a challenge", SAR_NOTINITIALIZEERR,
       [](SkfApi& a, OpenedKey& k) {
         BYTE d[16] = {};
         // No SKF_GenRandom came before, so there is no challenge to answer; the next case draws
         // one first and gets SAR_FAIL instead.
         return a.SKF_DevAuth(k.dev, d, 16);
       }},
      {"device authentication with a wrong answer", SAR_FAIL,
       [](SkfApi& a, OpenedKey& k) {
         BYTE r[8];
         // The 8-byte challenge drawn here makes the 16-byte answer below get compared with the
         // expected one and judged wrong.
         a.SKF_GenRandom(k.dev, r, 8);
         BYTE d[16] = {};
         return a.SKF_DevAuth(k.dev, d, 16);
       }},
      {"a certificate that is not one", SAR_INDATAERR,
       [](SkfApi& a, OpenedKey& k) {
         // The data begins like a DER SEQUENCE (0x30) of length 16 but is 100 bytes long, so it
         // cannot be parsed as a certificate.
         BYTE junk[100] = {0x30, 0x10};
         return a.SKF_ImportCertificate(k.con, TRUE, junk, 100);
       }},
      {"an envelope of version 2", SAR_INDATAERR,
       [](SkfApi& a, OpenedKey& k) {
         // The buffer is larger than ENVELOPEDKEYBLOB so the blob's variable-length cipher tail
         // lies inside owned memory.
         std::vector<BYTE> b(400, 0);
         auto* e = reinterpret_cast<ENVELOPEDKEYBLOB*>(b.data());
         e->Version = 2;
         e->ulSymmAlgID = SGD_SM1_ECB;
         e->ulBits = 256;
         e->PubKey.BitLen = 256;
         return a.SKF_ImportECCKeyPair(k.con, e);
       }},
      {"encrypting before EncryptInit", SAR_NOTINITIALIZEERR,
       [](SkfApi& a, OpenedKey& k) {
         BYTE key[16] = {};
         HANDLE h;
         // The key is set but EncryptInit is never called; the handle is closed whatever Encrypt
         // returns.
         a.SKF_SetSymmKey(k.dev, key, SGD_SMS4_ECB, &h);
         BYTE in[16] = {}, out[16];
         ULONG n = 16;
         ULONG rc = a.SKF_Encrypt(h, in, 16, out, &n);
         a.SKF_CloseHandle(h);
         return rc;
       }},
      {"15 bytes through ECB without padding", SAR_INDATALENERR,
       [](SkfApi& a, OpenedKey& k) {
         BYTE key[16] = {};
         HANDLE h;
         a.SKF_SetSymmKey(k.dev, key, SGD_SMS4_ECB, &h);
         BLOCKCIPHERPARAM p{};
         // A zeroed BLOCKCIPHERPARAM means no padding, so 15 bytes is not a whole number of
         // 16-byte SM4 blocks.
         a.SKF_EncryptInit(h, p);
         BYTE in[16] = {}, out[32];
         ULONG n = 32;
         ULONG rc = a.SKF_Encrypt(h, in, 15, out, &n);
         a.SKF_CloseHandle(h);
         return rc;
       }},
      {"CBC without an IV", SAR_INVALIDPARAMERR,
       [](SkfApi& a, OpenedKey& k) {
         BYTE key[16] = {};
         HANDLE h;
         a.SKF_SetSymmKey(k.dev, key, SGD_SMS4_CBC, &h);
         // For CBC the zeroed parameter carries an IV length of 0, which EncryptInit itself
         // refuses.
         BLOCKCIPHERPARAM p{};
         ULONG rc = a.SKF_EncryptInit(h, p);
         a.SKF_CloseHandle(h);
         return rc;
       }},
      {"reading a missing file", SAR_FILE_NOT_EXIST,
       [](SkfApi& a, OpenedKey& k) {
         BYTE b[8];
         ULONG n = 8;
         char f[] = "none";
         return a.SKF_ReadFile(k.app, f, 0, 8, b, &n);
       }},
      {"a file larger than the free space", SAR_NO_ROOM,
       [](SkfApi& a, OpenedKey& k) {
         char f[] = "big";
         // A million bytes is more than the key's free space.
         return a.SKF_CreateFile(k.app, f, 1000000, 0xFF, 0xFF);
       }},
      {"a new PIN of 5 characters", SAR_PIN_LEN_RANGE,
       [](SkfApi& a, OpenedKey& k) {
         ULONG r;
         char o[] = "774209", n[] = "12345";
         // "774209" is the current user PIN, so only the 5-character new PIN is wrong.
         return a.SKF_ChangePIN(k.app, USER_TYPE, o, n, &r);
       }},
      {"closing a handle twice", SAR_INVALIDHANDLEERR,
       [](SkfApi& a, OpenedKey& k) {
         HCONTAINER c;
         char n[] = "ZERE_ECC";
         // The second close of the same handle shows that the first close invalidated it.
         a.SKF_OpenContainer(k.app, n, &c);
         a.SKF_CloseContainer(c);
         return a.SKF_CloseContainer(c);
       }},
  };
  // All cases run in array order on one key; SCOPED_TRACE puts the case's label on any failure.
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(api_, key_), c.expected);
  }
  // The key is untouched by all of it.
  std::string out;
  // The tool reads the key from another process; "user PIN 10/10" shows that no retry was spent.
  EXPECT_EQ(Tool("show " + serial_, &out), 0) << out;
  EXPECT_NE(out.find("user PIN 10/10"), std::string::npos) << out;
}

// Card commands are answered as a card answers them: data, then a status word.
TEST_F(SkfChecks, CardCommandsGetStatusWords) {
  // A command's bytes, the SKF return code, how many data bytes come before the two status bytes,
  // and those status bytes.
  struct Case {
    const char* what;
    Bytes command;
    ULONG rc;
    size_t dataLength;  // before the status word
    Bytes status;
  } cases[] = {
      {"get challenge", {0x00, 0x84, 0x00, 0x00, 0x08}, SAR_OK, 8, {0x90, 0x00}},
      {"challenge of 16", {0x00, 0x84, 0x00, 0x00, 0x10}, SAR_OK, 16, {0x90, 0x00}},
      {"challenge of 0", {0x00, 0x84, 0x00, 0x00, 0x00}, SAR_OK, 0, {0x67, 0x00}},
      {"challenge without Le", {0x00, 0x84, 0x00, 0x00}, SAR_OK, 0, {0x67, 0x00}},
      {"unknown instruction", {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00}, SAR_OK, 0, {0x6D, 0x00}},
      {"unknown class", {0xA0, 0x84, 0x00, 0x00, 0x08}, SAR_OK, 0, {0x6E, 0x00}},
      {"shorter than a header", {0x00, 0x84, 0x00}, SAR_INDATALENERR, 0, {}},
  };
  // For a SAR_OK case the reply is dataLength bytes followed by the status word: "challenge of 16"
  // gives len 18, with 90 00 at out[16] and out[17].
  for (Case& c : cases) {
    BYTE out[64];
    ULONG len = sizeof out;
    ASSERT_EQ(
        api_.SKF_Transmit(key_.dev, c.command.data(), static_cast<ULONG>(c.command.size()), out, &len),
        c.rc)
        << c.what;
    // A command shorter than a 4-byte header fails at the SKF level and gets no status word to
    // check.
    if (c.rc != SAR_OK) continue;
    ASSERT_EQ(len, c.dataLength + 2) << c.what;
    EXPECT_EQ(Bytes(out + c.dataLength, out + len), c.status) << c.what;
  }
  // Two challenges differ; a short buffer is told the size.
  BYTE get[] = {0x00, 0x84, 0x00, 0x00, 0x08};
  // 10 bytes holds the 8 challenge bytes plus 90 00.
  BYTE first[10], second[10];
  ULONG n1 = sizeof first, n2 = sizeof second;
  ASSERT_EQ(api_.SKF_Transmit(key_.dev, get, 5, first, &n1), SAR_OK);
  ASSERT_EQ(api_.SKF_Transmit(key_.dev, get, 5, second, &n2), SAR_OK);
  EXPECT_NE(Bytes(first, first + 8), Bytes(second, second + 8));
  // With room for only 4 bytes the call fails and sets small to the 10 the reply needs (8 + 2).
  ULONG small = 4;
  EXPECT_EQ(api_.SKF_Transmit(key_.dev, get, 5, first, &small), SAR_BUFFER_TOO_SMALL);
  EXPECT_EQ(small, 10u);
  // The key is pulled by another process; the same device handle then reports removal.
  ASSERT_EQ(ukeytest::Tool("pull " + serial_), 0);
  ULONG len = sizeof first;
  EXPECT_EQ(api_.SKF_Transmit(key_.dev, get, 5, first, &len), SAR_DEVICE_REMOVED);
}

TEST_F(SkfChecks, ShortBuffersGetTheNeededSize) {
  // A null buffer with len 0 asks only for the certificate's size.
  ULONG len = 0;
  ASSERT_EQ(api_.SKF_ExportCertificate(key_.con, TRUE, nullptr, &len), SAR_OK);
  // One byte short: the call fails and writes the full size back into given.
  std::vector<BYTE> small(len - 1);
  ULONG given = len - 1;
  EXPECT_EQ(api_.SKF_ExportCertificate(key_.con, TRUE, small.data(), &given), SAR_BUFFER_TOO_SMALL);
  EXPECT_EQ(given, len);

  // 4 bytes cannot hold the list. The size needed is the name, its NUL and the list's closing NUL,
  // so a 10-character name needs 12.
  char list[4];
  ULONG size = sizeof list;
  EXPECT_EQ(api_.SKF_EnumDev(TRUE, list, &size), SAR_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, key_.deviceName.size() + 2);

  BYTE pub[100];
  ULONG pubLen = sizeof pub;
  EXPECT_EQ(api_.SKF_ExportPublicKey(key_.con, TRUE, pub, &pubLen), SAR_BUFFER_TOO_SMALL);
  // 132 is sizeof ECCPUBLICKEYBLOB: a 4-byte BitLen plus 64-byte X and Y fields.
  EXPECT_EQ(pubLen, 132u);
}

TEST_F(SkfChecks, WrongPinsLockTheKeyUntilUnblocked) {
  // right and admin are the PINs a fresh key is made with; the other two are wrong values.
  char wrong[] = "000000", right[] = "774209", admin[] = "90417736", badAdmin[] = "11111111";
  ULONG retry = 0;
  // Nine wrong PINs count the retries down from 9 to 1; the tenth locks the PIN with 0 left, and
  // after that even the right PIN is refused.
  for (ULONG left = 9; left >= 1; --left) {
    ASSERT_EQ(api_.SKF_VerifyPIN(key_.app, USER_TYPE, wrong, &retry), SAR_PIN_INCORRECT);
    EXPECT_EQ(retry, left);
  }
  EXPECT_EQ(api_.SKF_VerifyPIN(key_.app, USER_TYPE, wrong, &retry), SAR_PIN_LOCKED);
  EXPECT_EQ(retry, 0u);
  EXPECT_EQ(api_.SKF_VerifyPIN(key_.app, USER_TYPE, right, &retry), SAR_PIN_LOCKED);
  // Other processes see the lock.
  std::string out;
  // "show" without a serial reads the key in a separate process, which proves the lock is stored
  // in the key, not held in this process.
  ASSERT_EQ(Tool("show", &out), 0);
  EXPECT_NE(out.find("user PIN 0/10 retries (locked)"), std::string::npos) << out;
  // A signature needs the PIN, which cannot be given now.
  BYTE e[32] = {};
  ECCSIGNATUREBLOB sig;
  EXPECT_EQ(api_.SKF_ECCSignData(key_.con, e, 32, &sig), SAR_USER_NOT_LOGGED_IN);

  // A wrong administrator PIN costs one of its own 10 retries, leaving 9. The right one unblocks
  // the user PIN, sets it to right, and brings the administrator retries back to 10.
  EXPECT_EQ(api_.SKF_UnblockPIN(key_.app, badAdmin, right, &retry), SAR_PIN_INCORRECT);
  EXPECT_EQ(retry, 9u);
  ASSERT_EQ(api_.SKF_UnblockPIN(key_.app, admin, right, &retry), SAR_OK);
  EXPECT_EQ(api_.SKF_VerifyPIN(key_.app, USER_TYPE, right, &retry), SAR_OK);
  EXPECT_EQ(retry, 10u);
  ULONG max = 0, remain = 0;
  BOOL isDefault = FALSE;
  ASSERT_EQ(api_.SKF_GetPINInfo(key_.app, ADMIN_TYPE, &max, &remain, &isDefault), SAR_OK);
  EXPECT_EQ(remain, 10u) << "a right administrator PIN restores its retries";
}

TEST_F(SkfChecks, EnvelopeForAnotherKeyIsRefused) {
  ASSERT_EQ(Login(), SAR_OK);
  // The envelope is made for stranger's public key, not for the container's signing key, so the
  // container cannot open it.
  simcrypto::PKey stranger = simcrypto::Sm2Generate(), enc = simcrypto::Sm2Generate();
  std::string error;
  Bytes env = ca::MakeEnvelopedKeyPair(stranger.get(), enc.get(), error);
  ASSERT_EQ(env.size(), ca::kEnvelopedKeyPairSize) << error;
  // The container's encryption public key must be byte-for-byte the same before and after, which
  // shows the refused import changed nothing.
  ECCPUBLICKEYBLOB before{};
  ULONG len = sizeof before;
  ASSERT_EQ(api_.SKF_ExportPublicKey(key_.con, FALSE, reinterpret_cast<BYTE*>(&before), &len), SAR_OK);
  EXPECT_EQ(api_.SKF_ImportECCKeyPair(key_.con, reinterpret_cast<PENVELOPEDKEYBLOB>(env.data())),
            SAR_INDATAERR);
  ECCPUBLICKEYBLOB after{};
  ASSERT_EQ(api_.SKF_ExportPublicKey(key_.con, FALSE, reinterpret_cast<BYTE*>(&after), &len), SAR_OK);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

// Each vendor's library sees only its own keys; a library of no vendor
// (SKFAPI) sees them all.
TEST(SkfVendors, EachLibrarySeesItsOwnKeys) {
  InstallLibs();
  // Keys of types 2603 and 2804 each belong to a different library in the cases below.
  std::string haitai = MakeKey(2603), other = MakeKey(2804);
  std::string haitaiName = DeviceNameOf(haitai), otherName = DeviceNameOf(other);
  struct Case {
    const char* library;
    std::vector<std::string> expected;
  } cases[] = {
      {"SKFAPI20050.dll", {haitaiName}},
      {"GXCASKF_HT.dll", {otherName}},
      {"SKF_HD_APP.dll", {}},
      {"SKF_APP_XS.dll", {}},
      {"SKFAPI.dll", {haitaiName, otherName}},
  };
  // Every library stays loaded at once, so each copy keeps its own handle table for the checks
  // after the loop.
  std::vector<std::unique_ptr<SkfApi>> loaded;  // all at once in one process
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    loaded.push_back(std::make_unique<SkfApi>());
    ASSERT_TRUE(loaded.back()->Load(c.library));
    char list[1024];
    ULONG size = sizeof list;
    ASSERT_EQ(loaded.back()->SKF_EnumDev(TRUE, list, &size), SAR_OK);
    auto names = SplitNames(list, size);
    std::sort(names.begin(), names.end());
    auto expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // An empty list is a single NUL byte, so its size is 1.
    if (expected.empty()) {
      EXPECT_EQ(size, 1u);
    }
  }
  // A key of another vendor cannot be connected through this one.
  DEVHANDLE dev = nullptr;
  // The first library does not list the other key and also refuses to connect to it by name.
  EXPECT_EQ(loaded[0]->SKF_ConnectDev(otherName.data(), &dev), SAR_DEVICE_REMOVED);
  // A handle of one copy means nothing to another.
  ASSERT_EQ(loaded[4]->SKF_ConnectDev(haitaiName.data(), &dev), SAR_OK);
  DEVINFO info;
  EXPECT_EQ(loaded[0]->SKF_GetDevInfo(dev, &info), SAR_INVALIDHANDLEERR);
  EXPECT_EQ(loaded[4]->SKF_GetDevInfo(dev, &info), SAR_OK);
}

TEST(SkfBuilds, TheBuildWithoutWriteFileLacksOnlyThatExport) {
  // Installs libraries built without SKF_WriteFile into the install folder instead of the system
  // folder.
  InstallLibs("--without-writefile", platform::paths::InstallDir());
  MakeKey(2603);
  SkfApi api;
  ASSERT_TRUE(api.Load("SKFAPI20050.dll"));
  // Load still succeeds, and missing names exactly the one export.
  EXPECT_EQ(api.missing, std::vector<std::string>{"SKF_WriteFile"});
  OpenedKey key;
  // Opening the device, application and container does not need SKF_WriteFile.
  EXPECT_EQ(OpenFirst(api, key), SAR_OK);
  Close(api, key);
}

}  // namespace
