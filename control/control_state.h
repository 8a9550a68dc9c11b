// The data behind one control object, and what all controls of a process
// share (the interface name and PIN of the process, the confirmed list and
// the device lists live beside them).
#pragma once

#include <string>
#include <vector>

#include "control/cms/certificate_text.h"

namespace qelmor {

// The process-wide copies: the interface name serves Sign, Verify, Encrypt,
// Decrypt and VerifySignEnvelope; the PIN serves Decrypt, DecryptFile,
// GetCertEx and the logins. ClearPasswd empties both.
struct ProcessState {
  std::string interfaceName;
  std::string pin;
};
ProcessState& Process();

struct ControlState {
  // The control's own copies (ClearPasswd leaves them): the interface name
  // serves SignEnvelope, EncryptFile, DecryptFile and GetCertEx; the PIN
  // serves Sign and SignEnvelope.
  std::string interfaceName;
  std::string pin;
  std::string selectedDevice;       // the entry's part before "("
  std::string selectedDeviceEntry;  // "name(serial)"
  std::string currentCert;
  cms::Certificate parsedCert;
  std::string signedData, signProData, encryptedData, decryptedData, digestData, allCsp,
      allUKeyList;
  // "<device>=<certificate PEM>" of the last listing.
  std::vector<std::string> certificates;
  std::string lastError;
};

}  // namespace qelmor
