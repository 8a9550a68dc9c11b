/*
 * A fixed table describes each member of the control's dispatch interface: its name, dispatch id,
 * whether it is a property and writable, its result type, and up to three typed, named parameters.
 * The ten properties come first, then the methods. Members hands out the whole table. FindMember
 * looks a row up by dispatch id. MemberNames hands out a name-to-id table that is built once from
 * the same rows, so names and ids cannot disagree between the two views.
 */
#include "control/qelmor_ids.h"

#include <array>

namespace qelmor {

namespace {

using P = ParamType;
using R = ResultType;

// clang-format off
const MemberInfo kMembers[] = {
    {"SignedData", dispid::kSignedData, true, false, R::kText, 0, {}, {}},
    {"EncryptedData", dispid::kEncryptedData, true, false, R::kText, 0, {}, {}},
    {"ErrorCode", dispid::kErrorCode, true, false, R::kLong, 0, {}, {}},
    {"DecryptedData", dispid::kDecryptedData, true, false, R::kText, 0, {}, {}},
    {"AllCSP", dispid::kAllCSP, true, false, R::kText, 0, {}, {}},
    {"DigestData", dispid::kDigestData, true, false, R::kText, 0, {}, {}},
    {"SignProData", dispid::kSignProData, true, false, R::kText, 0, {}, {}},
    {"AllUKeyList", dispid::kAllUKeyList, true, false, R::kText, 0, {}, {}},
    {"DevName", dispid::kDevName, true, true, R::kText, 0, {}, {}},
    {"DevPWD", dispid::kDevPWD, true, true, R::kText, 0, {}, {}},
    {"Initialize", dispid::kInitialize, false, false, R::kBool, 2, {P::kText, P::kText}, {"ProviderName", "Password"}},
    {"Sign", dispid::kSign, false, false, R::kBool, 1, {P::kText}, {"Content"}},
    {"Verify", dispid::kVerify, false, false, R::kBool, 2, {P::kText, P::kText}, {"Content", "SignedData"}},
    {"Encrypt", dispid::kEncrypt, false, false, R::kBool, 2, {P::kText, P::kText}, {"Content", "CertPem"}},
    {"Decrypt", dispid::kDecrypt, false, false, R::kBool, 1, {P::kText}, {"EncryptedData"}},
    {"CertParse", dispid::kCertParse, false, false, R::kBool, 1, {P::kText}, {"CertPem"}},
    {"InitializeGM", dispid::kInitializeGM, false, false, R::kBool, 2, {P::kText, P::kText}, {"GMDLLFileName", "Password"}},
    {"GetAllCSPInfo", dispid::kGetAllCSPInfo, false, false, R::kBool, 0, {}, {}},
    {"Digest", dispid::kDigest, false, false, R::kBool, 2, {P::kText, P::kShort}, {"srcData", "algo"}},
    {"GetLastErrorInfo", dispid::kGetLastErrorInfo, false, false, R::kText, 1, {P::kLong}, {"errorid"}},
    {"GetCertVersion", dispid::kGetCertVersion, false, false, R::kText, 0, {}, {}},
    {"GetSerialNumber", dispid::kGetSerialNumber, false, false, R::kText, 0, {}, {}},
    {"GetSignatureAlgorithm", dispid::kGetSignatureAlgorithm, false, false, R::kText, 0, {}, {}},
    {"GetIssuer", dispid::kGetIssuer, false, false, R::kText, 0, {}, {}},
    {"GetSubject", dispid::kGetSubject, false, false, R::kText, 0, {}, {}},
    {"GetNotBefore", dispid::kGetNotBefore, false, false, R::kText, 0, {}, {}},
    {"GetNotAfter", dispid::kGetNotAfter, false, false, R::kText, 0, {}, {}},
    {"GetKeyUsage", dispid::kGetKeyUsage, false, false, R::kText, 0, {}, {}},
    {"GetCert", dispid::kGetCert, false, false, R::kText, 0, {}, {}},
    {"GetCertEx", dispid::kGetCertEx, false, false, R::kText, 1, {P::kShort}, {"CertType"}},
    {"GetSubjectEx", dispid::kGetSubjectEx, false, false, R::kText, 1, {P::kText}, {"Item"}},
    {"GetIssuerEx", dispid::kGetIssuerEx, false, false, R::kText, 1, {P::kText}, {"Item"}},
    {"SetPasswd", dispid::kSetPasswd, false, false, R::kBool, 3, {P::kText, P::kText, P::kLong}, {"szInterface", "szPasswd", "lCKType"}},
    {"ClearPasswd", dispid::kClearPasswd, false, false, R::kBool, 0, {}, {}},
    {"GetCertInfo", dispid::kGetCertInfo, false, false, R::kText, 3, {P::kText, P::kLong, P::kText}, {"szCertPem", "lItem", "szExOid"}},
    {"VerifyCert", dispid::kVerifyCert, false, false, R::kBool, 1, {P::kText}, {"szCertPem"}},
    {"SignEnvelope", dispid::kSignEnvelope, false, false, R::kText, 1, {P::kText}, {"szData"}},
    {"VerifySignEnvelope", dispid::kVerifySignEnvelope, false, false, R::kText, 1, {P::kText}, {"szSigned"}},
    {"EncryptFile", dispid::kEncryptFile, false, false, R::kBool, 3, {P::kText, P::kText, P::kText}, {"strFromFile", "strEncFile", "strCertPem"}},
    {"DecryptFile", dispid::kDecryptFile, false, false, R::kBool, 2, {P::kText, P::kText}, {"strEncFile", "strToFile"}},
    {"GetExtensionInfo", dispid::kGetExtensionInfo, false, false, R::kText, 1, {P::kText}, {"Item"}},
    {"CertParsePfx", dispid::kCertParsePfx, false, false, R::kBool, 3, {P::kText, P::kText, P::kText}, {"strPathName", "strPassWord", "strToWhere"}},
    {"GetCertInfoPfx", dispid::kGetCertInfoPfx, false, false, R::kText, 3, {P::kText, P::kLong, P::kText}, {"szPathName", "lItem", "szPassWord"}},
    {"GetUKeyList", dispid::kGetUKeyList, false, false, R::kBool, 0, {}, {}},
    {"SelectUKey", dispid::kSelectUKey, false, false, R::kBool, 2, {P::kText, P::kText}, {"strDevName", "strPWD"}},
    {"GetSKFUkeyList", dispid::kGetSKFUkeyList, false, false, R::kLong, 0, {}, {}},
    {"GetCertFromUKey", dispid::kGetCertFromUKey, false, false, R::kText, 1, {P::kText}, {"strDevName"}},
    {"IsLogIn", dispid::kIsLogIn, false, false, R::kBool, 1, {P::kText}, {"strDevName"}},
    {"GetCertInfoEx", dispid::kGetCertInfoEx, false, false, R::kText, 3, {P::kText, P::kLong, P::kText}, {"szCertPem", "lItem", "szExOid"}},
    {"SetDevEvent", dispid::kSetDevEvent, false, false, R::kLong, 0, {}, {}},
    {"AboutBox", dispid::kAboutBox, false, false, R::kNone, 0, {}, {}},
};
// clang-format on

constexpr size_t kCount = sizeof(kMembers) / sizeof(kMembers[0]);

// kMembers is a constant aggregate, so it is already filled when this lambda runs during dynamic
// initialization; the lambda is invoked once and its copy is kept.
const std::array<platform::dispatch::MemberName, kCount> kNames = [] {
  std::array<platform::dispatch::MemberName, kCount> names{};
  // Each row's name and dispatch id go to the same index, so position i in kNames and in kMembers
  // describe the same member.
  for (size_t i = 0; i < kCount; ++i) names[i] = {kMembers[i].name, kMembers[i].dispid};
  return names;
}();

}  // namespace

// The span covers every row, including the unused parameter slots; a reader takes only the first
// paramCount of them. For example, Digest uses two slots (text, then short) and its third slot
// stays zero.
std::span<const MemberInfo> Members() {
  return kMembers;
}

// A linear scan that returns the first row with a matching id. The ids in the table are distinct,
// so at most one row matches. An id with no row, such as 0 or 51, gives nullptr. The returned
// pointer points into the static table and stays valid for the whole run.
const MemberInfo* FindMember(int id) {
  for (const MemberInfo& m : kMembers)
    if (m.dispid == id) return &m;
  return nullptr;
}

// Returns a span over the table built above, so no copy is made per call.
std::span<const platform::dispatch::MemberName> MemberNames() {
  return kNames;
}

}  // namespace qelmor
