// The one seal image the simulator draws itself: a representative's
// signature, a 160 x 160 two-colour PNG (red on a transparent ground).
// Company stamps and personal seals come from sim/seal_image.
#pragma once

#include <string>

namespace authority {

// The PNG file's bytes.
std::string DrawSignaturePng();

}  // namespace authority
