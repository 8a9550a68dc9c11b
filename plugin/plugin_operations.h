// The operations a web page calls by the `label` of its request. One object
// exists for the process; its results stay between requests and are shared
// by both listeners, so it is only used under the request lock. Apart from
// SOF_GetVersion every operation works through the key component PKICOM or
// the seal component MakeSealV6 (plugin/components.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/answer.h"
#include "plugin/components.h"
#include "plugin/login_state.h"
#include "plugin/request_params.h"
#include "plugin/version.h"

class CPluginOperations {
 public:
  static CPluginOperations& Instance();

  // The service's own version; needs no key.
  AnswerMembers SOF_GetVersion(const RequestParams& params);

  // Authentication (SOF_Auth, SOF_SignAdvance and SOF_CertAuth run these
  // steps), against a server signature, and the login checks.
  AnswerMembers SOF_Auth(const RequestParams& params);
  AnswerMembers SOF_AuthUp(const RequestParams& params);
  AnswerMembers SOF_IsLogin(const RequestParams& params);
  AnswerMembers SOF_LoginSign(const RequestParams& params);
  AnswerMembers SOF_SignAfterLogin(const RequestParams& params);
  AnswerMembers SOF_BatchSign(const RequestParams& params);
  AnswerMembers SOF_QuickSign(const RequestParams& params);

  // Certificates and seals.
  AnswerMembers SOF_GetCertInfoA(const RequestParams& params);
  AnswerMembers SOF_GetCertAndSeal(const RequestParams& params);
  AnswerMembers SOF_GetSealData(const RequestParams& params);

  // Encryption, the device list, signing on a listed device, the PIN.
  AnswerMembers SOF_Encrpyt(const RequestParams& params);
  AnswerMembers SOF_DecryptEx(const RequestParams& params);
  AnswerMembers SOF_ECCDecryptEx(const RequestParams& params);
  AnswerMembers SOF_GetKeyList(const RequestParams& params);
  AnswerMembers SOF_SignByCert(const RequestParams& params);
  AnswerMembers SOF_ChangePin(const RequestParams& params);

  // Runs the operation named `label` exactly (case-sensitive). False when no
  // operation has that name; `answer` is then untouched.
  bool Run(std::string_view label, const RequestParams& params, AnswerMembers& answer);

  // The PIN prompt SOF_LoginSign shows: kIdOk with the PIN in `slot`, or
  // kIdCancel. The process's user interface unless a test sets another.
  using PasswordPrompt = int (*)(std::string& slot);
  void SetPasswordPrompt(PasswordPrompt prompt) { prompt_ = prompt; }

  // Back to the state of a fresh process (tests).
  void Reset();

 private:
  // An answer of failure: the number and the message.
  AnswerMembers Failure(int code, std::string message);
  // The answer when a component call itself failed.
  AnswerMembers CallFailure(const KeyComponent& key);
  // Failure `code` with the component's error text.
  AnswerMembers ComponentFailure(KeyComponent& key, int code);

  // Common steps; each gives an answer only when it fails.
  bool CreateKey(std::unique_ptr<KeyComponent>& key, AnswerMembers& failure);
  bool LoginWith(KeyComponent& key, const std::string& pin, AnswerMembers& failure);
  bool SignByAuthType(KeyComponent& key, const std::string& data, const std::string& authType,
                      int emptyCode, const char* badTypeMessage, AnswerMembers& failure);
  bool ReadKeySn(KeyComponent& key, bool checkLength, AnswerMembers& failure);
  bool ReadCertificate(KeyComponent& key, AnswerMembers& failure);
  AnswerMembers BatchSign(const RequestParams& params, bool quick);
  AnswerMembers Decrypt(const RequestParams& params, bool ecc);
  AnswerMembers AuthAnswer();
  std::string DeviceName() const;

  LoginState login_;
  std::string message_;
  std::string m_sSignedData;
  std::string keySn_;
  std::string keyLibrary_;
  std::string certificate_;
  std::string encrypted_;
  std::string decrypted_;
  std::string deviceList_;
  std::vector<std::string> sealImages_;
  std::vector<std::string> sealNames_;
  std::unique_ptr<KeyComponent> listComponent_;
  bool listCreated_ = false;
  PasswordPrompt prompt_ = nullptr;
};
