// The control's fixed identity: its type library, classes and dispatch
// identifiers, as pages and the registry know them.
#pragma once

#include <span>

#include "platform/dispatch/member_names.h"

namespace qelmor {

// RegisterTypeLib writes the library id and help text under TypeLib\<id>\1.0. The same id also
// goes into each interface's and the control class's TypeLib key, so all these places must use
// this one value.
inline constexpr const char* kTypeLibId = "{B3918642-A623-4383-9EAA-EF9D5B1A74A7}";
inline constexpr const char* kTypeLibName = "QelmorLib";
inline constexpr const char* kTypeLibHelp = "Qelmor ActiveX Control module";
// The control's class key, CLSID\<this id>, also receives the Implemented Categories marks, and
// the top-level kProgId key links back to it.
inline constexpr const char* kClassId = "{2B92874C-DCA6-4641-AEA5-BAEDE459B41C}";
inline constexpr const char* kProgId = "Qelmor.QelmorCtrl.1";
inline constexpr const char* kDispatchIid = "{6CE765B1-CD1B-44A0-ABE6-66723E25BB44}";
inline constexpr const char* kDispatchHelp = "Dispatch interface for Qelmor Control";
inline constexpr const char* kEventsIid = "{CF933045-B1C9-4ECE-A7D1-AE3E9AE6C3A8}";
// Used as a top-level program id key whose CLSID subkey points at kPropPageClassId.
inline constexpr const char* kPropPageProgId = "Qelmor.QelmorPropPage.1";
// The property page's class id is the framework's own choice; fixed here so
// registration and removal agree.
inline constexpr const char* kPropPageClassId = "{A6E3F1C4-5B27-4D0E-9C61-3F2B8E7D4A10}";

// DeclareCategory registers each of these ids under Component Categories and lists it under the
// control class's Implemented Categories.
inline constexpr const char* kCatidSafeForInitializing = "{7DD95802-9882-11CF-9FA9-00AA006C42C4}";
inline constexpr const char* kCatidSafeForScripting = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";

namespace dispid {
// Properties.
inline constexpr int kSignedData = 1;
// Properties take 1 to 10 and methods take 11 to 50, in the same order as the rows of kMembers.
// Each value must stay distinct, since FindMember returns the first row it finds with a matching
// id.
inline constexpr int kEncryptedData = 2;
inline constexpr int kErrorCode = 3;
inline constexpr int kDecryptedData = 4;
inline constexpr int kAllCSP = 5;
inline constexpr int kDigestData = 6;
inline constexpr int kSignProData = 7;
inline constexpr int kAllUKeyList = 8;
inline constexpr int kDevName = 9;
inline constexpr int kDevPWD = 10;
// Methods.
inline constexpr int kInitialize = 11;
inline constexpr int kSign = 12;
inline constexpr int kVerify = 13;
inline constexpr int kEncrypt = 14;
inline constexpr int kDecrypt = 15;
inline constexpr int kCertParse = 16;
inline constexpr int kInitializeGM = 17;
inline constexpr int kGetAllCSPInfo = 18;
inline constexpr int kDigest = 19;
inline constexpr int kGetLastErrorInfo = 20;
inline constexpr int kGetCertVersion = 21;
inline constexpr int kGetSerialNumber = 22;
inline constexpr int kGetSignatureAlgorithm = 23;
inline constexpr int kGetIssuer = 24;
inline constexpr int kGetSubject = 25;
inline constexpr int kGetNotBefore = 26;
inline constexpr int kGetNotAfter = 27;
inline constexpr int kGetKeyUsage = 28;
inline constexpr int kGetCert = 29;
inline constexpr int kGetCertEx = 30;
inline constexpr int kGetSubjectEx = 31;
inline constexpr int kGetIssuerEx = 32;
inline constexpr int kSetPasswd = 33;
inline constexpr int kClearPasswd = 34;
inline constexpr int kGetCertInfo = 35;
inline constexpr int kVerifyCert = 36;
inline constexpr int kSignEnvelope = 37;
inline constexpr int kVerifySignEnvelope = 38;
inline constexpr int kEncryptFile = 39;
inline constexpr int kDecryptFile = 40;
inline constexpr int kGetExtensionInfo = 41;
inline constexpr int kCertParsePfx = 42;
inline constexpr int kGetCertInfoPfx = 43;
inline constexpr int kGetUKeyList = 44;
inline constexpr int kSelectUKey = 45;
inline constexpr int kGetSKFUkeyList = 46;
inline constexpr int kGetCertFromUKey = 47;
inline constexpr int kIsLogIn = 48;
inline constexpr int kGetCertInfoEx = 49;
inline constexpr int kSetDevEvent = 50;
// This is the only negative id; it lies outside the 1 to 50 run.
inline constexpr int kAboutBox = -552;
}  // namespace dispid

// Parameter kinds of the type library.
enum class ParamType { kText, kShort, kLong };
// Only the AboutBox row uses kNone.
enum class ResultType { kNone, kBool, kText, kLong };

// One row of the dispatch table.
struct MemberInfo {
  const char* name;
  int dispid;
  // True only for the ten rows with ids 1 to 10.
  bool property;
  bool writable;      // properties only
  ResultType result;  // a property's type for properties
  // Gives how many leading slots of params and paramNames are used, from 0 to 3. Properties always
  // have 0.
  int paramCount;
  ParamType params[3];
  const char* paramNames[3];
};

// Every member of the dispatch interface, properties first.
std::span<const MemberInfo> Members();
// Returns nullptr for an unknown id; otherwise a pointer into the static table.
const MemberInfo* FindMember(int dispid);
// The name table for IdOfName.
std::span<const platform::dispatch::MemberName> MemberNames();

}  // namespace qelmor
