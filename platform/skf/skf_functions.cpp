/*
 * Binds the SKF function table by name. A static list of slots, built from the interface's macro,
 * pairs each name with a setter that casts a found symbol into its member. Resolve binds a chosen
 * list into a scratch table and copies it out only when every name resolved, else resets the
 * output. ResolveAvailable binds whatever the library has and collects the names it lacks.
 */
#include "platform/skf/skf_functions.h"

#include <cstring>

#include "platform/library.h"

namespace platform::skf {
namespace {

// How to put a symbol found by name into its slot of the table.
struct Slot {
  const char* name;
  void (*set)(Functions&, void*);
};

// Built once on first use, in the order of the interface macro, which AllNames repeats.
const std::vector<Slot>& Slots() {
  static const std::vector<Slot> slots = {
#define ORVA_SKF_SLOT(fn) \
  {#fn, [](Functions& f, void* p) { f.fn = reinterpret_cast<PFN_##fn>(p); }},
      ORVA_SKF_ALL_FUNCTIONS(ORVA_SKF_SLOT)
#undef ORVA_SKF_SLOT
  };
  return slots;
}

const Slot* FindSlot(const char* name) {
  for (const Slot& s : Slots())
    if (std::strcmp(s.name, name) == 0) return &s;
  return nullptr;
}

template <typename Names>
const char* ResolveNames(void* library, Functions& out, const Names& names) {
  Functions found;
  for (const char* name : names) {
    const Slot* slot = FindSlot(name);
    // A name not in the table counts as missing without asking the library; a null library finds
    // nothing.
    void* symbol = slot && library ? platform::library::Symbol(library, name) : nullptr;
    if (!symbol) {
      out = Functions{};
      return name;
    }
    slot->set(found, symbol);
  }
  out = found;
  return nullptr;
}

}  // namespace

const char* Resolve(void* library, Functions& out, std::initializer_list<const char*> names) {
  return ResolveNames(library, out, names);
}

const char* Resolve(void* library, Functions& out, const std::vector<const char*>& names) {
  return ResolveNames(library, out, names);
}

std::vector<std::string> ResolveAvailable(void* library, Functions& out) {
  out = Functions{};
  std::vector<std::string> missing;
  for (const Slot& s : Slots()) {
    void* symbol = library ? platform::library::Symbol(library, s.name) : nullptr;
    if (symbol)
      s.set(out, symbol);
    else
      missing.emplace_back(s.name);
  }
  return missing;
}

const std::vector<const char*>& AllNames() {
  static const std::vector<const char*> names = [] {
    std::vector<const char*> all;
    for (const Slot& s : Slots()) all.push_back(s.name);
    return all;
  }();
  return names;
}

}  // namespace platform::skf
