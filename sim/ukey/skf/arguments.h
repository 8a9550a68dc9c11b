// The interface's rules for arguments and output buffers, the same in every
// SKF function.
#pragma once

#include <string>
#include <vector>

#include "platform/skf/skf.h"
#include "sim/crypto/gm_crypto.h"

namespace ukey::skf {

// Copies `data` to the caller's buffer: a null buffer asks for the size; a
// short one gets SAR_BUFFER_TOO_SMALL and the size needed.
ULONG PutBytes(const simcrypto::Bytes& data, BYTE* out, ULONG* outLen);
// A name list: each name NUL-terminated, then one more NUL; an empty list is
// the single NUL.
simcrypto::Bytes NameList(const std::vector<std::string>& names);
// A C string argument of at most `max` bytes; false when null or too long.
bool ArgString(const char* s, size_t max, std::string& out);

}  // namespace ukey::skf
