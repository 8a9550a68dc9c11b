/*
 * Resolves the library's C entry points once in Lib, while Control wraps one created control.
 * Calls by name first turn the name into an id through idOfName, then invoke, get or put with
 * Values converted to the C variant. Each result variant is copied into a Value and then handed to
 * the library's clear function. Text, Bool, Long and Property record a gtest failure when a call
 * fails or gives the wrong type, but still return what they got.
 */
#include "tests/control/qelmor/qelmor_lib.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace qelmortest {

Lib::Lib() {
  handle_ = dlopen((testenv::LibDir() + "/libQelmor.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  // On a failed load every function pointer stays null, so Loaded() must be checked before a
  // Control is built, since its constructor calls create.
  if (!handle_) return;
  auto sym = [&](auto& fn, const char* name) {
    // Casts each dlsym result to the exact pointer type of the member it fills; a symbol not found
    // leaves that member null.
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle_, name));
  };
  sym(create, "Qelmor_Create");
  sym(release, "Qelmor_Release");
  sym(invoke, "Qelmor_Invoke");
  sym(get, "Qelmor_GetProperty");
  sym(put, "Qelmor_PutProperty");
  sym(idOfName, "Qelmor_IdOfName");
  sym(clear, "Qelmor_ClearVariant");
  sym(registerServer, "DllRegisterServer");
  sym(unregisterServer, "DllUnregisterServer");
}

// The library stays loaded: the process-wide state of its controls lives
// as long as the process, as it does in a browser.
Lib::~Lib() = default;

namespace {

QelmorVariant ToC(const Value& v) {
  QelmorVariant c{};
  c.type = v.type;
  c.i4 = v.i4;
  // The variant borrows v's buffer without copying, so it is valid only while v lives unchanged,
  // which holds for the single invoke or put call it is built for.
  c.text = const_cast<char*>(v.text.c_str());
  c.textLength = v.text.size();
  return c;
}

}  // namespace

int Control::CallId(int dispid, const std::vector<Value>& args, Value* out) {
  std::vector<QelmorVariant> in;
  // Each converted argument points into the strings of args, which outlive the invoke below.
  for (const Value& v : args) in.push_back(ToC(v));
  QelmorVariant result{};
  int rc = lib_.invoke(c_, dispid, in.data(), static_cast<int32_t>(in.size()), &result);
  if (out) {
    out->type = result.type;
    out->i4 = result.i4;
    // A null text gives an empty string; otherwise exactly textLength bytes are copied, so
    // embedded zero bytes are kept.
    out->text = result.text ? std::string(result.text, result.textLength) : "";
  }
  // Runs whether or not invoke succeeded, after the copy, so the result's contents are released
  // only once they are no longer read.
  lib_.clear(&result);
  return rc;
}

int Control::Call(const std::string& name, const std::vector<Value>& args, Value* out) {
  int32_t id = 0;
  int rc = lib_.idOfName(c_, name.c_str(), &id);
  // An unknown name returns idOfName's nonzero status without invoking anything.
  if (rc != 0) return rc;
  return CallId(id, args, out);
}

std::string Control::Text(const std::string& name, const std::vector<Value>& args) {
  Value out;
  EXPECT_EQ(Call(name, args, &out), 0) << name;
  EXPECT_EQ(out.type, QELMOR_VT_TEXT) << name;
  return out.text;
}

bool Control::Bool(const std::string& name, const std::vector<Value>& args) {
  Value out;
  EXPECT_EQ(Call(name, args, &out), 0) << name;
  EXPECT_EQ(out.type, QELMOR_VT_BOOL) << name;
  return out.i4 != 0;
}

int Control::Long(const std::string& name, const std::vector<Value>& args) {
  Value out;
  EXPECT_EQ(Call(name, args, &out), 0) << name;
  EXPECT_EQ(out.type, QELMOR_VT_I4) << name;
  return out.i4;
}

int Control::Get(const std::string& name, Value& out) {
  int32_t id = 0;
  int rc = lib_.idOfName(c_, name.c_str(), &id);
  if (rc != 0) return rc;
  QelmorVariant v{};
  rc = lib_.get(c_, id, &v);
  out.type = v.type;
  out.i4 = v.i4;
  out.text = v.text ? std::string(v.text, v.textLength) : "";
  lib_.clear(&v);
  return rc;
}

int Control::Put(const std::string& name, const Value& value) {
  int32_t id = 0;
  int rc = lib_.idOfName(c_, name.c_str(), &id);
  if (rc != 0) return rc;
  QelmorVariant v = ToC(value);
  // No clear here: v's text belongs to the caller's Value, not to the library.
  return lib_.put(c_, id, &v);
}

std::string Control::Property(const std::string& name) {
  Value out;
  // Only the text is returned, with no type check, so a non-text property gives an empty string.
  EXPECT_EQ(Get(name, out), 0) << name;
  return out.text;
}

}  // namespace qelmortest
