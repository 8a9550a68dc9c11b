// The key and seal operations of CPluginOperations: certificates, seals,
// encryption and decryption, the device list, signing on a listed device
// and the PIN change.
#include <cstdlib>

#include "components/pkicom/contract.h"
#include "plugin/plugin_log.h"
#include "plugin/plugin_operations.h"

namespace {

// Every PIN check in this file refuses fewer than six bytes (size counts bytes, not characters)
// with -6002 and this text.
constexpr const char* kShortPin = "输入的密码长度不足6位!";
constexpr const char* kSuccess = "调用接口成功";

}  // namespace

AnswerMembers CPluginOperations::SOF_GetCertInfoA(const RequestParams& params) {
  // Cleared first so that a failure before ReadKeySn leaves no serial from an earlier key for
  // SOF_GetCertAndSeal to report.
  keySn_.clear();
  std::unique_ptr<KeyComponent> key;
  AnswerMembers failure;
  if (!CreateKey(key, failure)) return failure;
  // The kind's digit; a character that is no digit asks for kind 0.
  int32_t kind = params.certType.empty() ? 0 : std::atoi(params.certType.substr(0, 1).c_str());
  // Example: certType "2x" reads kind 2, "" and "a" read kind 0, and "12" reads kind 1, since only
  // the first character counts.
  std::optional<std::string> cert = key->Text(pkicom::kCertificateOfKind, {kind});
  if (!cert) return CallFailure(*key);
  certificate_ = *cert;
  // A call that succeeds but returns no certificate is a key-level failure, answered with the
  // component's error text.
  if (certificate_.empty()) return ComponentFailure(*key, -6007);
  std::optional<std::string> library = key->Text(pkicom::kLibraryName);
  if (!library) return CallFailure(*key);
  keyLibrary_ = *library;
  // No length check is made here, so any serial, even an empty one, is accepted.
  if (!ReadKeySn(*key, false, failure)) return failure;
  return {{"certinfo", certificate_}, {"retCode", "0"}, {"retMsg", kSuccess}};
}

AnswerMembers CPluginOperations::SOF_GetCertAndSeal(const RequestParams& params) {
  AnswerMembers certInfo = SOF_GetCertInfoA(params);
  // The success answer of SOF_GetCertInfoA starts with "certinfo" while every failure starts with
  // "retCode", so the first member tells them apart.
  if (certInfo.front().first != "certinfo") return certInfo;
  SealReading seals;
  // The stored seal lists are replaced only after a successful read; on failure the previous names
  // and images stay.
  if (!ReadSeals(seals)) return Failure(-6023, "初始化MakeSealV6组件失败!");
  sealNames_ = std::move(seals.names);
  sealImages_ = std::move(seals.images);
  // The device name comes from the library name that SOF_GetCertInfoA has just stored.
  AnswerMembers answer = {{"keytype", DeviceName()}};
  if (params.keyin) answer.push_back({"keysn", keySn_});
  answer.push_back({"retCode", "0"});
  answer.push_back({"retMsg", kSuccess});
  answer.push_back({"certinfo", certificate_});
  // Seals are numbered from 1: three images give seal1, seal2, seal3 and sealNum "3".
  answer.push_back({"sealNum", std::to_string(sealImages_.size())});
  for (size_t i = 0; i < sealImages_.size(); ++i)
    answer.push_back({"seal" + std::to_string(i + 1), sealImages_[i]});
  return answer;
}

AnswerMembers CPluginOperations::SOF_GetSealData(const RequestParams&) {
  SealReading seals;
  // Unlike SOF_GetCertAndSeal, the lists are replaced even when the read fails. No key is opened
  // here, so KeyType names the device of the last stored library name.
  bool made = ReadSeals(seals);
  sealNames_ = std::move(seals.names);
  sealImages_ = std::move(seals.images);
  if (!made || sealImages_.empty()) {
    message_ = "无签章图片";
    return {{"retCode", "-6025"}, {"KeyType", DeviceName()}, {"retMsg", message_}};
  }
  AnswerMembers answer = {{"retCode", "0"}, {"KeyType", DeviceName()}};
  for (size_t i = 0; i < sealImages_.size(); ++i)
    answer.push_back({"seal" + std::to_string(i + 1), sealImages_[i]});
  answer.push_back({"sealNum", std::to_string(sealImages_.size())});
  answer.push_back({"retMsg", "获取签章成功"});
  return answer;
}

AnswerMembers CPluginOperations::SOF_Encrpyt(const RequestParams& params) {
  // Encryption logs the key in with the PIN remembered by the last login, and fails before
  // touching the key when there is none.
  if (!login_.LoggedIn()) return Failure(-6024, "UKey未登录");
  if (params.Srcdata.empty()) return Failure(-6012, "加密原文不可为空!");
  std::unique_ptr<KeyComponent> key;
  AnswerMembers failure;
  if (!CreateKey(key, failure) || !LoginWith(*key, login_.Pin(), failure)) return failure;
  std::optional<std::string> encrypted = key->Text(pkicom::kEncrypt, {params.Srcdata, params.certpem});
  if (!encrypted) return CallFailure(*key);
  encrypted_ = *encrypted;
  if (encrypted_.empty()) return ComponentFailure(*key, -6015);
  return {{"retCode", "0"}, {"encData", encrypted_}, {"retMsg", "加密成功"}};
}

AnswerMembers CPluginOperations::SOF_DecryptEx(const RequestParams& params) {
  return Decrypt(params, false);
}

AnswerMembers CPluginOperations::SOF_ECCDecryptEx(const RequestParams& params) {
  return Decrypt(params, true);
}

AnswerMembers CPluginOperations::Decrypt(const RequestParams& params, bool ecc) {
  keySn_.clear();
  // Only the ECC form clears the library name and logs the ciphertext; the other form keeps the
  // previous keyLibrary_ until this call reads a new one.
  if (ecc) {
    keyLibrary_.clear();
    CPluginLog(kPluginLogInfo, "EncData:%s", params.EncData.c_str());
  }
  // The two forms answer the same checks with different numbers: empty data is -6010 for ECC and
  // -1 otherwise, and an empty result is -6017 or -1.
  if (params.EncData.empty()) return Failure(ecc ? -6010 : -1, "解密数据不可为空!");
  if (params.Pwd.size() < 6) return Failure(-6002, kShortPin);
  std::unique_ptr<KeyComponent> key;
  AnswerMembers failure;
  if (!CreateKey(key, failure) || !LoginWith(*key, params.Pwd, failure)) return failure;
  // The ECC form hands the PIN to the component again besides the login.
  std::optional<std::string> plain =
      ecc ? key->Text(pkicom::kEccDecrypt, {params.EncData, params.Pwd})
          : key->Text(pkicom::kDecrypt, {params.EncData});
  if (!plain) return CallFailure(*key);
  decrypted_ = *plain;
  if (decrypted_.empty()) return ComponentFailure(*key, ecc ? -6017 : -1);
  // The library name is read only after a decryption that returned data.
  std::optional<std::string> library = key->Text(pkicom::kLibraryName);
  if (!library) return CallFailure(*key);
  keyLibrary_ = *library;
  return {{"retCode", "0"}, {"DecData", decrypted_}, {"retMsg", "解密成功"}};
}

AnswerMembers CPluginOperations::SOF_GetKeyList(const RequestParams& params) {
  CPluginLog(kPluginLogInfo, "szKeyType:%s", params.KeyType.c_str());
  // The old list component is released before a new one is made, so a failed creation leaves
  // SOF_SignByCert refused until a later list succeeds.
  listComponent_.reset();
  deviceList_.clear();
  listComponent_ = KeyComponent::Create();
  listCreated_ = listComponent_ != nullptr;
  if (!listCreated_) return Failure(-6004, "初始化PKICOM组件失败!");
  std::optional<std::string> list = listComponent_->Text(pkicom::kDeviceList, {params.KeyType});
  if (!list) return CallFailure(*listComponent_);
  deviceList_ = *list;
  if (deviceList_.empty()) return ComponentFailure(*listComponent_, -6029);
  return {{"retCode", "0"}, {"DeviceList", deviceList_}, {"retMsg", "获取Key成功"}};
}

AnswerMembers CPluginOperations::SOF_SignByCert(const RequestParams& params) {
  // Signing works on the component that SOF_GetKeyList left, where KeyName picks the device.
  if (!listComponent_ || !listCreated_) return Failure(-6004, "PKICOM组件未初始化!");
  if (params.Srcdata.empty()) return Failure(-6001, "待签名的原文不能为空!");
  if (params.KeyName.empty()) return Failure(-6030, "选择的设备名称不能为空!");
  if (params.Pwd.size() < 6) return Failure(-6002, kShortPin);
  std::optional<std::string> signature =
      listComponent_->Text(pkicom::kSignOnDevice, {params.Srcdata, params.KeyName, params.Pwd});
  if (!signature) return CallFailure(*listComponent_);
  m_sSignedData = *signature;
  if (m_sSignedData.empty()) return ComponentFailure(*listComponent_, -6031);
  // The certificate is read from the same device by KeyName; an empty certificate is not treated
  // as a failure.
  std::optional<std::string> cert = listComponent_->Text(pkicom::kDeviceCertificate, {params.KeyName});
  if (!cert) return CallFailure(*listComponent_);
  certificate_ = *cert;
  return {{"retCode", "0"},
          {"signData", m_sSignedData},
          {"certdata", certificate_},
          {"retMsg", "签名成功"}};
}

AnswerMembers CPluginOperations::SOF_ChangePin(const RequestParams& params) {
  keySn_.clear();
  keyLibrary_.clear();
  if (params.KeyType.empty()) return Failure(-6032, "UKey类型不可为空!");
  // Both the old and the new PIN must be at least six bytes long.
  if (params.OldPwd.size() < 6 || params.Pwd.size() < 6) return Failure(-6002, kShortPin);
  std::unique_ptr<KeyComponent> key;
  AnswerMembers failure;
  if (!CreateKey(key, failure)) return failure;
  // The component answers with a number; anything but 0 counts as a refused change, answered -6033
  // with its error text.
  std::optional<int32_t> rc = key->Number(pkicom::kChangePin, {params.KeyType, params.OldPwd, params.Pwd});
  if (!rc) return CallFailure(*key);
  if (*rc != 0) return ComponentFailure(*key, -6033);
  // A login remembered with the old PIN would log the key in with a PIN it
  // no longer takes and spend one of its retries at every signing call:
  // that login ends, and the page logs in again with the new PIN.
  if (login_.LoggedIn() && login_.Pin() == params.OldPwd) login_.Clear();
  // The serial is read after the change and returned as keysn, with no length check.
  if (!ReadKeySn(*key, false, failure)) return failure;
  return {{"retCode", "0"}, {"keysn", keySn_}, {"retMsg", "修改密码成功"}};
}
