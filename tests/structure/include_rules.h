// The tree's dependency rules, read off the include lines: which folder may
// include which. Kept apart from the scan so a table of made-up include
// lines can show that each rule bites.
#pragma once

#include <string>

namespace structure {

// Why `file` (a path from the source root) may not include `header` (the
// include's text, quoted or angled); empty when it may.
std::string Violation(const std::string& file, const std::string& header, bool angled);

}  // namespace structure
