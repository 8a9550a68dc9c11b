// The object identifiers of GM/T 0010 (the SM2 cryptographic message syntax)
// and of the SM algorithms it names, as dotted text.
#pragma once

namespace cms::gm {

inline constexpr const char* kData = "1.2.156.10197.6.1.4.2.1";
inline constexpr const char* kSignedData = "1.2.156.10197.6.1.4.2.2";
inline constexpr const char* kEnvelopedData = "1.2.156.10197.6.1.4.2.3";
inline constexpr const char* kSm3 = "1.2.156.10197.1.401";
inline constexpr const char* kSm2Sign = "1.2.156.10197.1.301.1";
inline constexpr const char* kSm2Encrypt = "1.2.156.10197.1.301.3";
inline constexpr const char* kSm4Cbc = "1.2.156.10197.1.104.2";

// The signer identity every party uses when none is agreed.
inline constexpr const char* kDefaultUserId = "1234567812345678";

}  // namespace cms::gm
