// The seal component's contract: its class id and dispatch ids. Its hosts
// (the assistant, the plug-in service) and the component take the numbers
// from here.
#pragma once

namespace sealcomponent {

inline constexpr const char* kClassId = "{3F1A0364-AD32-4E2F-B550-14B878E2ECB1}";

// Properties.
inline constexpr int kImageData = 1;     // put text: image of the seal being made
inline constexpr int kSealName = 2;      // get: selected seal's name; put: the new seal's
inline constexpr int kSealNumber = 3;    // get: selected seal's number; put: the new seal's
inline constexpr int kUnitText = 4;      // put text: the new seal's owner unit
inline constexpr int kMadeWidth = 7;     // put number: the new seal's width
inline constexpr int kMadeHeight = 8;    // put number: the new seal's height
inline constexpr int kImageWidth = 11;   // get number: width of the loaded image
inline constexpr int kImageHeight = 12;  // get number: height of the loaded image
inline constexpr int kSealKind = 13;     // put integer: the new seal's kind

// Methods.
inline constexpr int kBeginSeal = 34;        // () -> 0
inline constexpr int kWriteSeal = 35;        // () -> 0 = the new seal is made
inline constexpr int kNextSeal = 36;         // (handle, 0 for the first) -> next handle, <= 0 none
inline constexpr int kSelectSeal = 37;       // (handle) -> 0 = selected
inline constexpr int kOpenStore = 57;        // (2, "", 0) -> 0 = the key's seals can be read
inline constexpr int kCommitStore = 58;      // (2, "", 0) -> 0 = written to the key
inline constexpr int kHandFirstResult = 59;  // (result text) -> 0
inline constexpr int kSealResult = 60;       // () -> result text of the seal just made
inline constexpr int kRewriteInfo = 68;      // () -> text
inline constexpr int kFindKey = 76;          // () -> 0 = a key is plugged
inline constexpr int kDeleteSeal = 77;       // (handle) -> 0 = deleted
inline constexpr int kLogin = 78;            // (PIN) -> 0 = logged in
inline constexpr int kSealImage = 91;        // (1 Base64 PNG, 2 PNG file path) -> text
inline constexpr int kHandFurtherResult = 109;  // ("STRDATA:" + result text) -> 0

}  // namespace sealcomponent
