/*
 * Maps the token core's SKF result codes onto Cryptoki return values for the PKCS#11 face. FromSar
 * is one switch, and several SKF codes can share a Cryptoki value: for example, both out-of-space
 * codes become CKR_DEVICE_MEMORY.
 */
#include "sim/ukey/pkcs11/codes.h"

#include "platform/skf/skf.h"

namespace ukey::p11 {

CK_RV FromSar(uint32_t sar) {
  switch (sar) {
    case SAR_OK:
      return CKR_OK;
    case SAR_DEVICE_REMOVED:
      return CKR_DEVICE_REMOVED;
    case SAR_PIN_INCORRECT:
      return CKR_PIN_INCORRECT;
    case SAR_PIN_LOCKED:
      return CKR_PIN_LOCKED;
    case SAR_PIN_LEN_RANGE:
      return CKR_PIN_LEN_RANGE;
    case SAR_USER_NOT_LOGGED_IN:
      return CKR_USER_NOT_LOGGED_IN;
    case SAR_NO_ROOM:
    case SAR_REACH_MAX_CONTAINER_COUNT:
      return CKR_DEVICE_MEMORY;
    case SAR_MEMORYERR:
      return CKR_HOST_MEMORY;
    case SAR_INDATALENERR:
      return CKR_DATA_LEN_RANGE;
    case SAR_INDATAERR:
      return CKR_DATA_INVALID;
    case SAR_KEYNOTFOUNTERR:
      return CKR_KEY_HANDLE_INVALID;
    case SAR_INVALIDHANDLEERR:
    case SAR_CERTNOTFOUNTERR:
      return CKR_OBJECT_HANDLE_INVALID;
    case SAR_APPLICATION_NOT_EXISTS:
      return CKR_TOKEN_NOT_RECOGNIZED;
    case SAR_KEYUSAGEERR:
      return CKR_KEY_TYPE_INCONSISTENT;
    case SAR_RSADECERR:
      return CKR_ENCRYPTED_DATA_INVALID;
    case SAR_FILE_ALREADY_EXIST:
      return CKR_TEMPLATE_INCONSISTENT;
    // Any code not listed, including ones added later, comes out as a device error and never as
    // CKR_OK.
    default:
      return CKR_DEVICE_ERROR;
  }
}

}  // namespace ukey::p11
