// The token core answers with SKF codes; this face answers with Cryptoki's.
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstdint>

namespace ukey::p11 {

CK_RV FromSar(uint32_t sar);

}  // namespace ukey::p11
