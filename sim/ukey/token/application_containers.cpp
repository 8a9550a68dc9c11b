// The containers of an application: listed by anyone, made and deleted with
// the user PIN.
#include "platform/skf/skf.h"
#include "sim/ukey/token/application.h"

namespace ukey::token {
namespace {
// A limit for each application, checked inside the lock against the record's current list.
constexpr size_t kMaxContainers = 16;
}  // namespace

std::vector<std::string> Application::ContainerNames(const store::Application& app) {
  std::vector<std::string> names;
  for (const auto& c : app.containers) names.push_back(c.name);
  return names;
}

// Returns a code instead of the pointer that store::Application::FindContainer gives.
uint32_t Application::FindContainer(const store::Application& app, const std::string& name) {
  for (const auto& c : app.containers)
    if (c.name == name) return SAR_OK;
  return SAR_FILE_NOT_EXIST;
}

uint32_t Application::CreateContainer(const std::string& name) const {
  // The login is checked before the lock, against the state at the time of the call.
  if (uint32_t rc = Admit(Action::kChangeContainers)) return rc;
  return Modify([&](Key& k, store::Application& a, bool&) -> uint32_t {
    if (a.FindContainer(name)) return SAR_FILE_ALREADY_EXIST;
    if (a.containers.size() >= kMaxContainers) return SAR_REACH_MAX_CONTAINER_COUNT;
    store::Container c;
    c.name = name;
    a.containers.push_back(std::move(c));
    // The container is added before the space check. A nonzero result means Modify does not save,
    // so a full key leaves the record without it.
    return k.FreeSpace() == 0 ? SAR_NO_ROOM : SAR_OK;
  });
}

uint32_t Application::DeleteContainer(const std::string& name) const {
  if (uint32_t rc = Admit(Action::kChangeContainers)) return rc;
  return Modify([&](Key&, store::Application& a, bool&) -> uint32_t {
    size_t before = a.containers.size();
    // Every container with this name is removed; an unchanged size means there was none.
    std::erase_if(a.containers, [&](const store::Container& c) { return c.name == name; });
    return a.containers.size() == before ? SAR_FILE_NOT_EXIST : SAR_OK;
  });
}

}  // namespace ukey::token
