/*
 * Maps Windows library names onto shared objects and loads them with dlopen. Locate finds the
 * ".so" file beside a given path or in the install and system folders. Load falls back to the
 * loader's own search for bare names. Failures leave their text in a per-thread string that
 * LastError returns.
 */
#include "platform/library.h"

#include <dlfcn.h>

#include "platform/paths.h"

namespace platform::library {
namespace {

thread_local std::string g_lastError;

// Only the last path part is kept, with '\\' read as '/'. "Vendor\\Net.DLL" gives "Net.so", and
// "libx.so.1" stays as it is because it already contains ".so".
std::string SharedObjectName(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  size_t slash = name.rfind('/');
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.size() > 4) {
    std::string ext = base.substr(base.size() - 4);
    for (char& c : ext) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (ext == ".dll") base = base.substr(0, base.size() - 4) + ".so";
  }
  if (base.find(".so") == std::string::npos) base += ".so";
  return base;
}

}  // namespace

std::string Locate(const std::string& name) {
  if (name.empty()) return {};
  // A name with a folder is taken as a path.
  if (name.find('\\') != std::string::npos || name.find('/') != std::string::npos) {
    std::string host = paths::HostPath(name);
    size_t slash = host.rfind('/');
    // A file at the top of the tree keeps its "/"; without it the name would
    // be looked up in the current folder.
    std::string folder = slash == 0 ? std::string("/") : host.substr(0, slash);
    std::string candidate = paths::Join(folder, SharedObjectName(host));
    return paths::FileExists(candidate) ? candidate : std::string();
  }
  std::string so = SharedObjectName(name);
  for (const std::string& folder : {paths::InstallDir(), paths::SystemFolder()}) {
    std::string candidate = paths::Join(folder, so);
    if (paths::FileExists(candidate)) return candidate;
  }
  return {};
}

Handle Load(const std::string& name) {
  std::string path = Locate(name);
  void* h = nullptr;
  if (!path.empty()) {
    h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  } else if (!name.empty() && name.find('/') == std::string::npos &&
             name.find('\\') == std::string::npos) {
    std::string so = SharedObjectName(name);
    h = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The second try adds the "lib" prefix, so "z.dll" can also load "libz.so".
    if (!h) h = dlopen(("lib" + so).c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!h) {
    const char* err = dlerror();
    // When no dlopen ran, as for a path name Locate did not find, and dlerror gives nothing, the
    // text is built from the name.
    g_lastError = err ? err : ("cannot find " + name);
  }
  return h;
}

void* Symbol(Handle handle, const char* name) {
  if (!handle || !name) return nullptr;
  void* s = dlsym(handle, name);
  if (!s) {
    const char* err = dlerror();
    g_lastError = err ? err : std::string("no symbol ") + name;
  }
  return s;
}

void Free(Handle handle) {
  if (handle) dlclose(handle);
}

std::string LastError() { return g_lastError; }

}  // namespace platform::library
