// The JSON answer of a plug-in request: members in the order the operation
// gives them, every value a JSON string.
#pragma once

#include <string>
#include <utility>
#include <vector>

using AnswerMembers = std::vector<std::pair<std::string, std::string>>;

// Prints the members as one compact JSON object (no white space) in UTF-8.
// Values are UTF-8, like all text inside the service: a component that
// reports in GBK has its texts converted where they are received, since a
// short GBK text can also read as (other) UTF-8 and cannot be told apart
// here. Only a value that is not UTF-8 at all (raw bytes echoed from a form)
// is taken as GBK and converted, rather than breaking the JSON.
std::string BuildAnswer(const AnswerMembers& members);
