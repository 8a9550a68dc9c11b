/*
 * A modal dialog that lists the key's seals by name and shows the chosen seal's number and picture
 * through the seal component. OnInitDialog reads the names into the shared seal lists and fills
 * the combo, and choosing a seal selects the handle at the same index. The picture comes back as a
 * file path; it is drawn by a one-shot timer after the dialog opens, and directly on each later
 * selection.
 */
#include "assistant/flows/seals/seal_viewer_dlg.h"

#include <cstdio>

#include "assistant/flows/seals/seal_viewer_template.h"
#include "assistant/keys/seal_storage.h"
#include "components/seal/contract.h"

using namespace sealviewerids;
using platform::dispatch::Variant;

namespace {

constexpr int32_t kPictureFile = 2;  // 91's PNG file path
constexpr int32_t kKeyStore = 2;

}  // namespace

CSealViewerDlg::CSealViewerDlg(platform::dispatch::Dispatch& sealComponent)
    : Window("CSealViewerDlg"), seal_(sealComponent) {}

int CSealViewerDlg::Run(platform::ui::Window* owner) {
  return DoModal(SealViewerTemplate(), owner);
}

std::string CSealViewerDlg::ShowSeal(int32_t handle) {
  Variant result;
  seal_.Invoke(sealcomponent::kSelectSeal, {Variant(handle)}, result);
  Variant number;
  if (seal_.GetProperty(sealcomponent::kSealNumber, number) == platform::dispatch::kOk)
    SetItemText(kNumber, number.ToString().value_or(""));
  Variant path;
  if (seal_.Invoke(sealcomponent::kSealImage, {Variant(kPictureFile)}, path) !=
      platform::dispatch::kOk)
    return {};
  return path.ToString().value_or("");
}

bool CSealViewerDlg::OnInitDialog() {
  SetItemColour(kHeading, platform::ui::Rgb(0x37, 0x9B, 0x9B));
  SetItemAlign(kHeading, platform::ui::Align::Centre);
  SetItemFont(kHeading, {"", 11, true});
  SetItemBackground(kPicture, platform::ui::Rgb(255, 255, 255));
  CentreOnScreen();

  ReadSealNames(seal_);
  const SealLists& lists = TheSealLists();
  for (const std::string& name : lists.names) AddComboItem(kNames, name);
  if (!lists.handles.empty()) {
    char heading[64];
    std::snprintf(heading, sizeof heading, "UKey内有 %d 个电子印章",
                  static_cast<int>(lists.handles.size()));
    SetItemText(kHeading, heading);
    // The first seal is selected on opening, but its picture waits for kTimerDraw.
    picture_ = ShowSeal(lists.handles.front());
    SetComboSelection(kNames, 0);
  }
  SetTimer(kTimerDraw, kDrawDelayMs);
  return true;
}

void CSealViewerDlg::OnTimer(int id) {
  if (id != kTimerDraw) return;
  // The timer is killed at once, so the first picture is drawn only once.
  KillTimer(id);
  SetItemImageFile(kPicture, picture_);
}

void CSealViewerDlg::OnSelectionChange(int id) {
  if (id != kNames) return;
  int position = ComboSelection(kNames);
  if (position < 0) return;
  // The 1-based position is shown first (the third entry shows 3); if ShowSeal then reads the
  // component's number, that replaces it.
  SetItemText(kNumber, std::to_string(position + 1));
  const SealLists& lists = TheSealLists();
  // A name without a matching handle stops here; otherwise the key store is reopened before each
  // selection.
  if (static_cast<size_t>(position) >= lists.handles.size()) return;
  Variant opened;
  seal_.Invoke(sealcomponent::kOpenStore, {Variant(kKeyStore), Variant(""), Variant(int32_t{0})},
               opened);
  picture_ = ShowSeal(lists.handles[static_cast<size_t>(position)]);
  SetItemImageFile(kPicture, picture_);
}
