// The C interface of libQelmor.so: exported functions check their
// arguments and hand off to CQelmorCtrl.
#include "control/qelmor_api.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "control/qelmor_ctrl.h"
#include "control/qelmor_ids.h"
#include "control/registration.h"

namespace pd = platform::dispatch;

// Owns one control for the C caller: Qelmor_Create makes it, Qelmor_Release deletes it, and every
// other call reaches the control through it.
struct QelmorControl {
  qelmor::CQelmorCtrl ctrl;
};

namespace {

// Converts a caller's variant into a dispatch variant. A BOOL is true for any nonzero i4. A TEXT
// takes exactly textLength bytes, so embedded NUL bytes are kept, and a null text pointer gives an
// empty text. An unknown type returns false, which callers turn into pd::kTypeMismatch.
bool FromC(const QelmorVariant& in, pd::Variant& out) {
  switch (in.type) {
    case QELMOR_VT_EMPTY:
      out = pd::Variant();
      return true;
    case QELMOR_VT_I4:
      out = pd::Variant(in.i4);
      return true;
    case QELMOR_VT_BOOL:
      out = pd::Variant(in.i4 != 0);
      return true;
    case QELMOR_VT_DOUBLE:
      out = pd::Variant(in.number);
      return true;
    case QELMOR_VT_TEXT:
      out = pd::Variant(in.text ? std::string(in.text, in.textLength) : std::string());
      return true;
    default:
      return false;
  }
}

// Resetting out first leaves every unused field zero and the text pointer null, so
// Qelmor_ClearVariant can free whatever ToC produced.
void ToC(const pd::Variant& in, QelmorVariant& out) {
  out = QelmorVariant{};
  switch (in.type()) {
    case pd::Variant::Type::kEmpty:
      out.type = QELMOR_VT_EMPTY;
      break;
    case pd::Variant::Type::kInt32:
      out.type = QELMOR_VT_I4;
      out.i4 = *in.ToInt32();
      break;
    case pd::Variant::Type::kBool:
      out.type = QELMOR_VT_BOOL;
      out.i4 = *in.ToBool() ? 1 : 0;
      break;
    case pd::Variant::Type::kDouble:
      out.type = QELMOR_VT_DOUBLE;
      out.number = *in.ToDouble();
      break;
    case pd::Variant::Type::kString: {
      std::string text = *in.ToString();
      out.type = QELMOR_VT_TEXT;
      // The copy is malloc'd with a trailing NUL. The caller owns it and frees it with
      // Qelmor_ClearVariant (std::free).
      out.text = static_cast<char*>(std::malloc(text.size() + 1));
      if (out.text) {
        std::memcpy(out.text, text.data(), text.size());
        out.text[text.size()] = '\0';
        out.textLength = text.size();
      }
      break;
    }
  }
}

constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057u);  // E_INVALIDARG

}  // namespace

extern "C" {

// With nothrow, an allocation failure returns null instead of throwing across the C boundary.
QelmorControl* Qelmor_Create(void) {
  return new (std::nothrow) QelmorControl();
}

void Qelmor_Release(QelmorControl* control) {
  delete control;
}

int32_t Qelmor_Invoke(QelmorControl* control, int32_t dispid, const QelmorVariant* args,
                      int32_t count, QelmorVariant* result) {
  // args may be null only when count is zero.
  if (!control || count < 0 || (count > 0 && !args)) return kInvalidArg;
  std::vector<pd::Variant> in(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    if (!FromC(args[i], in[static_cast<size_t>(i)])) return pd::kTypeMismatch;
  pd::Variant out;
  int32_t rc = control->ctrl.Invoke(dispid, in, out);
  // result is written only on success and only when the caller supplied one. On any error *result
  // is left as it was.
  if (rc == pd::kOk && result) ToC(out, *result);
  return rc;
}

int32_t Qelmor_GetProperty(QelmorControl* control, int32_t dispid, QelmorVariant* value) {
  if (!control || !value) return kInvalidArg;
  pd::Variant out;
  int32_t rc = control->ctrl.GetProperty(dispid, out);
  if (rc == pd::kOk) ToC(out, *value);
  return rc;
}

int32_t Qelmor_PutProperty(QelmorControl* control, int32_t dispid, const QelmorVariant* value) {
  if (!control || !value) return kInvalidArg;
  pd::Variant in;
  if (!FromC(*value, in)) return pd::kTypeMismatch;
  return control->ctrl.PutProperty(dispid, in);
}

int32_t Qelmor_IdOfName(QelmorControl* control, const char* name, int32_t* dispid) {
  if (!control || !name || !dispid) return kInvalidArg;
  int id = 0;
  int32_t rc = control->ctrl.IdOfName(name, id);
  if (rc == pd::kOk) *dispid = id;
  return rc;
}

// After the free, the variant is reset to EMPTY with a null text, so clearing it a second time
// frees nothing.
void Qelmor_ClearVariant(QelmorVariant* value) {
  if (!value) return;
  std::free(value->text);
  *value = QelmorVariant{};
}

uint32_t DllRegisterServer(void) {
  return qelmor::RegisterServer();
}
uint32_t DllUnregisterServer(void) {
  return qelmor::UnregisterServer();
}

// Late binding inside the suite: the control's class for CreateInstance.
__attribute__((visibility("default"))) void OrvaRegisterComponents(
    pd::RegisterClassFn registerClass) {
  // Registers kClassId with a factory that makes a control with the default ControlWindow.
  registerClass(qelmor::kClassId,
                [] { return static_cast<pd::Dispatch*>(new qelmor::CQelmorCtrl()); });
}

}  // extern "C"
