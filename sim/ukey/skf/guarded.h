// The frame of every SKF function: an injected failure first (`ukey fault`),
// then the function, with no exception leaving the library.
#pragma once

#include <new>

#include "platform/skf/skf.h"

namespace ukey::skf {

// An injected failure for `name`, 0 for none.
ULONG InjectedFault(const char* name);

template <class Fn>
ULONG Guarded(const char* name, Fn&& fn) {
  if (ULONG f = InjectedFault(name)) return f;
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    return SAR_MEMORYERR;
  } catch (...) {
    return SAR_UNKNOWNERR;
  }
}

}  // namespace ukey::skf
