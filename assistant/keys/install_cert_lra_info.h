// InstallCertLraInfo: the installation of an issued pair on keys reached
// through the controls: SM2 keys through the SKF control, RSA keys through
// the enrollment objects and the certificate control.
#pragma once

#include <string>

#include "assistant/keys/main_window_keys.h"

inline constexpr int kInstallSm2 = 0;
inline constexpr int kInstallRsa = 1;
inline constexpr int kInstallNotSm2Media = -9001;   // "不支持VARED发证"
inline constexpr int kInstallBadAlgorithm = -9002;  // "无效的加密介质设备类型."

// True when `media` holds any one of the characters of "国密IC卡".
bool PassesSm2MediaTest(const std::string& media);

// The name the certificate control knows a symmetric algorithm identifier
// by ("SSF33", "SCB2"); any other text unchanged.
std::string SymmetricAlgorithmName(const std::string& identifier);

// `media`: the key's media text (SM2) or the CSP name (RSA); `container`:
// the container the RSA request was made in. 0 or a code; the words in the
// window's error text where the code is the window's own.
int InstallCertLraInfo(MainWindowKeys& window, int algorithm, const std::string& media,
                       const std::string& container, const std::string& signCert,
                       const std::string& lraInfo);
