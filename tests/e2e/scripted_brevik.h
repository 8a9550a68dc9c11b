// What the end-to-end tests of the flows share: Brevik as a process under a
// scripted run, in a sandbox with the soft UKey's libraries, the SKF
// control and the seal component installed, its service address pointing
// at an authority simulator of its own, and the requests the simulator
// recorded read back by call.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/sim/authority/sim_process.h"

namespace e2e {

// Runs a shell command line; its exit code (-1 when it did not exit).
int Shell(const std::string& line);
// `s` without its trailing line ends and blanks.
std::string Trim(std::string s);
// Waits up to `timeoutMs` for `text` to appear in `file`.
bool WaitForText(const std::string& file, const std::string& text, int timeoutMs);
// A loopback port that was free a moment ago.
int FreePort();
// One field of a DER certificate as openssl prints it, without its name.
std::string OpensslField(const std::string& der, const std::string& option);

class ScriptedBrevik : public ::testing::Test {
 protected:
  // The sandbox for Brevik; `solvaneName` is the plug-in service program it
  // would start (one that does not exist, so that none starts).
  void PrepareSandbox(const std::string& solvaneName);

  // Runs Brevik -start with `steps` (its transcript in transcript_, its
  // output in out_); `whileRunning` acts from outside meanwhile. The exit
  // code.
  int Run(const std::string& steps, const std::function<void()>& whileRunning = {},
          int timeoutSeconds = 150);
  std::string Out() const;
  std::string Transcript() const;

  // The recorded requests whose path ends with `path`, each as its decoded
  // fields; their number; every recorded path, one per line.
  std::vector<std::map<std::string, std::string>> Sent(const std::string& path);
  int Calls(const std::string& path);
  std::string CallList();

  // pkcs11-tool through the soft key's PKCS#11 module under the HaiTai
  // file name, followed by `arguments`.
  static std::string Pkcs11Tool(const std::string& arguments);
  // The key's SM2 signing certificate (label "ZERE_ECC sign") or encryption
  // certificate ("ZERE_ECC enc") read with pkcs11-tool into `derFile`; 0 when
  // read.
  static int ReadKeyCertificate(const std::string& label, const std::string& derFile);
  // The key signs with the private key of the certificate in `certDer`: a
  // message signed on the key through pkcs11-tool verifies in openssl with
  // that certificate's public key. `why` says what failed.
  bool KeySignsFor(const std::string& certDer, std::string& why);
  // The key decrypts for the encryption certificate in `certDer`: a message
  // openssl encrypted to that certificate's public key comes back from the
  // key through pkcs11-tool.
  bool KeyDecryptsFor(const std::string& certDer, std::string& why);

  simtest::AuthoritySim sim_{{"--app", "k:s"}};
  std::string dir_, out_, transcript_;
};

}  // namespace e2e
