/*
 * Shared helpers of the two PIN pages: the message colour, flipping an edit's masking, and sending
 * the navigation buttons to the certificate tab.
 */
#include "assistant/flows/pin/pin_page_base.h"

#include "assistant/flows/pin/pin_page_ids.h"

using namespace pinids;
using platform::ui::Rgb;

void CPinPageBase::ShowMessage(const std::string& text, bool success) {
  SetItemText(kMessage, text);
  SetItemColour(kMessage, success ? Rgb(0x23, 0xB2, 0x81) : Rgb(255, 0, 0));
}

void CPinPageBase::ToggleMask(int button, int edit) {
  // The new state is the opposite of the edit's current one.
  bool masked = !IsItemPassword(edit);
  SetItemPassword(edit, masked);
  SetItemImage(button, masked ? kImgMasked : kImgPlain);
  SetFocusItem(edit);
}

bool CPinPageBase::HandleNavigation(int id) {
  // Any other id returns false, so the page handles it itself.
  if (id != kMyCertificate && id != kCancel) return false;
  host_.ShowPage(kCertificateTab);
  return true;
}
