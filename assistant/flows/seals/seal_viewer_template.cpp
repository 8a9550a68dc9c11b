/*
 * Builds the template of dialog 326, the seal viewer: a heading, the name combo, a read-only
 * number field, a 240-pixel square picture and the close button with id 2.
 */
#include "assistant/flows/seals/seal_viewer_template.h"

#include "platform/ui/control.h"

using namespace sealviewerids;
using platform::ui::ControlKind;
using platform::ui::DialogTemplate;
using platform::ui::PixelRect;
using platform::ui::Rect;

namespace {

constexpr int kStatic = -1;

}  // namespace

DialogTemplate SealViewerTemplate() {
  DialogTemplate t;
  t.id = kTemplate;
  t.title = "电子印章";
  // The ratio from dialog units to pixels here is 1.5: 248 × 1.5 = 372 and 304 × 1.5 = 456.
  t.size = {248, 304};  // 372 x 456 pixels
  // This heading text is only a placeholder; OnInitDialog replaces it with the count when the key
  // holds seals.
  t.Add(kHeading, ControlKind::ColouredLabel, "当前UKey中存在 * 个电子印章",
        PixelRect(20, 18, 332, 24));
  t.Add(kStatic, ControlKind::Label, "印章名称：", PixelRect(34, 62, 84, 24));
  t.Add(kNames, ControlKind::ComboBox, "", PixelRect(118, 58, 220, 30));
  t.Add(kStatic, ControlKind::Label, "印章编号：", PixelRect(34, 104, 84, 24));
  t.Add(kNumber, ControlKind::Edit, "", PixelRect(118, 100, 220, 30), platform::ui::kStyleReadOnly);
  t.Add(kPicture, ControlKind::Picture, "", PixelRect(66, 146, 240, 240));
  t.Add(kClose, ControlKind::Button, "关闭显示", PixelRect(136, 404, 100, 34),
        platform::ui::kStyleDefault);
  return t;
}
