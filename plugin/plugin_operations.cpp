/*
 * Dispatches a request label through a fixed table of member pointers and holds the helper steps
 * the operations share. Each failure goes through Failure, which records its text in message_ and
 * returns retCode and retMsg. The bool helpers fill `failure` for the caller to return. Component
 * results are kept in members (signature, serial, certificate) that the answers and later
 * operations read. Reset rebuilds the object but keeps the installed prompt.
 */
#include "plugin/plugin_operations.h"

#include <cstdio>

#include "components/pkicom/contract.h"
#include "plugin/key_device_name.h"
#include "plugin/plugin_log.h"

namespace {

using Operation = AnswerMembers (CPluginOperations::*)(const RequestParams&);

struct Entry {
  std::string_view label;
  Operation run;
};

// Looked up in order; the first exact match runs.
const Entry kOperations[] = {
    {"SOF_Auth", &CPluginOperations::SOF_Auth},
    {"SOF_SignAdvance", &CPluginOperations::SOF_Auth},
    {"SOF_CertAuth", &CPluginOperations::SOF_Auth},
    {"SOF_AuthUp", &CPluginOperations::SOF_AuthUp},
    {"SOF_IsLogin", &CPluginOperations::SOF_IsLogin},
    {"SOF_LoginSign", &CPluginOperations::SOF_LoginSign},
    {"SOF_BatchSign", &CPluginOperations::SOF_BatchSign},
    {"SOF_QuickSign", &CPluginOperations::SOF_QuickSign},
    {"SOF_GetCertInfoA", &CPluginOperations::SOF_GetCertInfoA},
    {"SOF_GetCertAndSeal", &CPluginOperations::SOF_GetCertAndSeal},
    {"SOF_GetVersion", &CPluginOperations::SOF_GetVersion},
    {"SOF_SignAfterLogin", &CPluginOperations::SOF_SignAfterLogin},
    {"SOF_GetSealData", &CPluginOperations::SOF_GetSealData},
    {"SOF_Encrpyt", &CPluginOperations::SOF_Encrpyt},
    {"SOF_DecryptEx", &CPluginOperations::SOF_DecryptEx},
    {"SOF_ECCDecryptEx", &CPluginOperations::SOF_ECCDecryptEx},
    {"SOF_GetKeyList", &CPluginOperations::SOF_GetKeyList},
    {"SOF_SignByCert", &CPluginOperations::SOF_SignByCert},
    {"SOF_ChangePin", &CPluginOperations::SOF_ChangePin},
};

// A component call that reports a failing status: the call, not the key,
// went wrong (the component refused its arguments or lacks the slot). The
// service answers it with this number and goes on serving.
constexpr int kComponentCallFailed = -6090;

}  // namespace

CPluginOperations& CPluginOperations::Instance() {
  // Lives until the process ends, like the listener threads that use it.
  static CPluginOperations* operations = new CPluginOperations();
  return *operations;
}

void CPluginOperations::Reset() {
  // Assigning a fresh object sets prompt_ back to nullptr, so it is saved here and restored after
  // the assignment.
  PasswordPrompt prompt = prompt_;
  listComponent_.reset();
  *this = CPluginOperations();
  prompt_ = prompt;
}

AnswerMembers CPluginOperations::SOF_GetVersion(const RequestParams&) {
  return {{"retCode", "0"}, {"retMsg", "成功获取版本号"}, {"version", kPluginVersion}};
}

bool CPluginOperations::Run(std::string_view label, const RequestParams& params,
                            AnswerMembers& answer) {
  // A linear, exact comparison, so "sof_auth" or a label with a trailing space matches nothing and
  // Run returns false.
  for (const Entry& entry : kOperations) {
    if (entry.label == label) {
      answer = (this->*entry.run)(params);
      return true;
    }
  }
  return false;
}

AnswerMembers CPluginOperations::Failure(int code, std::string message) {
  message_ = std::move(message);
  // The text is also kept in message_, which holds the most recent failure's message.
  return {{"retCode", std::to_string(code)}, {"retMsg", message_}};
}

AnswerMembers CPluginOperations::CallFailure(const KeyComponent& key) {
  char text[128];
  // The status prints as eight hex digits, so a negative status shows in two's complement, e.g. -1
  // as 0xFFFFFFFF.
  std::snprintf(text, sizeof(text), "调用PKICOM组件接口失败(接口%d,错误码0x%08X)", key.FailedSlot(),
                static_cast<unsigned>(key.FailedStatus()));
  return Failure(kComponentCallFailed, text);
}

AnswerMembers CPluginOperations::ComponentFailure(KeyComponent& key, int code) {
  return Failure(code, key.LastError());
}

bool CPluginOperations::CreateKey(std::unique_ptr<KeyComponent>& key, AnswerMembers& failure) {
  // Each operation creates its own component here; only SOF_GetKeyList keeps one across requests,
  // in listComponent_.
  key = KeyComponent::Create();
  if (key) return true;
  failure = Failure(-6004, "初始化PKICOM组件失败!");
  return false;
}

bool CPluginOperations::LoginWith(KeyComponent& key, const std::string& pin,
                                  AnswerMembers& failure) {
  // The result is not looked at: a wrong PIN shows as the next call's
  // empty result.
  if (key.Number(pkicom::kLogin, {"P11", pin, int32_t{1}})) return true;
  failure = CallFailure(key);
  return false;
}

bool CPluginOperations::SignByAuthType(KeyComponent& key, const std::string& data,
                                       const std::string& authType, int emptyCode,
                                       const char* badTypeMessage, AnswerMembers& failure) {
  // Only "P7" and "P1" choose a slot; any other text, empty included, leaves 0, which marks an
  // unknown type here.
  int slot = authType == "P7" ? pkicom::kSignP7 : authType == "P1" ? pkicom::kSignP1 : 0;
  if (slot == 0) {
    failure = Failure(-6005, badTypeMessage);
    return false;
  }
  std::optional<std::string> signature = key.Text(slot, {data});
  if (!signature) {
    failure = CallFailure(key);
    return false;
  }
  // The signature replaces m_sSignedData before the empty check, so an empty result also wipes the
  // previous signature.
  m_sSignedData = *signature;
  if (m_sSignedData.empty()) {
    failure = ComponentFailure(key, emptyCode);
    return false;
  }
  return true;
}

bool CPluginOperations::ReadKeySn(KeyComponent& key, bool checkLength, AnswerMembers& failure) {
  std::optional<std::string> serial = key.Text(pkicom::kHardwareSerial);
  if (!serial) {
    failure = CallFailure(key);
    return false;
  }
  keySn_ = *serial;
  // With checkLength, a serial of four bytes or fewer is refused: "1234" fails and "12345" passes.
  // Without it, even an empty serial is accepted.
  if (checkLength && keySn_.size() <= 4) {
    failure = Failure(-6006, "获取UKey硬件序列号长度异常!");
    return false;
  }
  return true;
}

bool CPluginOperations::ReadCertificate(KeyComponent& key, AnswerMembers& failure) {
  // Asks for the certificate at index 0; an empty result is reported as -6008 with the component's
  // error text.
  std::optional<std::string> cert = key.Text(pkicom::kCertificate, {int32_t{0}});
  if (!cert) {
    failure = CallFailure(key);
    return false;
  }
  certificate_ = *cert;
  if (certificate_.empty()) {
    failure = ComponentFailure(key, -6008);
    return false;
  }
  return true;
}

// It follows keyLibrary_, so it names the device of the last operation that read the library name,
// and the unknown-device text after one that cleared it.
std::string CPluginOperations::DeviceName() const { return KeyDeviceName(keyLibrary_); }
