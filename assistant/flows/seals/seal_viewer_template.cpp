#include "assistant/flows/seals/seal_viewer_template.h"

#include "assistant/flows/page_units.h"

using namespace sealviewerids;
using platform::ui::ControlKind;
using platform::ui::DialogTemplate;
using platform::ui::Rect;

namespace {

constexpr int kStatic = -1;

}  // namespace

DialogTemplate SealViewerTemplate() {
  DialogTemplate t;
  t.id = kTemplate;
  t.title = "电子印章";
  t.size = {248, 304};  // 372 x 456 pixels
  auto add = [&](int id, ControlKind kind, const char* text, Rect rect, unsigned style = 0) {
    t.controls.push_back({id, kind, text, rect, style});
  };
  add(kHeading, ControlKind::ColouredLabel, "当前UKey中存在 * 个电子印章", Du(20, 18, 332, 24));
  add(kStatic, ControlKind::Label, "印章名称：", Du(34, 62, 84, 24));
  add(kNames, ControlKind::ComboBox, "", Du(118, 58, 220, 30));
  add(kStatic, ControlKind::Label, "印章编号：", Du(34, 104, 84, 24));
  add(kNumber, ControlKind::Edit, "", Du(118, 100, 220, 30), platform::ui::kStyleReadOnly);
  add(kPicture, ControlKind::Picture, "", Du(66, 146, 240, 240));
  add(kClose, ControlKind::Button, "关闭显示", Du(136, 404, 100, 34), platform::ui::kStyleDefault);
  return t;
}
