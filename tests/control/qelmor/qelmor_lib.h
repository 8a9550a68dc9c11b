// libQelmor.so loaded as a browser would load it, through its C interface
// only, with small helpers for calls by name.
#pragma once

#include <string>
#include <vector>

#include "control/qelmor_api.h"

namespace qelmortest {

// An argument or result: a number, a boolean or a text.
struct Value {
  int type = QELMOR_VT_EMPTY;
  int i4 = 0;
  std::string text;
  static Value I4(int v) { return {QELMOR_VT_I4, v, {}}; }
  static Value Bool(bool v) { return {QELMOR_VT_BOOL, v ? 1 : 0, {}}; }
  static Value Text(std::string t) { return {QELMOR_VT_TEXT, 0, std::move(t)}; }
};

class Lib {
 public:
  Lib();
  ~Lib();
  bool Loaded() const { return handle_ != nullptr; }
  decltype(&Qelmor_Create) create = nullptr;
  decltype(&Qelmor_Release) release = nullptr;
  decltype(&Qelmor_Invoke) invoke = nullptr;
  decltype(&Qelmor_GetProperty) get = nullptr;
  decltype(&Qelmor_PutProperty) put = nullptr;
  decltype(&Qelmor_IdOfName) idOfName = nullptr;
  decltype(&Qelmor_ClearVariant) clear = nullptr;
  decltype(&DllRegisterServer) registerServer = nullptr;
  decltype(&DllUnregisterServer) unregisterServer = nullptr;

 private:
  void* handle_ = nullptr;
};

// One control of the library.
class Control {
 public:
  explicit Control(Lib& lib) : lib_(lib), c_(lib.create()) {}
  ~Control() { lib_.release(c_); }
  // The status of a call by name; its result in *out.
  int Call(const std::string& name, const std::vector<Value>& args, Value* out = nullptr);
  int CallId(int dispid, const std::vector<Value>& args, Value* out = nullptr);
  // Results of calls that must succeed.
  std::string Text(const std::string& name, const std::vector<Value>& args = {});
  bool Bool(const std::string& name, const std::vector<Value>& args = {});
  int Long(const std::string& name, const std::vector<Value>& args = {});
  int Get(const std::string& name, Value& out);
  int Put(const std::string& name, const Value& v);
  std::string Property(const std::string& name);

 private:
  Lib& lib_;
  QelmorControl* c_;
};

}  // namespace qelmortest
