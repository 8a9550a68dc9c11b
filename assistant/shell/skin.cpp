/*
 * Draws every picture of the main window's skin at run time from shapes and text, then registers
 * each one in an ImageStore under the window's image ids. RegisterSkinImages is the only entry
 * point. Each helper returns a Drawing sized to its control, and a button's ImageSet takes one
 * Drawing per look in the order normal, hover, pressed, disabled, with an empty fourth entry where
 * the button has no disabled drawing. The palette constants are shared by all helpers, so changing
 * one recolours every image that uses it.
 */
#include "assistant/shell/skin.h"

#include <string>

#include "assistant/flows/pin/pin_page_ids.h"
#include "assistant/shell/main_dlg_ids.h"

using platform::ui::Color;
using platform::ui::Drawing;
using platform::ui::ImageSet;
using platform::ui::Rgb;
using platform::ui::Rgba;
using platform::ui::TextAlign;
using namespace mainids;

namespace {

constexpr Color kBlue = Rgb(0x1E, 0x6F, 0xD0);
constexpr Color kBlueDark = Rgb(0x16, 0x55, 0xA6);
constexpr Color kBlueLight = Rgb(0x3A, 0x8A, 0xE6);
constexpr Color kHeaderTop = Rgb(0x17, 0x5A, 0xAE);
constexpr Color kHeaderBottom = Rgb(0x2B, 0x80, 0xD6);
constexpr Color kWhite = Rgb(255, 255, 255);
constexpr Color kInk = Rgb(0x33, 0x33, 0x33);
constexpr Color kMuted = Rgb(0x88, 0x92, 0x9F);
constexpr Color kLine = Rgb(0xDA, 0xE1, 0xEA);
// Fully transparent: passed as the fill of a stroked shape, it leaves only the outline visible.
constexpr Color kNone = Rgba(0, 0, 0, 0);

// Icons in a 30 x 30 box at (x, y), drawn with `c`.
void CertificateIcon(Drawing& d, double x, double y, Color c, Color paper) {
  // The page is filled with `paper` before it is framed, so it hides whatever lies behind the icon
  // inside its outline.
  d.FillRect(x + 4, y + 2, 22, 26, paper, 2).FrameRect(x + 4, y + 2, 22, 26, c, 2, 2);
  d.Line(x + 9, y + 9, x + 21, y + 9, c, 2).Line(x + 9, y + 14, x + 21, y + 14, c, 2);
  d.Ellipse(x + 15, y + 17, 10, 10, c);
  // The ribbon's points reach y + 31, one pixel past the 30-pixel box.
  d.Polygon({x + 17, y + 25, x + 16, y + 31, x + 20, y + 29, x + 24, y + 31, x + 23, y + 25}, c);
}

void ShieldIcon(Drawing& d, double x, double y, Color c) {
  d.Polygon(
      {x + 15, y + 1, x + 27, y + 6, x + 26, y + 17, x + 15, y + 29, x + 4, y + 17, x + 3, y + 6},
      kNone, c, 2.4);
  // The check mark sits inside the shield outline drawn above it.
  d.Polyline({x + 9.5, y + 15, x + 13.5, y + 19.5, x + 21, y + 10.5}, c, 2.6);
}

void GuideIcon(Drawing& d, double x, double y, Color c) {
  d.Ellipse(x + 2, y + 2, 26, 26, kNone, c, 2.4);
  d.Ellipse(x + 13.2, y + 7.5, 3.6, 3.6, c);
  // The dot and the bar below it make an upright mark inside the ring.
  d.FillRect(x + 13.4, y + 12.5, 3.2, 10.5, c, 1.2);
}

void DownloadIcon(Drawing& d, double x, double y, Color c) {
  d.Line(x + 15, y + 3, x + 15, y + 19, c, 2.6);
  d.Polyline({x + 8.5, y + 13, x + 15, y + 19.5, x + 21.5, y + 13}, c, 2.6);
  // An open-topped tray catches the arrow's tip at y + 19.
  d.Polyline({x + 4, y + 19, x + 4, y + 27, x + 26, y + 27, x + 26, y + 19}, c, 2.4);
}

enum class TabIcon { Certificate, Shield, Guide, Download };

Drawing TabImage(TabIcon icon, const char* label, int look) {
  // look: 0 inactive, 1 hover, 2 pressed, 3 active
  Drawing d(66, 66);
  // The ink stays white on the header's blue; only the active look, with its nearly opaque white
  // plate, switches to blue ink.
  Color ink = kWhite;
  // Hover and pressed lay a translucent white plate over the header, and pressed is more opaque
  // (alpha 70 against 40); look 0 draws no plate, so the header shows through.
  if (look == 1) d.FillRect(1, 1, 64, 64, Rgba(255, 255, 255, 40), 6);
  if (look == 2) d.FillRect(1, 1, 64, 64, Rgba(255, 255, 255, 70), 6);
  if (look == 3) {
    d.FillRect(1, 1, 64, 64, Rgba(255, 255, 255, 245), 6);
    // The accent bar is 38 wide at x 14, so (66 − 38) / 2 = 14 centres it along the tab's bottom
    // edge.
    d.FillRect(14, 61, 38, 3, Rgb(0xFF, 0xB4, 0x2B), 1.5);
    ink = kBlue;
  }
  // (66 − 30) / 2 = 18 centres the 30-pixel icon box, leaving the band from 42 to 60 for the
  // label.
  double ix = 18, iy = 8;
  switch (icon) {
    case TabIcon::Certificate:
      // The page is filled with the colour behind it: white on the active plate, otherwise the
      // header's lower gradient colour.
      CertificateIcon(d, ix, iy, ink, look == 3 ? kWhite : kHeaderBottom);
      break;
    case TabIcon::Shield:
      ShieldIcon(d, ix, iy, ink);
      break;
    case TabIcon::Guide:
      GuideIcon(d, ix, iy, ink);
      break;
    case TabIcon::Download:
      DownloadIcon(d, ix, iy, ink);
      break;
  }
  // Only the active tab gets a bold label.
  d.Text(0, 42, 66, 18, label, ink, 12.5, look == 3);
  return d;
}

// The inactive set goes under id and the active set under id + 1, so each tab id must leave the
// next id free. Because the active set repeats look 3 for normal, hover and pressed, a selected
// tab does not react to the mouse.
void AddTab(platform::ui::ImageStore& store, int id, TabIcon icon, const char* label) {
  ImageSet inactive{
      TabImage(icon, label, 0), TabImage(icon, label, 1), TabImage(icon, label, 2), {}};
  ImageSet active{TabImage(icon, label, 3), TabImage(icon, label, 3), TabImage(icon, label, 3), {}};
  store.Add(id, std::move(inactive));
  store.Add(id + 1, std::move(active));
}

enum class Glyph { Menu, Minimise, Close };

Drawing TitleButton(Glyph glyph, int look) {
  Drawing d(24, 32);
  // Look 0 draws no background and leaves the header gradient visible; the close glyph gets solid
  // colours of its own on hover and press, the other glyphs a translucent white.
  if (look == 1)
    d.FillRect(0, 0, 24, 32,
               glyph == Glyph::Close ? Rgb(0xE0, 0x3B, 0x3B) : Rgba(255, 255, 255, 50));
  if (look == 2)
    d.FillRect(0, 0, 24, 32,
               glyph == Glyph::Close ? Rgb(0xB8, 0x2A, 0x2A) : Rgba(255, 255, 255, 80));
  switch (glyph) {
    case Glyph::Menu:
      // Three strokes 5 pixels apart are centred on the button's middle row, 16.
      for (double y : {11.0, 16.0, 21.0}) d.Line(6.5, y, 17.5, y, kWhite, 1.8);
      break;
    case Glyph::Minimise:
      d.Line(6.5, 17, 17.5, 17, kWhite, 1.8);
      break;
    case Glyph::Close:
      d.Line(7, 10.5, 17, 20.5, kWhite, 1.8).Line(17, 10.5, 7, 20.5, kWhite, 1.8);
      break;
  }
  return d;
}

Drawing ActionButton(const char* text, int look) {
  // look: 0 normal, 1 hover, 2 pressed, 3 disabled
  Drawing d(100, 40);
  // Any look outside 0–2 gets the flat framed drawing, but only look 3 also greys the text.
  switch (look) {
    case 0:
      d.GradientRect(0, 0, 100, 40, kBlueLight, kBlue, 5);
      break;
    case 1:
      d.GradientRect(0, 0, 100, 40, Rgb(0x5A, 0xA2, 0xF0), kBlueLight, 5);
      break;
    case 2:
      d.GradientRect(0, 0, 100, 40, kBlue, kBlueDark, 5);
      break;
    default:
      d.FillRect(0, 0, 100, 40, Rgb(0xE3, 0xE7, 0xED), 5)
          .FrameRect(0.5, 0.5, 99, 39, Rgb(0xCC, 0xD3, 0xDC), 1, 5);
      break;
  }
  d.Text(0, 0, 100, 40, text, look == 3 ? Rgb(0x9A, 0xA3, 0xAF) : kWhite, 15, true);
  return d;
}

void AddAction(platform::ui::ImageStore& store, int id, const char* text) {
  // Action buttons are the only images here with a drawn fourth, disabled look.
  store.Add(id, ImageSet{ActionButton(text, 0), ActionButton(text, 1), ActionButton(text, 2),
                         ActionButton(text, 3)});
}

Drawing SmallHoverBack(double w, double h, int look) {
  Drawing d(w, h);
  // Look 0 leaves the small buttons fully transparent, so they show the work area until hovered.
  if (look == 1) d.FillRect(0, 0, w, h, Rgb(0xE6, 0xF0, 0xFC), 4);
  if (look == 2) d.FillRect(0, 0, w, h, Rgb(0xCF, 0xE1, 0xF8), 4);
  return d;
}

Drawing RefreshButton(int look) {
  Drawing d = SmallHoverBack(38, 36, look);
  // The pressed look darkens the ink as well as the background.
  Color c = look == 2 ? kBlueDark : kBlue;
  // A circular arrow: an open ring with a head.
  d.Polyline({27.5, 12,   25,   9.5,  21.5, 8,  17.5, 8,    13.5, 9.5,  11,   12.5, 10,
              16.5, 10.5, 20.5, 12.5, 24,   16, 26.5, 19.5, 27.2, 23.5, 26.2, 26.5, 23.5},
             c, 2.6);
  // The arrowhead sits on the ring's open end at the upper right.
  d.Polygon({23, 6.5, 29.5, 7.5, 28, 14}, c);
  return d;
}

Drawing CopyButton(int look) {
  Drawing d = SmallHoverBack(24, 24, look);
  Color c = look == 2 ? kBlueDark : kBlue;
  // The back sheet is only framed, while the front sheet is filled white before framing so it
  // hides the part of the back sheet it overlaps; swapping the two calls would show both outlines
  // crossing.
  d.FrameRect(4.5, 4.5, 11, 12, c, 1.6, 1.5);
  d.FillRect(8.5, 8.5, 11, 12, kWhite, 1.5).FrameRect(8.5, 8.5, 11, 12, c, 1.6, 1.5);
  return d;
}

// The masking button of a PIN field: a closed eye while the field shows
// "*", an open one while it shows the text.
Drawing EyeButton(bool open, int look) {
  Drawing d = SmallHoverBack(24, 24, look);
  Color c = look == 2 ? kBlueDark : kMuted;
  if (open) {
    d.Polygon({3, 12, 7, 7.5, 12, 6, 17, 7.5, 21, 12, 17, 16.5, 12, 18, 7, 16.5}, kNone, c, 1.6);
    d.Ellipse(9, 9, 6, 6, c);
  } else {
    d.Polyline({3, 10, 7, 14, 12, 15.5, 17, 14, 21, 10}, c, 1.6);
    // Three lashes hang from the closed lid, each end moved 30% of the way toward x 12: 6.5 ends
    // at 8.15, 17.5 at 15.85 and 12 stays at 12, so the outer lashes lean inward.
    for (double x : {6.5, 12.0, 17.5}) d.Line(x, 14.5, x - (x - 12) * 0.3, 18.5, c, 1.4);
  }
  return d;
}

Drawing SealButton(int look) {
  Drawing d = SmallHoverBack(24, 24, look);
  Color red = Rgb(0xD2, 0x32, 0x32);
  d.Ellipse(3.5, 3.5, 17, 17, kNone, red, 1.8);
  // The ten points alternate between outer tips and inner corners, drawing a five-pointed star
  // inside the ring.
  d.Polygon({12, 7,    13.4, 10.8, 17.2, 10.8, 14.1, 13.1, 15.3, 16.8,
             12, 14.6, 8.7,  16.8, 9.9,  13.1, 6.8,  10.8, 10.6, 10.8},
            red);
  return d;
}

Drawing Bullet() {
  Drawing d(18, 18);
  d.Ellipse(6, 6, 6, 6, kBlueLight);
  return d;
}

Drawing Background() {
  // The window's whole 768 × 485 face: a 105-pixel header gradient, a white work area 752 × 346 at
  // (8, 110), and a 25-pixel status band from y 460.
  Drawing d(768, 485);
  d.FillRect(0, 0, 768, 485, Rgb(0xF4, 0xF7, 0xFB));
  d.GradientRect(0, 0, 768, 105, kHeaderTop, kHeaderBottom);
  // The half-pixel coordinates keep a 1-pixel line on a single pixel row instead of spreading it
  // over two; the frames below use the same offset.
  d.Line(0, 104.5, 768, 104.5, Rgb(0x12, 0x4C, 0x96), 1);
  // Product name in the header's top-left corner.
  d.Ellipse(12, 7, 18, 18, Rgba(255, 255, 255, 230));
  d.Polyline({16.5, 16, 19.8, 19.2, 25.5, 12.5}, kHeaderTop, 2);
  d.Text(36, 4, 200, 24, "证书服务助手", kWhite, 14, true, TextAlign::Left);
  // The white work area and the status line.
  d.FillRect(8, 110, 752, 346, kWhite, 6).FrameRect(8.5, 110.5, 751, 345, kLine, 1, 6);
  d.FillRect(0, 460, 768, 25, Rgb(0xEB, 0xF0, 0xF6));
  d.Line(0, 459.5, 768, 459.5, kLine, 1);
  // The outer frame is drawn last so it lies over the header and the status band.
  d.FrameRect(0.5, 0.5, 767, 484, Rgb(0x12, 0x4C, 0x96), 1);
  return d;
}

// The key covers about 180 × 64 from (x, y): the plug is 34 wide at y + 18, the body runs from x +
// 30 to x + 180, and the light and its halo sit near the right end.
void KeyDrawing(Drawing& d, double x, double y) {
  // A USB key lying on its side: metal plug on the left, blue body, light.
  d.FillRect(x, y + 18, 34, 28, Rgb(0xC9, 0xCF, 0xD8), 3);
  d.FrameRect(x, y + 18, 34, 28, Rgb(0xA7, 0xB0, 0xBC), 1.2, 3);
  d.FillRect(x + 8, y + 25, 7, 6, Rgb(0x8A, 0x94, 0xA1))
      .FillRect(x + 19, y + 25, 7, 6, Rgb(0x8A, 0x94, 0xA1));
  d.GradientRect(x + 30, y, 150, 64, kBlueLight, kBlueDark, 14);
  d.FillRect(x + 46, y + 14, 80, 36, Rgba(255, 255, 255, 40), 8);
  d.Text(x + 46, y + 14, 80, 36, "UKey", kWhite, 20, true);
  d.Ellipse(x + 148, y + 26, 12, 12, Rgb(0x7C, 0xE0, 0x8A));
  d.Ellipse(x + 160, y + 22, 14, 20, kNone, Rgba(255, 255, 255, 120), 2);
}

Drawing NoKeyPicture() {
  Drawing d(747, 344);
  // Drawn straight onto the window's white work area, whose frame stays
  // visible around it.
  KeyDrawing(d, 270, 72);
  // The rule from 240 to 507 is centred on the picture's middle, 373.5.
  d.Line(240, 176, 507, 176, kLine, 1);
  // The text boxes span the picture's full width.
  d.Text(0, 192, 747, 32, "请插入您的 UKey", kInk, 22, true);
  d.Text(0, 230, 747, 24, "插入后助手将自动读取证书信息", kMuted, 14);
  d.Text(0, 258, 747, 24, "如需帮助，请致电客服热线 400-555-0100", kMuted, 14);
  return d;
}

Drawing GuidePicture() {
  Drawing d(747, 344);
  // Drawn straight onto the window's white work area, whose frame stays
  // visible around it.
  GuideIcon(d, 60, 40, kBlue);
  d.Text(100, 40, 400, 30, "服务指南", kInk, 20, true, TextAlign::Left);
  d.Line(60, 84, 687, 84, kLine, 1);
  const char* lines[] = {
      "插入 UKey 后，在“我的证书”中查看证书的所有者、序列号和有效期",
      "校验密码、修改密码、找回密码和证书延期，请使用右侧的按钮",
      "“环境检测”检查本机的证书环境，发现问题时可一键修复",
      "“证书下载”用于下载并安装新签发的证书",
      "客服热线：400-555-0100",
  };
  // Each line takes 40 pixels. The five lines start at 104, 144, 184, 224 and 264, and the last
  // ends at 290. A sixth would still fit, but a seventh would start at 344, the picture's bottom
  // edge.
  double y = 104;
  for (const char* line : lines) {
    // The 7-pixel dot starts at y + 9, so its centre (y + 12.5) lines up with the 26-pixel text
    // box's centre (y + 13).
    d.Ellipse(66, y + 9, 7, 7, kBlueLight);
    d.Text(84, y, 600, 26, line, Rgb(0x4A, 0x52, 0x5E), 15, false, TextAlign::Left);
    y += 40;
  }
  return d;
}

Drawing TrayIcon() {
  Drawing d(32, 32);
  // A white shield with a check mark on a rounded gradient square.
  d.GradientRect(1, 1, 30, 30, kBlueLight, kBlueDark, 7);
  d.Polygon({16, 5, 25, 9, 24.2, 17, 16, 27, 7.8, 17, 7, 9}, kWhite);
  d.Polyline({11.5, 15.5, 14.8, 19, 20.8, 12}, kBlue, 2.6);
  return d;
}

Drawing MenuImage(int which) {
  Drawing d(16, 16);
  Color c = kBlue;
  // 0 draws settings, 1 the portal, 2 the environment, and any other value the exit sign.
  switch (which) {
    case 0:  // settings: a cog
      d.Ellipse(3, 3, 10, 10, kNone, c, 2);
      d.Line(8, 0.5, 8, 3, c, 2)
          .Line(8, 13, 8, 15.5, c, 2)
          .Line(0.5, 8, 3, 8, c, 2)
          .Line(13, 8, 15.5, 8, c, 2);
      break;
    case 1:  // portal: a globe
      d.Ellipse(1.5, 1.5, 13, 13, kNone, c, 1.5);
      d.Ellipse(5, 1.5, 6, 13, kNone, c, 1.2);
      d.Line(1.5, 8, 14.5, 8, c, 1.2);
      break;
    case 2:  // environment: a shield
      d.Polygon({8, 1, 14, 3.5, 13.5, 9, 8, 15, 2.5, 9, 2, 3.5}, kNone, c, 1.6);
      d.Polyline({5, 8, 7.2, 10.2, 11, 5.8}, c, 1.6);
      break;
    default:  // exit: a power sign
      d.Polyline({5, 4, 2.8, 7.5, 3.2, 11.5, 8, 14.5, 12.8, 11.5, 13.2, 7.5, 11, 4},
                 Rgb(0xD2, 0x32, 0x32), 1.6);
      d.Line(8, 1.5, 8, 8, Rgb(0xD2, 0x32, 0x32), 1.6);
      break;
  }
  return d;
}

Drawing MyCertificateButton(int look) {
  // (57 − 30) / 2 = 13.5 centres the 30-pixel icon box across the button.
  Drawing d = SmallHoverBack(57, 47, look);
  CertificateIcon(d, 13.5, 2, kBlue, kWhite);
  return d;
}

}  // namespace

void RegisterSkinImages(platform::ui::ImageStore& store) {
  store.Add(kImgBackground, Background());
  store.Add(kImgNoKeyPicture, NoKeyPicture());
  store.Add(kImgGuidePicture, GuidePicture());
  store.Add(kImgTrayIcon, TrayIcon());
  // The tray and about ids each get their own drawing of the same icon.
  store.Add(kImgAboutIcon, TrayIcon());
  AddTab(store, kImgTabCertificate, TabIcon::Certificate, "我的证书");
  AddTab(store, kImgTabEnvironment, TabIcon::Shield, "环境检测");
  AddTab(store, kImgTabGuide, TabIcon::Guide, "服务指南");
  AddTab(store, kImgTabDownload, TabIcon::Download, "证书下载");
  store.Add(kImgMenuButton, ImageSet{TitleButton(Glyph::Menu, 0),
                                     TitleButton(Glyph::Menu, 1),
                                     TitleButton(Glyph::Menu, 2),
                                     {}});
  store.Add(kImgMinimiseButton, ImageSet{TitleButton(Glyph::Minimise, 0),
                                         TitleButton(Glyph::Minimise, 1),
                                         TitleButton(Glyph::Minimise, 2),
                                         {}});
  store.Add(kImgHideButton, ImageSet{TitleButton(Glyph::Close, 0),
                                     TitleButton(Glyph::Close, 1),
                                     TitleButton(Glyph::Close, 2),
                                     {}});
  AddAction(store, kImgPinCheck, "校验密码");
  AddAction(store, kImgPinChange, "修改密码");
  AddAction(store, kImgPinRecovery, "找回密码");
  AddAction(store, kImgRenewal, "证书延期");
  AddAction(store, kImgCertDownload, "证书下载");
  store.Add(kImgRefresh, ImageSet{RefreshButton(0), RefreshButton(1), RefreshButton(2), {}});
  store.Add(kImgCopy, ImageSet{CopyButton(0), CopyButton(1), CopyButton(2), {}});
  store.Add(kImgSealViewer, ImageSet{SealButton(0), SealButton(1), SealButton(2), {}});
  store.Add(kImgBullet, Bullet());
  // The eye images go under the PIN pages' ids: the masked id shows the closed eye and the plain
  // id the open one.
  store.Add(pinids::kImgMasked, ImageSet{EyeButton(false, 0), EyeButton(false, 1),
                                         EyeButton(false, 2), {}});
  store.Add(pinids::kImgPlain,
            ImageSet{EyeButton(true, 0), EyeButton(true, 1), EyeButton(true, 2), {}});
  store.Add(kImgMyCertificate,
            ImageSet{MyCertificateButton(0), MyCertificateButton(1), MyCertificateButton(2), {}});
  store.Add(kImgMenuSettings, MenuImage(0));
  store.Add(kImgMenuPortal, MenuImage(1));
  store.Add(kImgMenuEnvironment, MenuImage(2));
  store.Add(kImgMenuExit, MenuImage(3));
}
