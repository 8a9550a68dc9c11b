// The SKF control's contract: its class id and dispatch ids. Its hosts and
// the control itself take the numbers from here.
#pragma once

namespace skfcontrol {

inline constexpr const char* kClassId = "{118E3DA4-B455-482F-A556-E6E410A8BD1B}";

inline constexpr int kKeyCount = 2;          // () -> count
inline constexpr int kLastError = 3;         // () -> code of the last call, 0 after success
inline constexpr int kKeyText = 5;           // (index) -> device name
inline constexpr int kMediaText = 6;         // (index) -> media text
inline constexpr int kRequest = 7;           // (device, container) -> SM2 request
inline constexpr int kWriteCertificate = 8;  // (device, container, kind 1 enc / 2 sign, cert) -> bool
inline constexpr int kWriteKeyPair = 9;      // (device, container, enveloped pair, symm key) -> bool

}  // namespace skfcontrol
