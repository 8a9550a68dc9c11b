// The key component's contract: its identities and the slots its hosts call.
// The plug-in service and the component take the numbers from here.
#pragma once

namespace pkicom {

inline constexpr const char* kClassId = "{9F0451F4-0C82-4D2A-AC60-0BDF3F94CF04}";
inline constexpr const char* kInterfaceId = "{CB8195F2-90E0-4BDB-8B74-9A15ACB51EEE}";
// The component library's file name, as hosts load it.
inline constexpr const char* kLibrary = "PKICOM.dll";

// Slots 0 to 2 belong to the basic component interface.
inline constexpr int kLogin = 3;              // (kind "P11", PIN, 1) -> status only
inline constexpr int kSignP7 = 4;             // (data) -> PKCS#7 signature text
inline constexpr int kVerifyP7 = 5;           // (data, server signature) -> 0 = verified
inline constexpr int kCertificate = 6;        // (0) -> certificate of the logged-in key
inline constexpr int kSignP1 = 7;             // (data) -> PKCS#1 signature text
inline constexpr int kVerifyP1 = 8;           // (data, server signature) -> 0 = verified
inline constexpr int kLastError = 14;         // () -> text of the last error
inline constexpr int kEncrypt = 15;           // (data, recipient certificate) -> encrypted text
inline constexpr int kDecrypt = 16;           // (encrypted text) -> decrypted text
inline constexpr int kHardwareSerial = 25;    // () -> the key's serial number
inline constexpr int kCertificateOfKind = 26;  // (kind) -> certificate
inline constexpr int kLibraryName = 27;       // () -> the key's library name
inline constexpr int kEccDecrypt = 28;        // (encrypted text, PIN) -> decrypted text
inline constexpr int kQuickStart = 30;        // () -> 0 = run started
inline constexpr int kQuickSign = 31;         // (item) -> signature text
inline constexpr int kQuickEnd = 32;          // () -> number (ignored)
inline constexpr int kDeviceList = 34;        // (key kind) -> device list text
inline constexpr int kSignOnDevice = 35;      // (data, device name, PIN) -> signature text
inline constexpr int kDeviceCertificate = 36;  // (device name) -> certificate
inline constexpr int kChangePin = 37;         // (key kind, old PIN, new PIN) -> 0 = changed

// Key work that fails (a wrong PIN, no key, a signature that does not
// verify) is no call failure: the call answers 0 with an empty text (or a
// non-zero number) and leaves the reason in slot 14's text. A non-zero status
// means the call itself was wrong: an unknown slot, too few arguments or
// arguments of the wrong kind.

}  // namespace pkicom
