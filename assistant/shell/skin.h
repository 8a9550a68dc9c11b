// The assistant's images: the main window's background, the tab images in
// their inactive and active looks, the image buttons in their normal, hover,
// pressed and disabled looks, the pictures of the certificate area, the
// menu's item images and the tray icon. Drawn as vector pictures so that
// they stay sharp and legible at any size.
#pragma once

#include "platform/ui/images.h"

void RegisterSkinImages(platform::ui::ImageStore& store);
