// CQelmorCtrl's dispatch: arguments checked against the type library
// (count, then each argument's coercion to its declared type), then the
// method by identifier; properties by get and put functions.
#include <limits>

#include "control/qelmor_ctrl.h"
#include "control/qelmor_ids.h"
#include "platform/text.h"

namespace qelmor {

namespace pd = platform::dispatch;

namespace {

// The arguments as the method declares them; false when one does not fit.
struct Args {
  // Slots are indexed by parameter position: a text parameter fills text[i], and a number fills
  // number[i]. For example, GetCertInfo(text, int, text) is read as t[0], n[1], t[2]. Unused slots
  // stay empty or zero.
  std::string text[3];
  int32_t number[3] = {};
};

// Reads in[i] for every declared parameter, so the argument count must already match paramCount,
// as Invoke checks first.
bool Coerce(const MemberInfo& m, const std::vector<pd::Variant>& in, Args& out) {
  for (int i = 0; i < m.paramCount; ++i) {
    if (m.params[i] == ParamType::kText) {
      auto t = in[static_cast<size_t>(i)].ToString();
      if (!t) return false;
      out.text[i] = std::move(*t);
    } else {
      auto n = in[static_cast<size_t>(i)].ToInt32();
      if (!n) return false;
      // A short parameter outside -32768..32767 fails here. For example, 40000 gives a type
      // mismatch, so s16 later never truncates.
      if (m.params[i] == ParamType::kShort &&
          (*n < std::numeric_limits<int16_t>::min() || *n > std::numeric_limits<int16_t>::max()))
        return false;
      out.number[i] = *n;
    }
  }
  return true;
}

// A text leaves the control as UTF-8 whatever bytes it holds: content that
// is not UTF-8 (opened or verified data a Windows sender wrote in code page
// 936, or binary data) is read as code page 936, as the control's texts
// always were, each byte that is no character there becoming '?'. A
// script bridge carries only valid text (a browser's native messaging
// takes JSON, which is UTF-8).
void AsScriptText(pd::Variant& value) {
  // Only text is converted; numbers, booleans and empty values pass through unchanged.
  if (value.type() != pd::Variant::Type::kString) return;
  std::string text = *value.ToString();
  // Valid UTF-8 passes through as it is. Any other text is read as code page 936.
  if (!platform::text::IsValidUtf8(text)) value = platform::text::FromGbk(text);
}

}  // namespace

// Names are looked up in the shared member table. Its error becomes the caller's status.
int CQelmorCtrl::IdOfName(const std::string& name, int& dispid) {
  return pd::FindMemberId(MemberNames(), name, dispid);
}

// These values are returned before any text conversion. kErrorCode always reads 0, kDevName always
// reads empty, and kDevPWD reads the PIN cache, which also sets both PINs.
int CQelmorCtrl::ReadProperty(int dispid, pd::Variant& value) {
  switch (dispid) {
    case dispid::kSignedData:
      value = state_.signedData;
      return pd::kOk;
    case dispid::kEncryptedData:
      value = state_.encryptedData;
      return pd::kOk;
    case dispid::kErrorCode:
      value = int32_t{0};
      return pd::kOk;
    case dispid::kDecryptedData:
      value = state_.decryptedData;
      return pd::kOk;
    case dispid::kAllCSP:
      value = state_.allCsp;
      return pd::kOk;
    case dispid::kDigestData:
      value = state_.digestData;
      return pd::kOk;
    case dispid::kSignProData:
      value = state_.signProData;
      return pd::kOk;
    case dispid::kAllUKeyList:
      value = state_.allUKeyList;
      return pd::kOk;
    case dispid::kDevName:
      value = GetDevName();
      return pd::kOk;
    case dispid::kDevPWD:
      value = GetDevPWD();
      return pd::kOk;
    default:
      return pd::kMemberNotFound;
  }
}

int CQelmorCtrl::GetProperty(int dispid, pd::Variant& value) {
  int rc = ReadProperty(dispid, value);
  // The value is converted only on success, so a failed read leaves it untouched.
  if (rc == pd::kOk) AsScriptText(value);
  return rc;
}

int CQelmorCtrl::PutProperty(int dispid, const pd::Variant& value) {
  const MemberInfo* m = FindMember(dispid);
  // A method identifier or an unknown one gives member-not-found; a read-only property gives
  // set-not-supported; and a value with no text form gives type-mismatch, in that order.
  if (!m || !m->property) return pd::kMemberNotFound;
  if (!m->writable) return kSetNotSupported;
  auto text = value.ToString();
  if (!text) return pd::kTypeMismatch;
  // Any writable property other than kDevName is handled as DevPWD.
  if (dispid == dispid::kDevName)
    SetDevName(*text);
  else
    SetDevPWD(*text);
  return pd::kOk;
}

int CQelmorCtrl::Invoke(int dispid, const std::vector<pd::Variant>& args, pd::Variant& result) {
  const MemberInfo* m = FindMember(dispid);
  // Checks run in this order: the member exists and is a method, the argument count matches, then
  // each argument is coerced. The first failure is returned and no method runs.
  if (!m || m->property) return pd::kMemberNotFound;
  if (static_cast<int>(args.size()) != m->paramCount) return pd::kBadParamCount;
  Args a;
  if (!Coerce(*m, args, a)) return pd::kTypeMismatch;
  const std::string* t = a.text;
  const int32_t* n = a.number;
  // Safe only because Coerce has already range-checked short parameters.
  auto s16 = [](int32_t v) { return static_cast<int16_t>(v); };
  switch (dispid) {
    case dispid::kInitialize:
      result = Initialize(t[0], t[1]);
      break;
    case dispid::kSign:
      result = Sign(t[0]);
      break;
    case dispid::kVerify:
      result = Verify(t[0], t[1]);
      break;
    case dispid::kEncrypt:
      result = Encrypt(t[0], t[1]);
      break;
    case dispid::kDecrypt:
      result = Decrypt(t[0]);
      break;
    case dispid::kCertParse:
      result = CertParse(t[0]);
      break;
    case dispid::kInitializeGM:
      result = InitializeGM(t[0], t[1]);
      break;
    case dispid::kGetAllCSPInfo:
      result = GetAllCSPInfo();
      break;
    case dispid::kDigest:
      result = Digest(t[0], s16(n[1]));
      break;
    case dispid::kGetLastErrorInfo:
      result = GetLastErrorInfo(n[0]);
      break;
    case dispid::kGetCertVersion:
      result = GetCertVersion();
      break;
    case dispid::kGetSerialNumber:
      result = GetSerialNumber();
      break;
    case dispid::kGetSignatureAlgorithm:
      result = GetSignatureAlgorithm();
      break;
    case dispid::kGetIssuer:
      result = GetIssuer();
      break;
    case dispid::kGetSubject:
      result = GetSubject();
      break;
    case dispid::kGetNotBefore:
      result = GetNotBefore();
      break;
    case dispid::kGetNotAfter:
      result = GetNotAfter();
      break;
    case dispid::kGetKeyUsage:
      result = GetKeyUsage();
      break;
    case dispid::kGetCert:
      result = GetCert();
      break;
    case dispid::kGetCertEx:
      result = GetCertEx(s16(n[0]));
      break;
    case dispid::kGetSubjectEx:
      result = GetSubjectEx(t[0]);
      break;
    case dispid::kGetIssuerEx:
      result = GetIssuerEx(t[0]);
      break;
    case dispid::kSetPasswd:
      result = SetPasswd(t[0], t[1], n[2]);
      break;
    case dispid::kClearPasswd:
      result = ClearPasswd();
      break;
    case dispid::kGetCertInfo:
      result = GetCertInfo(t[0], n[1], t[2]);
      break;
    case dispid::kVerifyCert:
      result = VerifyCert(t[0]);
      break;
    case dispid::kSignEnvelope:
      result = SignEnvelope(t[0]);
      break;
    case dispid::kVerifySignEnvelope:
      result = VerifySignEnvelope(t[0]);
      break;
    case dispid::kEncryptFile:
      result = EncryptFile(t[0], t[1], t[2]);
      break;
    case dispid::kDecryptFile:
      result = DecryptFile(t[0], t[1]);
      break;
    case dispid::kGetExtensionInfo:
      result = GetExtensionInfo(t[0]);
      break;
    case dispid::kCertParsePfx:
      result = CertParsePfx(t[0], t[1], t[2]);
      break;
    case dispid::kGetCertInfoPfx:
      result = GetCertInfoPfx(t[0], n[1], t[2]);
      break;
    case dispid::kGetUKeyList:
      result = GetUKeyList();
      break;
    case dispid::kSelectUKey:
      result = SelectUKey(t[0], t[1]);
      break;
    case dispid::kGetSKFUkeyList:
      result = GetSKFUkeyList();
      break;
    case dispid::kGetCertFromUKey:
      result = GetCertFromUKey(t[0]);
      break;
    case dispid::kIsLogIn:
      result = IsLogIn(t[0]);
      break;
    case dispid::kGetCertInfoEx:
      result = GetCertInfoEx(t[0], n[1], t[2]);
      break;
    case dispid::kSetDevEvent:
      result = SetDevEvent();
      break;
    case dispid::kAboutBox:
      AboutBox();
      // AboutBox has no result, so the caller receives an empty variant.
      result = pd::Variant();
      break;
    default:
      // An identifier the table knows but no case handles also counts as member-not-found.
      return pd::kMemberNotFound;
  }
  // Every method's text result leaves as UTF-8, converted the same way property reads are.
  AsScriptText(result);
  return pd::kOk;
}

}  // namespace qelmor
