// The SKF control as the host reaches it: a component library loaded by file
// name, an object made by class id, calls by dispatch id, on soft UKeys.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>
#include <regex>

#include "assistant/keys/key_type.h"
#include "components/skf_control/vendor_libraries.h"
#include "platform/crypt/base64.h"
#include "assistant/keys/control_keys.h"
#include "assistant/keys/key_info.h"
#include "assistant/keys/skf_key.h"
#include "platform/dispatch/dispatch.h"
#include "sim/ca/sim_ca.h"
#include "tests/assistant/assistant_log.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace {

using platform::crypt::Base64Decode;
using platform::crypt::Base64Encode;
using platform::dispatch::Dispatch;
using platform::dispatch::Variant;
namespace disp = platform::dispatch;

// Pairs the dispatch status with the returned value so a test can tell a call the dispatcher
// refused (status not kOk) from one that ran and answered false or an empty text.
struct Call {
  int status;
  Variant result;
};

// The arguments are taken by value so the default empty list works. The result Variant is filled
// by Dispatch::Invoke itself and returned together with its status.
Call Invoke(Dispatch& d, int dispid, std::vector<Variant> args = {}) {
  Call c;
  c.status = d.Invoke(dispid, args, c.result);
  return c;
}

// Reads the control's last error through the same dispatch path as any other call. A result that
// is not an int32 becomes -1, which keeps a missing code from ever matching the 0 that tests
// expect after a good call.
int32_t LastError(Dispatch& d) {
  return Invoke(d, skfcontrol::kLastError).result.ToInt32().value_or(-1);
}

// 04 || X || Y of an SM2 key.
std::vector<unsigned char> PublicPoint(EVP_PKEY* key) {
  // There is room for 65 bytes: the 0x04 prefix and 32 bytes each of X and Y. The call sets
  // `length` to the bytes it wrote, and the resize trims the vector to that count.
  std::vector<unsigned char> point(65);
  size_t length = 0;
  EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(),
                                  &length);
  point.resize(length);
  return point;
}

// Turns the SKF blob into the same 65-byte form that PublicPoint gives, so points from the key and
// from OpenSSL compare with ==.
std::vector<unsigned char> PointOfBlob(const ECCPUBLICKEYBLOB& blob) {
  // Uncompressed point: 0x04, then the low 32 bytes of each 64-byte field.
  std::vector<unsigned char> point(65, 0x04);
  // All 65 bytes start as 0x04, so only byte 0 keeps it. Bytes 32..63 of X land at 1..32 and bytes
  // 32..63 of Y at 33..64.
  std::copy(blob.XCoordinate + 32, blob.XCoordinate + 64, point.begin() + 1);
  std::copy(blob.YCoordinate + 32, blob.YCoordinate + 64, point.begin() + 33);
  return point;
}

// Builds a public-only SM2 key from an uncompressed point. It returns nullptr if the context
// cannot be made or the import fails, and the caller frees the result. The group name is a
// writable array because the parameter constructor takes a non-const char pointer; a size of 0
// makes it use the string's length.
EVP_PKEY* Sm2PublicKey(std::vector<unsigned char> point) {
  char group[] = "SM2";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
      OSSL_PARAM_construct_end()};
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
  EVP_PKEY* key = nullptr;
  if (ctx && EVP_PKEY_fromdata_init(ctx) == 1)
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(ctx);
  return key;
}

// The container's public key of one kind, read through the SKF layer.
std::vector<unsigned char> ContainerPublicKey(bool sign) {
  CSkfKey key;
  // Opens the first device through the soft key's SKF library. Any failure gives an empty vector,
  // which never equals a real 65-byte point.
  if (key.InitKey("SKFAPI20050.dll") != 0 || key.OpenDev("", nullptr) != 0) return {};
  ECCPUBLICKEYBLOB blob;
  ULONG length = sizeof(blob);
  // TRUE exports the container's signing key and FALSE its encryption key.
  if (key.functions.SKF_ExportPublicKey(key.container, sign ? TRUE : FALSE,
                                        reinterpret_cast<BYTE*>(&blob), &length) != SAR_OK)
    return {};
  return PointOfBlob(blob);
}

class SkfControl : public ::testing::Test {
 protected:
  // The order matters: the soft UKey libraries are installed first, then the component library is
  // loaded, and only then is the object made by class id.
  void SetUp() override {
    ASSERT_TRUE(softukey::InstallLibraries());
    ASSERT_TRUE(disp::LoadComponentLibrary(testenv::LibDir() + "/ZereSkfDev.so"));
    control_ = disp::CreateInstance(skfcontrol::kClassId);
    ASSERT_TRUE(control_);
  }
  std::unique_ptr<Dispatch> control_;
};

// The control is made with the main window, possibly before any vendor's
// library is there; the library that comes with a key is still found.
TEST(SkfControlMadeEarly, FindsALibraryInstalledAfterIt) {
  ASSERT_TRUE(disp::LoadComponentLibrary(testenv::LibDir() + "/ZereSkfDev.so"));
  std::unique_ptr<Dispatch> control = disp::CreateInstance(skfcontrol::kClassId);
  ASSERT_TRUE(control);
  EXPECT_EQ(Invoke(*control, skfcontrol::kKeyCount).result, Variant(int32_t{0}));
  EXPECT_EQ(LastError(*control), 0x10000001);

  ASSERT_TRUE(softukey::CreateKey(2603, "HT0001"));  // installs the key's libraries
  EXPECT_EQ(Invoke(*control, skfcontrol::kKeyCount).result, Variant(int32_t{1}));
  EXPECT_EQ(LastError(*control), 0);
}

// Uses two keys of different makes (2603 and 2804), so the count has to cover more than one vendor
// library.
TEST_F(SkfControl, CountsTheKeysOfEveryMakeAndNamesThemAsSm2Media) {
  ASSERT_TRUE(softukey::CreateKey(2603, "HT0001"));
  ASSERT_TRUE(softukey::CreateKey(2804, "GX0001"));
  Call count = Invoke(*control_, skfcontrol::kKeyCount);
  ASSERT_EQ(count.status, disp::kOk);
  EXPECT_EQ(count.result, Variant(int32_t{2}));
  EXPECT_EQ(LastError(*control_), 0);

  std::vector<std::string> media;
  // The expected media text is "国密IC卡-<key text>-(<serial>)". The serial is taken from whichever
  // one the text contains, so the check holds in either enumeration order.
  for (int32_t i = 0; i < 2; ++i) {
    Call text = Invoke(*control_, skfcontrol::kKeyText, {Variant(i)});
    Call m = Invoke(*control_, skfcontrol::kMediaText, {Variant(i)});
    ASSERT_EQ(m.status, disp::kOk);
    media.push_back(m.result.ToString().value_or(""));
    EXPECT_EQ(media.back(),
              "国密IC卡-" + *text.result.ToString() + "-(" +
                  (media.back().find("HT0001") != std::string::npos ? "HT0001" : "GX0001") + ")");
  }
  EXPECT_NE(media[0], media[1]);

  // Out of range: an empty text and an error code, not an exception.
  Call beyond = Invoke(*control_, skfcontrol::kMediaText, {Variant(int32_t{2})});
  EXPECT_EQ(beyond.status, disp::kOk);
  EXPECT_EQ(beyond.result, Variant(""));
  EXPECT_NE(LastError(*control_), 0);

  std::string mediaText;
  int keys = 0;
  // With two keys present, the helper reports 2 and leaves the text of the second one enumerated.
  EXPECT_TRUE(EnumerateControlKeys(*control_, mediaText, keys));
  EXPECT_EQ(keys, 2);
  EXPECT_EQ(mediaText, media[1]);

  ASSERT_EQ(softukey::Run("pull HT0001"), 0);
  ASSERT_EQ(softukey::Run("pull GX0001"), 0);
  // With none counted the text read before is left as it was.
  EXPECT_TRUE(EnumerateControlKeys(*control_, mediaText, keys));
  EXPECT_EQ(keys, 0);
  EXPECT_EQ(mediaText, media[1]);
  // Once both keys are gone, clearing the text makes the helper return false. The true result just
  // above came from the text it kept, not from a key it found.
  mediaText.clear();
  EXPECT_FALSE(EnumerateControlKeys(*control_, mediaText, keys));
}

TEST_F(SkfControl, MakesARequestAndWritesTheIssuedPairIntoTheContainer) {
  ASSERT_TRUE(softukey::CreateKey(2603, "HT0001"));
  std::string media;
  int keys = 0;
  ASSERT_TRUE(EnumerateControlKeys(*control_, media, keys));

  // The request is made on the enumerated media for the fixed container. It answers the new
  // signing public key as Base64.
  Call request =
      Invoke(*control_, skfcontrol::kRequest, {Variant(media), Variant(skfcontrol::kContainer)});
  ASSERT_EQ(request.status, disp::kOk);
  ASSERT_EQ(LastError(*control_), 0);
  auto blob = Base64Decode(*request.result.ToString());
  ASSERT_TRUE(blob);
  // 132 bytes = 4-byte bit length + 64-byte X + 64-byte Y. The bit length 256 is 0x00000100,
  // stored low byte first as 00 01 00 00.
  ASSERT_EQ(blob->size(), 132u);
  EXPECT_EQ(std::vector<unsigned char>(blob->begin(), blob->begin() + 4),
            (std::vector<unsigned char>{0x00, 0x01, 0x00, 0x00}));
  ECCPUBLICKEYBLOB requested;
  std::memcpy(&requested, blob->data(), sizeof(requested));
  std::vector<unsigned char> signPoint = PointOfBlob(requested);
  // The requested point must be the key that is now in the container's signing slot.
  EXPECT_EQ(ContainerPublicKey(true), signPoint);

  // The authority's answer: an encryption key pair enveloped for the new
  // signing key, and certificates for both keys.
  EVP_PKEY* signPublic = Sm2PublicKey(signPoint);
  ASSERT_TRUE(signPublic);
  // A fresh SM2 pair made here takes the part of the encryption pair the authority issues. It is
  // enveloped to the new signing key just below.
  EVP_PKEY* encKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  std::string error;
  ca::Bytes envelope = ca::MakeEnvelopedKeyPair(signPublic, encKey, error);
  ASSERT_EQ(envelope.size(), ca::kEnvelopedKeyPairSize) << error;
  auto simCa = ca::SimCa::Open(ca::SimCa::DefaultFolder(), error);
  ASSERT_TRUE(simCa) << error;
  ca::Bytes signCert = simCa->Issue({signPublic, "CN=王五,O=机构,C=CN", ca::CertUse::kSign}, error);
  ca::Bytes encCert = simCa->Issue({encKey, "CN=王五,O=机构,C=CN", ca::CertUse::kEnc}, error);
  ASSERT_FALSE(signCert.empty());
  ASSERT_FALSE(encCert.empty());

  // The envelope goes in as Base64 with the text "symmKey:\n". Success shows up as a true result
  // and as the container's encryption key becoming encKey.
  Call pair =
      Invoke(*control_, skfcontrol::kWriteKeyPair,
             {Variant(media), Variant(skfcontrol::kContainer),
              Variant(Base64Encode(envelope.data(), envelope.size())), Variant("symmKey:\n")});
  ASSERT_EQ(pair.status, disp::kOk);
  EXPECT_EQ(pair.result, Variant(true)) << LastError(*control_);
  EXPECT_EQ(ContainerPublicKey(false), PublicPoint(encKey));

  // The encryption certificate is sent PEM-armoured as kind 1. The signing certificate is sent as
  // bare Base64 as kind 2, so both input forms get exercised.
  std::string encPem = "-----BEGIN CERTIFICATE-----\n" +
                       Base64Encode(encCert.data(), encCert.size()) +
                       "\n-----END CERTIFICATE-----\n";
  Call writeEnc = Invoke(
      *control_, skfcontrol::kWriteCertificate,
      {Variant(media), Variant(skfcontrol::kContainer), Variant(int32_t{1}), Variant(encPem)});
  Call writeSign = Invoke(*control_, skfcontrol::kWriteCertificate,
                          {Variant(media), Variant(skfcontrol::kContainer), Variant(int32_t{2}),
                           Variant(Base64Encode(signCert.data(), signCert.size()))});
  EXPECT_EQ(writeEnc.result, Variant(true));
  EXPECT_EQ(writeSign.result, Variant(true));

  // What the key now holds is what the assistant reads on arrival.
  CKeyInfo& info = CKeyInfo::Instance();
  ASSERT_TRUE(info.ReadKey(2603));
  KeyCertInfo items;
  ASSERT_TRUE(info.ReadCertInfo(items));
  EXPECT_EQ(items[kCertOwner], "王五");
  // Strips the 28 bytes of "-----BEGIN CERTIFICATE-----\n" and the 26 of "\n-----END
  // CERTIFICATE-----". This only decodes when the stored PEM holds the Base64 as one unwrapped
  // line.
  EXPECT_EQ(Base64Decode(items[kCertSignPem].substr(28, items[kCertSignPem].size() - 28 - 26)),
            std::vector<unsigned char>(signCert.begin(), signCert.end()));
  EXPECT_EQ(
      Base64Decode(items[kCertEncryptPem].substr(28, items[kCertEncryptPem].size() - 28 - 26)),
      std::vector<unsigned char>(encCert.begin(), encCert.end()));
  EVP_PKEY_free(signPublic);
  EVP_PKEY_free(encKey);
}

// Each case names a call that must not throw. "AAAA" decodes to just 3 bytes, and 520 'A's to 390,
// which passes the length but names no device.
TEST_F(SkfControl, RefusesBadInputWithAnErrorCode) {
  ASSERT_TRUE(softukey::CreateKey(2603, "HT0001"));
  std::string media;
  int keys = 0;
  ASSERT_TRUE(EnumerateControlKeys(*control_, media, keys));
  Variant c(skfcontrol::kContainer);
  struct Case {
    const char* name;
    int dispid;
    std::vector<Variant> args;
    int status;
    bool checkError;  // a completed call with result false and an error code
  } cases[] = {
      {"garbage certificate",
       skfcontrol::kWriteCertificate,
       {Variant(media), c, Variant(int32_t{2}), Variant("MIIB")},
       disp::kOk,
       true},
      {"unknown kind",
       skfcontrol::kWriteCertificate,
       {Variant(media), c, Variant(int32_t{3}), Variant("MIIB")},
       disp::kOk,
       true},
      {"short key pair",
       skfcontrol::kWriteKeyPair,
       {Variant(media), c, Variant("AAAA"), Variant("")},
       disp::kOk,
       true},
      {"unknown device",
       skfcontrol::kWriteKeyPair,
       {Variant("国密IC卡-nobody-(0)"), c, Variant(std::string(520, 'A')), Variant("")},
       disp::kOk,
       true},
      {"missing argument", skfcontrol::kRequest, {Variant(media)}, disp::kBadParamCount, false},
      {"index not a number",
       skfcontrol::kMediaText,
       {Variant("first")},
       disp::kTypeMismatch,
       false},
      {"no such method", 4, {}, disp::kMemberNotFound, false},
  };
  // The status is checked for every case. Result false and a nonzero last error are checked only
  // for calls that reach the control; dispatch-level refusals (bad count, type, unknown id) stop
  // before it.
  for (const Case& k : cases) {
    Call call = Invoke(*control_, k.dispid, k.args);
    EXPECT_EQ(call.status, k.status) << k.name;
    if (k.checkError) {
      EXPECT_EQ(call.result, Variant(false)) << k.name;
      EXPECT_NE(LastError(*control_), 0) << k.name;
    }
  }
}

// Each key's user PIN is not the factory one, so every request must fail. Two requests per key
// show that a failed guess is not repeated.
TEST_F(SkfControl, NeverSpendsTheRetriesOfAHoldersOwnPin) {
  struct Case {
    const char* serial;
    const char* create;  // options of ukey create
    const char* setPin;  // options of ukey set-pin, or null
    const char* retriesAfterTwoRequests;
  };
  const Case cases[] = {
      // Changed by its holder: the key no longer calls it the default.
      {"HT0001", "", "--user 123456", "user PIN 10/10 retries"},
      // Made with a PIN of its own.
      {"HT0002", "--user-pin 111111", nullptr, "user PIN 10/10 retries"},
      // Calls another PIN its factory default: one retry goes on finding
      // out, none after that.
      {"HT0003", "", "--user 111111 --default", "user PIN 9/10 retries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    ASSERT_TRUE(softukey::CreateKey(2603, c.serial, c.create));
    if (c.setPin) {
      ASSERT_EQ(softukey::Run(std::string("set-pin ") + c.serial + " " + c.setPin), 0);
    }
    // Enumerates again before each request so the media text names the key created in this round.
    for (int request = 0; request < 2; ++request) {
      std::string media;
      int keys = 0;
      ASSERT_TRUE(EnumerateControlKeys(*control_, media, keys));
      Call made = Invoke(*control_, skfcontrol::kRequest,
                         {Variant(media), Variant(skfcontrol::kContainer)});
      EXPECT_EQ(made.result, Variant(""));
      EXPECT_NE(LastError(*control_), 0);
    }
    std::string shown;
    // The soft key's own report of retries left is what the case text is matched against.
    softukey::Run(std::string("show ") + c.serial, &shown);
    EXPECT_NE(shown.find(c.retriesAfterTwoRequests), std::string::npos) << shown;
    // The key is pulled so that only the next case's key is present in the next round.
    ASSERT_EQ(softukey::Run(std::string("pull ") + c.serial), 0);
  }
}

// The control keeps its own list of vendor libraries; it must name exactly
// the SKF libraries of the assistant's key type catalogue, in its order.
TEST(ZereSkfDevLibraries, AreTheCataloguesSkfLibraries) {
  std::vector<std::string> catalogue;
  for (const KeyType& type : KeyTypeCatalogue())
    if (!type.skfLibrary.empty()) catalogue.push_back(type.skfLibrary);
  std::vector<std::string> control(zere::kVendorSkfLibraries.begin(),
                                   zere::kVendorSkfLibraries.end());
  EXPECT_EQ(control, catalogue);
  EXPECT_EQ(zere::MediaTextOf("dev", "123"), MediaDescription("dev", "123"));
}

}  // namespace
