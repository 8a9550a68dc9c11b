// The dialog templates of the unlock page (328) and the SMS page (329).
#pragma once

#include "platform/ui/control.h"

platform::ui::DialogTemplate UnlockPageTemplate();
platform::ui::DialogTemplate SmsVerifyPageTemplate();
