// CP11Key: the renewal's writing of a certificate pair through the key
// vendor's PKCS#11 library (PostponeCertWithP11). The certificate objects on
// the key are replaced; the key pairs stay where they are. The main window
// owns one; each call loads the library, works in one read-write session and
// finalises it again, keeping nothing but the last message.
#pragma once

#include <p11-kit/pkcs11.h>

#include <set>
#include <string>

// Result codes of PostponeCertWithP11.
inline constexpr int kP11LoadFailed = -3001;            // "初始化P11库失败"
inline constexpr int kP11NoFunctionListEntry = -3002;   // "P11函数初始化失败"
inline constexpr int kP11NoFunctionList = -3003;        // "Get Function List Pointer Error"
inline constexpr int kP11InitializeFailed = -3004;      // "C_Initialize初始化失败"
inline constexpr int kP11SlotListFailed = -3005;        // "C_GetSlotList 失败"
inline constexpr int kP11NoToken = -3006;               // "没有发现设备"
inline constexpr int kP11StepFailed = -3007;            // the step's own message
// A certificate text under 512 characters: "证书base64码长度异常", nothing
// written. Next to the layer's other codes, so a caller can tell it apart
// from a refusal of the key.
inline constexpr int kP11CertificateTextTooShort = -3008;
inline constexpr int kP11InvalidKeyType = -5003;        // "无效的UKEY类型"

// The words of a walk that found no certificate object to take either
// certificate (result -3007).
inline constexpr const char* kP11NothingReplacedText = "未找到可更新的证书对象";

// Certificate texts shorter than this are refused before any library loads.
inline constexpr size_t kP11MinCertificateText = 512;

class CP11Key {
 public:
  CP11Key() = default;
  ~CP11Key();
  CP11Key(const CP11Key&) = delete;
  CP11Key& operator=(const CP11Key&) = delete;

  // Writes the signing and the encryption certificate (Base64 text) into
  // the key of CurrentKeyType. `media` plays no part. 0 when the walk of the
  // key's certificate objects ended with every chosen object replaced and at
  // least one replaced; otherwise a code above with its words in `message`
  // (-3007 also when a replacement was refused, after the walk has gone on
  // to the other objects).
  int PostponeCertWithP11(const std::string& media, const std::string& signCert,
                          const std::string& encCert);

  std::string message;      // words of the last failure
  size_t lastCertLength = 0;  // bytes of the last decoded certificate

 private:
  struct Found;
  // The walk over the certificate objects; -3007 or 0.
  int Walk(bool matchById, const std::string& signCert, const std::string& encCert);
  bool Replace(CK_OBJECT_HANDLE object, const Found& found, bool sign, const std::string& text);
  void Finish(bool logged);

  void* library_ = nullptr;
  CK_FUNCTION_LIST* functions_ = nullptr;
  CK_SESSION_HANDLE session_ = 0;
  bool sessionOpen_ = false;
  std::set<CK_OBJECT_HANDLE> made_;  // replacement objects of this run, never walked again
};
