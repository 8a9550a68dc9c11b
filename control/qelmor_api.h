/* libQelmor.so's C interface: make a control, call it by dispatch
 * identifier with variants, read and write its properties, find an
 * identifier by name, release it; and the self-registration entry points.
 * Texts are UTF-8. A result's text belongs to the caller, who frees it with
 * Qelmor_ClearVariant. Status codes are those of late-bound calls: 0, or
 * the member-not-found, type-mismatch, bad-parameter-count, unknown-name or
 * set-not-supported error. */
#ifndef ORVA_CONTROL_QELMOR_API_H
#define ORVA_CONTROL_QELMOR_API_H

#include <stddef.h>
#include <stdint.h>

#define QELMOR_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QelmorControl QelmorControl;

enum QelmorVariantType {
  QELMOR_VT_EMPTY = 0,
  QELMOR_VT_I4 = 1,
  QELMOR_VT_BOOL = 2,
  QELMOR_VT_TEXT = 3,
  QELMOR_VT_DOUBLE = 4
};

typedef struct QelmorVariant {
  int32_t type;
  int32_t i4; /* also the BOOL: 0 or 1 */
  double number;
  char* text; /* UTF-8, NUL-terminated; textLength bytes */
  size_t textLength;
} QelmorVariant;

QELMOR_API QelmorControl* Qelmor_Create(void);
QELMOR_API void Qelmor_Release(QelmorControl* control);
QELMOR_API int32_t Qelmor_Invoke(QelmorControl* control, int32_t dispid, const QelmorVariant* args,
                                 int32_t count, QelmorVariant* result);
QELMOR_API int32_t Qelmor_GetProperty(QelmorControl* control, int32_t dispid, QelmorVariant* value);
QELMOR_API int32_t Qelmor_PutProperty(QelmorControl* control, int32_t dispid,
                                      const QelmorVariant* value);
QELMOR_API int32_t Qelmor_IdOfName(QelmorControl* control, const char* name, int32_t* dispid);
QELMOR_API void Qelmor_ClearVariant(QelmorVariant* value);

/* Self-registration: 0, SELFREG_E_TYPELIB (0x80040200), SELFREG_E_CLASS
 * (0x80040201) or the category step's failure. */
QELMOR_API uint32_t DllRegisterServer(void);
QELMOR_API uint32_t DllUnregisterServer(void);

#ifdef __cplusplus
}
#endif

#endif
