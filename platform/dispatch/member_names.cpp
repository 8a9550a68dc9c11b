/*
 * Resolves a member name to its dispatch id by scanning a component's name table in order,
 * comparing ASCII letters without regard to case.
 */
#include "platform/dispatch/member_names.h"

#include <string_view>

#include "platform/dispatch/dispatch.h"

namespace platform::dispatch {
namespace {

char Lower(char c) {
  // Only A to Z are folded, whatever the locale; every other byte must match exactly.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace

int FindMemberId(std::span<const MemberName> members, const std::string& name, int& dispid) {
  for (const MemberName& member : members) {
    // Entries with a null name are skipped, and among duplicates the first one wins.
    if (member.name && SameName(member.name, name)) {
      dispid = member.dispid;
      return kOk;
    }
  }
  return kUnknownName;
}

}  // namespace platform::dispatch
