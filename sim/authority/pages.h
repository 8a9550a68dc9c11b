// The authority's web pages (the files of pages/, built into the program)
// and the actions behind them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace authority {

struct PageFile {
  std::string_view name;  // "pay.html"
  std::string_view bytes;
};

// The built-in page of that name, or null.
const PageFile* FindPageFile(std::string_view name);

// The parts of a multipart/form-data body: each part's field name, file
// name (empty for plain fields) and bytes. False for a body that does not
// follow `boundary`.
struct FormPart {
  std::string name, fileName, bytes;
};
bool ParseMultipart(const std::string& body, const std::string& boundary,
                    std::vector<FormPart>& parts);

}  // namespace authority
