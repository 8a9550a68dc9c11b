// The certificate control's contract: its class id and dispatch ids. The
// assistant hosts it as control 1094 and takes the numbers from here.
#pragma once

namespace certcontrol {

inline constexpr const char* kClassId = "{FE40E461-167A-4AAB-A91F-3F7168BD3EFB}";

inline constexpr int kLastErrorCode = 7;  // () -> code of the last call, 0 after success
inline constexpr int kLastErrorText = 8;  // () -> words of the last failure
// (CSP name, container, 1, envelope, PIN) -> bool: a one-field encryption
// key envelope (Base64 CMS EnvelopedData of the pair's PKCS#8, for the
// container's signature key) installed as the container's exchange pair.
inline constexpr int kInstallEnvelope = 21;
// (CSP name, certificate) -> bool: the certificate written to the container
// whose key pair it certifies.
inline constexpr int kWriteCertificate = 22;
// (CSP name, signing certificate, encryption certificate, 0, container,
// symmetric algorithm name, wrapped key, IV, encrypted key pair, SM3 hex)
// -> bool: a six-field envelope installed with its certificate.
inline constexpr int kInstallEnvelopeFields = 28;

}  // namespace certcontrol
