// The dialog template of the authorization code page.
#pragma once

#include "platform/ui/control.h"

platform::ui::DialogTemplate AuthCodePageTemplate();
