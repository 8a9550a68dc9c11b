// The images a program registers by number (its bitmaps and icons), each
// with optional hover, pressed and disabled looks for image buttons.
#pragma once

#include <map>

#include "platform/ui/drawing.h"

namespace platform::ui {

enum class ImageState { Normal, Hover, Pressed, Disabled };

struct ImageSet {
  Drawing normal;
  Drawing hover;     // empty: the normal look
  Drawing pressed;   // empty: the hover look, else the normal one
  Drawing disabled;  // empty: the normal look, drawn faded
};

class ImageStore {
 public:
  void Add(int id, ImageSet images);
  void Add(int id, Drawing normal);
  bool Has(int id) const;
  // The look for a state, falling back as ImageSet describes; null for an
  // unknown number.
  const Drawing* Find(int id, ImageState state) const;
  // True when the image has a look of its own for the disabled state.
  bool HasOwnDisabled(int id) const;
  void Clear();

 private:
  std::map<int, ImageSet> images_;
};

}  // namespace platform::ui
