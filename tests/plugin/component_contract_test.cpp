// The numbers the plug-in service and its outside components agree on,
// pinned in one table: the key component's identities and slots, and the
// seal component's identity and the dispatch ids of the seal walk.
#include <gtest/gtest.h>

#include <string>

#include "components/pkicom/contract.h"
#include "components/seal/contract.h"

namespace {

TEST(ComponentContracts, IdentitiesAndCallNumbers) {
  // EXPECT_STREQ compares the text, so the braces and the letter case must match too.
  EXPECT_STREQ(pkicom::kClassId, "{9F0451F4-0C82-4D2A-AC60-0BDF3F94CF04}");
  EXPECT_STREQ(pkicom::kInterfaceId, "{CB8195F2-90E0-4BDB-8B74-9A15ACB51EEE}");
  EXPECT_STREQ(sealcomponent::kClassId, "{3F1A0364-AD32-4E2F-B550-14B878E2ECB1}");
  // Each row carries its name into the failure message, so a mismatch names the call.
  const struct {
    const char* name;
    int number;
    int expected;
  } numbers[] = {
      {"login", pkicom::kLogin, 3},
      {"PKCS#7 sign", pkicom::kSignP7, 4},
      {"PKCS#7 verify", pkicom::kVerifyP7, 5},
      {"certificate", pkicom::kCertificate, 6},
      {"PKCS#1 sign", pkicom::kSignP1, 7},
      {"PKCS#1 verify", pkicom::kVerifyP1, 8},
      {"last error", pkicom::kLastError, 14},
      {"encrypt", pkicom::kEncrypt, 15},
      {"decrypt", pkicom::kDecrypt, 16},
      {"hardware serial", pkicom::kHardwareSerial, 25},
      {"certificate of a kind", pkicom::kCertificateOfKind, 26},
      {"library name", pkicom::kLibraryName, 27},
      {"SM2 decrypt", pkicom::kEccDecrypt, 28},
      {"quick start", pkicom::kQuickStart, 30},
      {"quick sign", pkicom::kQuickSign, 31},
      {"quick end", pkicom::kQuickEnd, 32},
      {"device list", pkicom::kDeviceList, 34},
      {"sign on a device", pkicom::kSignOnDevice, 35},
      {"device certificate", pkicom::kDeviceCertificate, 36},
      {"change PIN", pkicom::kChangePin, 37},
      {"seal: find the key", sealcomponent::kFindKey, 76},
      {"seal: open the store", sealcomponent::kOpenStore, 57},
      {"seal: next handle", sealcomponent::kNextSeal, 36},
      {"seal: select", sealcomponent::kSelectSeal, 37},
      {"seal: name", sealcomponent::kSealName, 2},
      {"seal: image", sealcomponent::kSealImage, 91},
  };
  // A number may appear more than once: 36 is both the key component's device certificate and the
  // seal walk's next handle. Each constant is checked only against its own expected value.
  for (const auto& n : numbers) EXPECT_EQ(n.number, n.expected) << n.name;
}

}  // namespace
