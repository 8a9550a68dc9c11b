/*
 * Writes a renewed signing and encryption certificate pair onto a key through its PKCS#11 library.
 * PostponeCertWithP11 first checks the texts and the key type. It then loads and initializes the
 * library, opens a read-write session on the first slot holding a token, and starts a search for
 * certificate objects on the token. Walk reads each object's attributes and decides whether it
 * holds the signing or the encryption half. Replace then overwrites the object's value, or swaps
 * the object for a new one. Finish ends the search and the session, finalizes the library and
 * frees it; it runs on every return after loading.
 */
#include "assistant/keys/p11_key.h"

#include <openssl/x509.h>

#include <vector>

#include "assistant/core/diag_log.h"
#include "assistant/keys/certificate.h"
#include "assistant/keys/key_type.h"
#include "platform/crypt/base64.h"
#include "platform/library.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr char kBanner[] = "----------------------PostponeCertWithP11--------------------------";

// The identifier as the log shows it.
std::string IdText(const Bytes& id) {
  // An empty identifier, or one without a trailing NUL, is logged as a marker text. Reading it as
  // a C string would run past its end.
  if (id.empty()) return "[!! NULL !!]";
  if (id.back() != 0) return "[!! NOT STRING !!]";
  return std::string(reinterpret_cast<const char*>(id.data()));
}

// The identifier as a text to search in: up to its first NUL.
std::string IdSearchText(const Bytes& id) {
  // For example, the bytes "k#2\0" give "k#2". With no NUL, the whole identifier is used.
  std::string text(id.begin(), id.end());
  size_t nul = text.find('\0');
  return nul == std::string::npos ? text : text.substr(0, nul);
}

}  // namespace

// The six attributes read from each certificate object.
struct CP11Key::Found {
  CK_OBJECT_CLASS cls = 0;
  CK_CERTIFICATE_TYPE certType = 0;
  Bytes label, subject, id, value;
};

CP11Key::~CP11Key() {
  // Only reached with a library still held. Every return after loading has already called Finish,
  // which clears library_.
  if (library_) Finish(false);
}

int CP11Key::PostponeCertWithP11(const std::string& media, const std::string& signCert,
                                 const std::string& encCert) {
  (void)media;
  LogSuccess(kBanner, 0);
  // Each text needs at least kP11MinCertificateText characters before anything is loaded.
  if (signCert.size() < kP11MinCertificateText || encCert.size() < kP11MinCertificateText) {
    message = "证书base64码长度异常";
    return kP11CertificateTextTooShort;
  }
  int keyType = CurrentKeyType();
  // Only models with a kPkcs11 renewal row and a non-empty library get past this check. Any other
  // code, including 0 for no key, is refused here.
  OperationSupport support = SupportFor(KeyOperation::kRenewByPkcs11, keyType);
  if (support.access != KeyAccess::kPkcs11 || support.library.empty()) {
    message = "无效的UKEY类型";
    return kP11InvalidKeyType;
  }
  // The HaiTai library names the pairs' objects; the others are told apart
  // by their certificates' key usage.
  bool matchById = keyType == 2603;

  library_ = platform::library::Load(support.library);
  if (!library_) {
    message = "初始化P11库失败";
    return kP11LoadFailed;
  }
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(
      platform::library::Symbol(library_, "C_GetFunctionList"));
  if (!getList) {
    message = "P11函数初始化失败";
    Finish(false);
    return kP11NoFunctionListEntry;
  }
  CK_RV rv = getList(&functions_);
  if (rv != CKR_OK || !functions_) {
    message = "Get Function List Pointer Error";
    functions_ = nullptr;
    Finish(false);
    return kP11NoFunctionList;
  }
  LogSuccess("C_GetFunctionList", static_cast<int>(rv));

  rv = functions_->C_Initialize(nullptr);
  // A library that reports it is already initialized is used as it is. On failure, functions_ is
  // cleared first, so Finish skips C_Finalize and only frees the library.
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    message = "C_Initialize初始化失败";
    functions_ = nullptr;
    Finish(false);
    return kP11InitializeFailed;
  }

  CK_ULONG count = 0;
  // The slot list is read in two calls. The first passes no buffer and gets the count of slots
  // holding a token; the second fills a buffer of that size. The second count may come back as
  // zero, which is refused.
  rv = functions_->C_GetSlotList(CK_TRUE, nullptr, &count);
  if (rv != CKR_OK) {
    message = "C_GetSlotList 失败";
    Finish(false);
    return kP11SlotListFailed;
  }
  if (count == 0) {
    LogSuccess("C_GetSlotList : no token", 0);
    message = "没有发现设备";
    Finish(false);
    return kP11NoToken;
  }
  std::vector<CK_SLOT_ID> slots(count);
  rv = functions_->C_GetSlotList(CK_TRUE, slots.data(), &count);
  if (rv != CKR_OK || count == 0) {
    message = "C_GetSlotList 2 failed";
    Finish(false);
    return kP11StepFailed;
  }
  // Only the first slot is used. The session is read-write because Replace sets attributes,
  // creates objects and destroys them.
  rv = functions_->C_OpenSession(slots[0], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                 &session_);
  if (rv != CKR_OK) {
    message = "C_OpenSession failed";
    Finish(false);
    return kP11StepFailed;
  }
  sessionOpen_ = true;

  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_BBOOL token = CK_TRUE;
  CK_ATTRIBUTE search[] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_TOKEN, &token, sizeof token}};
  rv = functions_->C_FindObjectsInit(session_, search, 2);
  if (rv != CKR_OK) {
    message = "C_FindObjectsInit failed";
    Finish(false);
    return kP11StepFailed;
  }
  // Emptied so that handles created in an earlier run are not skipped in this one.
  made_.clear();
  if (int result = Walk(matchById, signCert, encCert)) {
    Finish(false);
    return result;
  }
  Finish(true);
  return 0;
}

// Every object is walked, so that a refusal of one certificate does not keep
// the other from its objects; the walk still fails when a certificate the key
// was given is not on it afterwards: a refused write, an object that cannot be
// read, or no object to take either certificate.
int CP11Key::Walk(bool matchById, const std::string& signCert, const std::string& encCert) {
  bool refused = false, wrote = false;
  for (;;) {
    CK_OBJECT_HANDLE object = 0;
    CK_ULONG found = 0;
    // Objects are taken one at a time; any count other than 1 ends the walk.
    CK_RV rv = functions_->C_FindObjects(session_, &object, 1, &found);
    if (rv != CKR_OK) {
      LogError("C_FindObjects Error", static_cast<int>(rv));
      message = "C_FindObjects failed";
      return kP11StepFailed;
    }
    if (found != 1) break;
    // Objects that Replace created in this run can come back from the same search and are passed
    // over.
    if (made_.count(object)) continue;

    Found f;
    CK_ATTRIBUTE attrs[] = {{CKA_CLASS, nullptr, 0},   {CKA_CERTIFICATE_TYPE, nullptr, 0},
                            {CKA_LABEL, nullptr, 0},   {CKA_SUBJECT, nullptr, 0},
                            {CKA_ID, nullptr, 0},      {CKA_VALUE, nullptr, 0}};
    // The first call has null buffers and fills in only the lengths. The second call passes
    // buffers of those sizes; class and type use fixed-size fields.
    rv = functions_->C_GetAttributeValue(session_, object, attrs, 6);
    if (rv == CKR_OK) {
      f.label.resize(attrs[2].ulValueLen);
      f.subject.resize(attrs[3].ulValueLen);
      f.id.resize(attrs[4].ulValueLen);
      f.value.resize(attrs[5].ulValueLen);
      attrs[0].pValue = &f.cls;
      attrs[0].ulValueLen = sizeof f.cls;
      attrs[1].pValue = &f.certType;
      attrs[1].ulValueLen = sizeof f.certType;
      Bytes* buffers[] = {&f.label, &f.subject, &f.id, &f.value};
      for (int i = 0; i < 4; ++i) {
        attrs[2 + i].pValue = buffers[i]->data();
        attrs[2 + i].ulValueLen = buffers[i]->size();
      }
      rv = functions_->C_GetAttributeValue(session_, object, attrs, 6);
    }
    if (rv != CKR_OK) {
      LogError("C_GetAttributeValue 失败", static_cast<int>(rv));
      message = "获取延期证书对象失败";
      return kP11StepFailed;
    }
    LogValue(IdText(f.id));

    // A missing or undecodable subject stops the whole walk at once with a step failure. This is
    // unlike a refused write, which lets the walk go on.
    if (f.subject.empty()) {
      message = "error get Subject Name length";
      return kP11StepFailed;
    }
    std::optional<std::string> subject = RenderX500NameDer(f.subject.data(), f.subject.size());
    if (!subject) {
      message = "error get Subject Name length";
      return kP11StepFailed;
    }
    LogValue(*subject);
    std::optional<Certificate> cert = Certificate::FromDer(f.value.data(), f.value.size());
    // A value that does not decode as a certificate gets key usage "0", which marks neither half.
    std::string keyUsage = cert ? cert->Field(certfield::kKeyUsage) : "0";

    bool sign = false, enc = false;
    if (matchById) {
      std::string text = IdSearchText(f.id);
      // The search starts at index 1, so a mark at index 0 is ignored. "#2" alone matches nothing,
      // "k#2" is signing and "k#1" is encryption. An identifier holding both marks is taken as
      // signing.
      sign = text.find("#2", 1) != std::string::npos;
      enc = !sign && text.find("#1", 1) != std::string::npos;
    } else {
      // Other models need the key usage text to equal "192" for signing or "48" for encryption.
      // Any other value leaves the object untouched.
      sign = keyUsage == "192";
      enc = keyUsage == "48";
    }
    if (sign || enc) {
      if (Replace(object, f, sign, sign ? signCert : encCert))
        wrote = true;
      else
        refused = true;
    }
  }
  // One refusal fails the walk even when other writes succeeded. With no refusals, at least one
  // write is still needed.
  if (refused) return kP11StepFailed;
  if (!wrote) {
    message = kP11NothingReplacedText;
    LogError(kP11NothingReplacedText, kP11StepFailed);
    return kP11StepFailed;
  }
  return 0;
}

bool CP11Key::Replace(CK_OBJECT_HANDLE object, const Found& found, bool sign,
                      const std::string& text) {
  // A text that does not decode refuses this object without touching the key.
  auto der = platform::crypt::Base64Decode(text, platform::crypt::Base64Rules::kCertificateText);
  if (!der) {
    message = "CertBase64toByte modp_b64_decode failed";
    LogError("CertBase64toByte-modp_b64_decode", -1);
    return false;
  }
  // Recorded before the write, so it holds the last decoded length even when the write fails.
  lastCertLength = der->size();
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_BBOOL token = CK_TRUE, priv = CK_FALSE;
  // Copied because the attribute takes a non-const pointer, while found is const.
  Bytes label = found.label;
  CK_ATTRIBUTE replace[] = {{CKA_CLASS, &cls, sizeof cls},
                            {CKA_TOKEN, &token, sizeof token},
                            {CKA_PRIVATE, &priv, sizeof priv},
                            {CKA_LABEL, label.data(), label.size()},
                            {CKA_VALUE, der->data(), der->size()}};
  CK_RV rv = functions_->C_SetAttributeValue(session_, object, replace, 5);
  const char* step = sign ? "C_SetAttributeValue-sign" : "C_SetAttributeValue-enc";
  if (rv == CKR_OK)
    LogSuccess(step, 0);
  else
    LogError(step, static_cast<int>(rv));

  // A library that keeps certificate values read-only (the interface lets
  // it) has the object replaced by a new one with the same label and
  // identifier, which the walk then passes over.
  if (rv == CKR_ATTRIBUTE_READ_ONLY) {
    std::optional<Certificate> cert = Certificate::FromDer(der->data(), der->size());
    X509* x = cert ? cert->get() : nullptr;
    // Each DER encoding takes two i2d calls. The first uses a null output to get the length; the
    // second writes into a buffer of that size. A null object or a non-positive length gives an
    // empty buffer.
    auto encode = [](auto* obj, auto i2d) {
      Bytes out;
      int n = obj ? i2d(obj, nullptr) : 0;
      if (n > 0) {
        out.resize(static_cast<size_t>(n));
        unsigned char* p = out.data();
        i2d(obj, &p);
      }
      return out;
    };
    Bytes subject = encode(x ? X509_get_subject_name(x) : nullptr, i2d_X509_NAME);
    Bytes issuer = encode(x ? X509_get_issuer_name(x) : nullptr, i2d_X509_NAME);
    Bytes serial = encode(x ? X509_get0_serialNumber(x) : nullptr, i2d_ASN1_INTEGER);
    Bytes id = found.id;
    CK_CERTIFICATE_TYPE type = CKC_X_509;
    CK_ATTRIBUTE fresh[] = {{CKA_CLASS, &cls, sizeof cls},
                            {CKA_CERTIFICATE_TYPE, &type, sizeof type},
                            {CKA_TOKEN, &token, sizeof token},
                            {CKA_PRIVATE, &priv, sizeof priv},
                            {CKA_LABEL, label.data(), label.size()},
                            {CKA_ID, id.data(), id.size()},
                            {CKA_SUBJECT, subject.data(), subject.size()},
                            {CKA_ISSUER, issuer.data(), issuer.size()},
                            {CKA_SERIAL_NUMBER, serial.data(), serial.size()},
                            {CKA_VALUE, der->data(), der->size()}};
    CK_OBJECT_HANDLE made = 0;
    // When the new certificate does not parse, no object is created and the refusal carries
    // CKR_ATTRIBUTE_VALUE_INVALID.
    rv = x ? functions_->C_CreateObject(session_, fresh, 10, &made) : CKR_ATTRIBUTE_VALUE_INVALID;
    const char* create = sign ? "C_CreateObject-sign" : "C_CreateObject-enc";
    if (rv == CKR_OK) {
      LogSuccess(create, 0);
      // The new handle is recorded before the old object goes, so the walk skips it.
      made_.insert(made);
      // The destroy's result replaces rv. A failed destroy therefore refuses the object even
      // though its replacement was created.
      rv = functions_->C_DestroyObject(session_, object);
      const char* destroy = sign ? "C_DestroyObject-sign" : "C_DestroyObject-enc";
      if (rv == CKR_OK)
        LogSuccess(destroy, 0);
      else
        LogError(destroy, static_cast<int>(rv));
    } else {
      LogError(create, static_cast<int>(rv));
    }
  }
  if (rv != CKR_OK) {
    message = sign ? "C_SetAttributeValue sign failed" : "C_SetAttributeValue enc failed";
    return false;
  }
  return true;
}

void CP11Key::Finish(bool logged) {
  // When functions_ is null, as after a failure at or before C_Initialize, no PKCS#11 call is made
  // and only the library is freed.
  if (functions_) {
    // The search is ended whenever a session exists, as the session is.
    if (sessionOpen_) {
      functions_->C_FindObjectsFinal(session_);
      functions_->C_CloseSession(session_);
    }
    functions_->C_Finalize(nullptr);
    if (logged) LogSuccess("C_FindObjectsFinal C_CloseSession C_Finalize", 0);
  }
  // Reset so that the destructor, seeing no library, does nothing more.
  sessionOpen_ = false;
  session_ = 0;
  functions_ = nullptr;
  platform::library::Free(library_);
  library_ = nullptr;
}
