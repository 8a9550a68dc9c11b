/*
 * Logs in to a token through the PKCS#11 libraries listed in P11_SKF.ini, taken in order.
 * TryLibrary loads one library, initialises it and opens a session on the first slot that holds a
 * token, then tries the PIN. It returns 1 to try the next library, 0 on success or -1 to stop.
 * Each step that succeeds is written to the control log.
 */
#include "control/cms/p11_login.h"

#include <p11-kit/pkcs11.h>

#include <cstdio>
#include <vector>

#include "control/cms/control_log.h"
#include "control/cms/device_config.h"
#include "control/cms/messages.h"
#include "platform/files.h"
#include "platform/library.h"

namespace cms {
namespace {

// The formats carry one %s; a longer result is cut at the buffer's end.
std::string WithPath(const char* format, const std::string& path) {
  char buffer[1200];
  std::snprintf(buffer, sizeof(buffer), format, path.c_str());
  return buffer;
}

// One library's attempt: 1 to go on with the next library, else the result.
int TryLibrary(const std::string& path, const std::string& pin, std::string& error) {
  void* library = platform::library::Load(path);
  if (!library) {
    error = WithPath(msg::kLoadP11, path);
    return 1;
  }
  ControlLogSuccess("LoadLibrary");
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(
      platform::library::Symbol(library, "C_GetFunctionList"));
  CK_FUNCTION_LIST* f = nullptr;
  if (!getList || getList(&f) != CKR_OK || !f) {
    error = WithPath(msg::kP11Functions, path);
    platform::library::Free(library);
    return 1;
  }
  ControlLogSuccess("C_GetFunctionList");
  CK_RV rv = f->C_Initialize(nullptr);
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    error = WithPath(msg::kP11Functions, path);
    f->C_Finalize(nullptr);
    platform::library::Free(library);
    return 1;
  }
  ControlLogSuccess("C_Initialize");
  // A library another part of this process already initialised is left
  // initialised: finalising it would end that user's sessions.
  bool ours = rv == CKR_OK;
  // Every exit after initialisation unloads the library, and also finalises it if this call
  // initialised it.
  auto finish = [&](int result) {
    if (ours) f->C_Finalize(nullptr);
    platform::library::Free(library);
    return result;
  };
  CK_ULONG count = 0;
  if (f->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK) {
    error = msg::kP11Slots;
    return finish(-1);
  }
  if (count == 0) {
    platform::files::ReplaceFile("error.txt", "");
    error = msg::kNoToken;
    return finish(-1);
  }
  std::vector<CK_SLOT_ID> slots(count);
  if (f->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK || count == 0) {
    error = msg::kP11Slots;
    return finish(-1);
  }
  ControlLogSuccess("C_GetSlotList");
  CK_SESSION_HANDLE session = 0;
  if (f->C_OpenSession(slots[0], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                       &session) != CKR_OK) {
    error = msg::kP11Session;
    // A session failure moves on to the next library; this error stays unless a later library sets
    // another.
    finish(0);
    return 1;
  }
  ControlLogSuccess("C_OpenSession");
  // Ends any earlier login first, since C_Login fails while the user is already logged in.
  f->C_Logout(session);
  int result = 0;
  if (pin.empty()) {
    error = msg::kEmptyPin;
    result = -1;
  } else {
    // C_Login takes a non-const pointer, so a copy of the PIN is passed.
    std::string copy = pin;
    if (f->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(copy.data()), copy.size()) !=
        CKR_OK) {
      error = msg::kP11Login;
      result = -1;
    } else {
      ControlLogSuccess("C_Login");
    }
  }
  f->C_CloseSession(session);
  return finish(result);
}

}  // namespace

int P11Login(const std::string& pin, std::string& error) {
  LibraryList list = ReadLibraryList(kP11SkfIni);
  if (!list.hasCount) {
    error = msg::kNoConfiguration;
    return -1;
  }
  // A count of zero or less returns -1 and leaves error as it was.
  if (list.count <= 0) return -1;
  for (const std::string& path : list.libraries) {
    int r = TryLibrary(path, pin, error);
    if (r != 1) return r;
  }
  return -1;
}

}  // namespace cms
