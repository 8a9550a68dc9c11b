// The JSON answer of a plug-in request: members in the order the operation
// gives them, every value a JSON string.
#pragma once

#include <string>
#include <utility>
#include <vector>

using AnswerMembers = std::vector<std::pair<std::string, std::string>>;

// Prints the members as one compact JSON object (no white space) in UTF-8.
// A value that is not UTF-8 is taken as GBK, the system code page in which
// the key components report, and converted.
std::string BuildAnswer(const AnswerMembers& members);
