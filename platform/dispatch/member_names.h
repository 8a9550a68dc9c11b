// A component's table of member names, for its IdOfName: hosts that call by
// name spell members in any case.
#pragma once

#include <span>
#include <string>

namespace platform::dispatch {

struct MemberName {
  const char* name;
  int dispid;
};

// Sets `dispid` to the id of the member called `name` (ASCII case ignored):
// kOk, or kUnknownName when the table has no such member.
int FindMemberId(std::span<const MemberName> members, const std::string& name, int& dispid);

}  // namespace platform::dispatch
