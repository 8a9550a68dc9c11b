// Numbers of the PIN pages: their controls and the pictures of the masking
// buttons.
#pragma once

namespace pinids {

inline constexpr int kTemplatePinChange = 290;
inline constexpr int kTemplatePinCheck = 422;

inline constexpr int kPinEdit = 1044;          // old PIN (change page), the PIN (check page)
inline constexpr int kNewPinEdit = 1046;
inline constexpr int kConfirmEdit = 1045;
inline constexpr int kMaskOld = 1086;
inline constexpr int kMaskNew = 1085;
inline constexpr int kMaskConfirm = 1084;
inline constexpr int kMaskCheck = 1251;
inline constexpr int kOk = 1083;
inline constexpr int kCancel = 1082;
inline constexpr int kMyCertificate = 1081;
inline constexpr int kMessage = 1041;
inline constexpr int kTip = 1043;
inline constexpr int kLengthHint = 1087;
inline constexpr int kOldPinCaption = 1077;
inline constexpr int kUnlockCaption = 1080;
inline constexpr int kUnlockButton = 1088;
inline constexpr int kCheckCaption = 1234;

// Pictures of a masking button: the closed eye while the edit shows "*",
// the open eye while it shows the text.
inline constexpr int kImgMasked = 841;
inline constexpr int kImgPlain = 842;

// The certificate tab of the main window, where both pages return to.
inline constexpr int kCertificateTab = 101;

}  // namespace pinids
