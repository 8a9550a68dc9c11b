/*
 * Maps image numbers to ImageSets. Add replaces any set already stored under a number, and Find
 * picks the look for a state, falling back to the normal look when a state has none.
 */
#include "platform/ui/images.h"

namespace platform::ui {

void ImageStore::Add(int id, ImageSet images) {
  images_[id] = std::move(images);
}

void ImageStore::Add(int id, Drawing normal) {
  ImageSet set;
  set.normal = std::move(normal);
  images_[id] = std::move(set);
}

bool ImageStore::Has(int id) const {
  return images_.count(id) != 0;
}

const Drawing* ImageStore::Find(int id, ImageState state) const {
  auto it = images_.find(id);
  if (it == images_.end()) return nullptr;
  const ImageSet& set = it->second;
  // Pressed falls back to hover, then normal; Hover and Disabled fall back to normal. Callers use
  // HasOwnDisabled to know whether to fade it.
  switch (state) {
    case ImageState::Pressed:
      if (!set.pressed.Empty()) return &set.pressed;
      [[fallthrough]];
    case ImageState::Hover:
      if (!set.hover.Empty()) return &set.hover;
      break;
    case ImageState::Disabled:
      if (!set.disabled.Empty()) return &set.disabled;
      break;
    case ImageState::Normal:
      break;
  }
  // The pointer refers into the map entry, so it is only good until Clear or another Add for that
  // number.
  return &set.normal;
}

bool ImageStore::HasOwnDisabled(int id) const {
  auto it = images_.find(id);
  return it != images_.end() && !it->second.disabled.Empty();
}

void ImageStore::Clear() {
  images_.clear();
}

}  // namespace platform::ui
