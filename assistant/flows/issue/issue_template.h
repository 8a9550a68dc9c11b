// The dialog template of the issue page.
#pragma once

#include "platform/ui/control.h"

platform::ui::DialogTemplate IssuePageTemplate();
