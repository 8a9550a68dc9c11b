// CPkiCom: the key component. Its hosts call it by slot (contract.h); it
// works on the plugged key through the vendors' libraries: PKCS#7 through
// the CMS engine (SM2 keys reached through SKF, RSA keys through PKCS#11),
// PKCS#1 signatures through the engine's raw signing, the key's facts and
// PIN through SKF. Texts are UTF-8; formats in README.md.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/dispatch.h"

namespace cms {
class CMSEngine;
}

namespace pkicom {

class CPkiCom : public platform::dispatch::Dispatch {
 public:
  CPkiCom();
  ~CPkiCom() override;

  int Invoke(int slot, const std::vector<platform::dispatch::Variant>& args,
             platform::dispatch::Variant& result) override;

 private:
  using Args = std::vector<platform::dispatch::Variant>;
  using Variant = platform::dispatch::Variant;

  int Login(const Args& args, Variant& result);
  int SignP7(const Args& args, Variant& result);
  int VerifyP7(const Args& args, Variant& result);
  int Certificate(const Args& args, Variant& result);
  int SignP1(const Args& args, Variant& result);
  int VerifyP1(const Args& args, Variant& result);
  int Encrypt(const Args& args, Variant& result);
  int Decrypt(const Args& args, Variant& result);
  int HardwareSerial(Variant& result);
  int CertificateOfKind(const Args& args, Variant& result);
  int LibraryName(Variant& result);
  int EccDecrypt(const Args& args, Variant& result);
  int QuickStart(Variant& result);
  int QuickSign(const Args& args, Variant& result);
  int DeviceList(const Args& args, Variant& result);
  int SignOnDevice(const Args& args, Variant& result);
  int DeviceCertificate(const Args& args, Variant& result);
  int ChangePin(const Args& args, Variant& result);

  // An engine on the logged-in key (or `device`).
  std::unique_ptr<cms::CMSEngine> Engine(const std::string& interfaceName, const std::string& pin,
                                         const std::string& device = {});
  // Signs `data` as attached PKCS#7 with `engine`: the one-line text, empty
  // with the error kept.
  std::string SignWith(cms::CMSEngine& engine, const std::string& data);
  // The certificate `kind` (1 encryption, 2 signing) through `engine`.
  std::string CertificateWith(cms::CMSEngine& engine, int kind);
  int Fail(const std::string& error, Variant& result, Variant empty = Variant(std::string()));

  std::string kind_;
  std::string pin_;
  std::string error_;
  // The signing certificate the last signature of this instance used.
  std::string signer_;
  std::unique_ptr<cms::CMSEngine> quick_;
};

}  // namespace pkicom
