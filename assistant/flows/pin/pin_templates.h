// The dialog templates of the two PIN pages.
#pragma once

#include "platform/ui/control.h"

platform::ui::DialogTemplate PinChangeTemplate();
platform::ui::DialogTemplate PinCheckTemplate();
