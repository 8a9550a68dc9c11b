// The environment check page's images: the "fine" mark (513), the "needs
// repair" mark (514) and its three buttons in their normal, hover and
// pressed looks.
#pragma once

#include "platform/ui/images.h"

void RegisterEnvironmentImages(platform::ui::ImageStore& store);
