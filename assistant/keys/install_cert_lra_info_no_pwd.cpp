/*
 * Installs an issued pair without asking the holder. The SKF library is chosen by the current key
 * type. When the installation text has parts, they give the encryption certificate and the key
 * pair. The window's SKF session is initialised, either the enveloped or the plain import runs,
 * and the session is closed.
 */
#include "assistant/keys/install_cert_lra_info_no_pwd.h"

#include "assistant/core/diag_log.h"
#include "assistant/keys/import_km_key_pair.h"
#include "assistant/keys/import_plain_key_pair.h"
#include "assistant/keys/key_type.h"
#include "assistant/keys/lra_info.h"
#include "assistant/keys/skf_step.h"

namespace {

constexpr ULONG kListSize = 1024;

}  // namespace

int InstallCertLraInfoNoPwd(MainWindowKeys& window, const std::string& signCert,
                            const std::string& encCert, const std::string& lraInfo, int operation) {
  LogSuccess("=========InstallCertLraInfoNoPwd=========", 0);
  std::string library;
  // Unknown key types are refused before the session is touched.
  switch (CurrentKeyType()) {
    case 2603:
      library = "SKFAPI20050.dll";
      break;
    case 2604:
      library = "SKF_HD_APP.dll";
      break;
    default:
      window.errorText = "无效的UKEY类型";
      return kInstallInvalidKeyType;
  }
  std::string enc = encCert, keyPair;
  // The first part replaces encCert and the second gives the key pair. Without parts, keyPair
  // stays empty.
  if (!lraInfo.empty() && lraInfo.find('|') != std::string::npos) {
    std::vector<std::string> parts = SplitLraInfo(lraInfo);
    enc = parts[0];
    keyPair = parts[1];
  }
  CSkfKey& key = window.skfKey;
  // Words of an earlier operation must not pass for this one's.
  key.message.clear();
  char devices[kListSize + 2] = {};
  ULONG size = kListSize;
  // A library that failed to load makes the first call of the import fail.
  key.InitKey(library, devices, &size);
  int rc = 0;
  if (operation == kLraEnvelopedKeyPair) {
    rc = ImportKmKeyPair(key, signCert, keyPair, enc);
  } else if (operation == kLraPlainKeyPair) {
    rc = ImportPlainKeyPair(key, signCert, keyPair, enc);
  } else {
    key.message = "无效的操作类型";
    rc = kInstallInvalidOperation;
  }
  // The session is closed on every path, including an invalid operation.
  key.CloseKey();
  // The message is copied only on failure, so success leaves the window's error text as it was.
  if (rc != 0) CopySkfMessage(key, window.errorText);
  return rc;
}
