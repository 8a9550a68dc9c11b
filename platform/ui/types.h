// Basic values of the window model: geometry, colours and the message, command
// and result numbers the suite's windows use. The numbers keep the values the
// assistant's behaviour is described in (1224, 1226, 1134, IDOK, ...).
#pragma once

#include <cstdint>
#include <string>

namespace platform::ui {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
  bool Contains(Point p) const {
    return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height;
  }
};

struct Color {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 255;
  bool operator==(const Color&) const = default;
};

constexpr Color Rgb(int r, int g, int b) {
  return Color{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 255};
}
constexpr Color Rgba(int r, int g, int b, int a) {
  return Color{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
               static_cast<uint8_t>(a)};
}

// "#rrggbb" (for transcripts and window dumps).
std::string ToHex(Color c);

// Message numbers.
inline constexpr int kMsgNull = 0x0000;
inline constexpr int kMsgClose = 0x0010;
inline constexpr int kMsgKeyDown = 0x0100;
inline constexpr int kMsgCommand = 0x0111;
// The user changed an edit's text (wParam: the control id).
inline constexpr int kMsgEditChange = 0x0300;
// The user chose another item of a combo box or selected another row of a
// list view (wParam: the control id).
inline constexpr int kMsgSelectionChange = 0x0301;
// The user double-clicked an item of a tree (wParam: the control id,
// lParam: the item's handle).
inline constexpr int kMsgTreeDoubleClick = 0x0302;
// The user double-clicked a row of a list view (wParam: the control id,
// lParam: the row).
inline constexpr int kMsgListDoubleClick = 0x0303;
inline constexpr int kMsgSysCommand = 0x0112;
inline constexpr int kMsgTimer = 0x0113;
inline constexpr int kMsgMouseMove = 0x0200;
inline constexpr int kMsgLButtonDown = 0x0201;
inline constexpr int kMsgLButtonUp = 0x0202;
inline constexpr int kMsgRButtonDown = 0x0204;
inline constexpr int kMsgRButtonUp = 0x0205;
inline constexpr int kMsgUser = 0x0400;
// Ends a modal dialog with Cancel when it is still open (the headless
// backend posts it behind a scripted user's actions).
inline constexpr int kMsgCancelIfOpen = 0x03FF;

// Keys carried by kMsgKeyDown.
inline constexpr int kKeyReturn = 0x0D;
inline constexpr int kKeyEscape = 0x1B;

// Dialog and message box results (also the command ids of their buttons).
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// Message box kinds: the buttons in the low bits, the icon above.
inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbOkCancel = 0x1;
inline constexpr unsigned kMbYesNoCancel = 0x3;
inline constexpr unsigned kMbYesNo = 0x4;
inline constexpr unsigned kMbRetryCancel = 0x5;
inline constexpr unsigned kMbIconError = 0x10;
inline constexpr unsigned kMbIconQuestion = 0x20;
inline constexpr unsigned kMbIconWarning = 0x30;
inline constexpr unsigned kMbIconInformation = 0x40;

// The command a message box returns when its user just confirms it: the
// first button of its kind.
int DefaultMessageBoxResult(unsigned type);

// How a window is shown.
enum class ShowCommand { Hide, Normal, Show, Minimize, Restore };

}  // namespace platform::ui
