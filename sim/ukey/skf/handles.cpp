#include "sim/ukey/skf/handles.h"

#include <map>

namespace ukey::skf {
namespace {

std::mutex g_handleMutex;
std::map<uintptr_t, std::shared_ptr<Object>>& Handles() {
  static auto* handles = new std::map<uintptr_t, std::shared_ptr<Object>>();
  return *handles;
}
// Handles of different copies of the library (one per vendor name) loaded
// into one process start from different places, so a handle given to the
// wrong copy is refused rather than taken for one of its own.
uintptr_t NextHandleStart();
uintptr_t g_nextHandle = NextHandleStart();
uintptr_t NextHandleStart() {
  return (reinterpret_cast<uintptr_t>(&g_nextHandle) & ~uintptr_t{0xfff}) + 0x5a000;
}

}  // namespace

HANDLE AddHandle(std::shared_ptr<Object> object) {
  std::lock_guard<std::mutex> g(g_handleMutex);
  g_nextHandle += 0x10;
  Handles()[g_nextHandle] = std::move(object);
  return reinterpret_cast<HANDLE>(g_nextHandle);
}

std::shared_ptr<Object> FindHandle(HANDLE h, Kind kind) {
  std::lock_guard<std::mutex> g(g_handleMutex);
  auto it = Handles().find(reinterpret_cast<uintptr_t>(h));
  if (it == Handles().end() || it->second->kind != kind) return nullptr;
  return it->second;
}

bool RemoveHandle(HANDLE h, Kind kind) {
  std::lock_guard<std::mutex> g(g_handleMutex);
  auto it = Handles().find(reinterpret_cast<uintptr_t>(h));
  if (it == Handles().end() || it->second->kind != kind) return false;
  Handles().erase(it);
  return true;
}

ULONG WithDevice(DEVHANDLE h, std::shared_ptr<DeviceObject>& dev, std::shared_ptr<const Key>& key) {
  dev = Find<DeviceObject>(h, Kind::kDevice);
  if (!dev) return SAR_INVALIDHANDLEERR;
  return dev->device.Live(key);
}

ULONG WithApp(HAPPLICATION h, std::shared_ptr<AppObject>& app, std::shared_ptr<const Key>& key,
              const store::Application*& a) {
  app = Find<AppObject>(h, Kind::kApp);
  if (!app) return SAR_INVALIDHANDLEERR;
  return app->app.Live(key, a);
}

ULONG WithContainer(HCONTAINER h, std::shared_ptr<ContainerObject>& c, token::ContainerView& view) {
  c = Find<ContainerObject>(h, Kind::kContainer);
  if (!c) return SAR_INVALIDHANDLEERR;
  return c->container.Live(view);
}

}  // namespace ukey::skf
