/*
 * Carries out the SKF rules for output buffers, name lists and string arguments that every
 * function shares. None of these helpers keeps any state.
 */
#include "sim/ukey/skf/arguments.h"

#include <cstring>

namespace ukey::skf {

ULONG PutBytes(const simcrypto::Bytes& data, BYTE* out, ULONG* outLen) {
  if (!outLen) return SAR_INVALIDPARAMERR;
  ULONG need = static_cast<ULONG>(data.size());
  if (!out) {
    *outLen = need;
    return SAR_OK;
  }
  // The needed size is written back even on failure, so the caller can allocate and call again.
  if (*outLen < need) {
    *outLen = need;
    return SAR_BUFFER_TOO_SMALL;
  }
  if (need) std::memcpy(out, data.data(), need);
  *outLen = need;
  return SAR_OK;
}

simcrypto::Bytes NameList(const std::vector<std::string>& names) {
  simcrypto::Bytes out;
  for (const auto& n : names) {
    out.insert(out.end(), n.begin(), n.end());
    out.push_back(0);
  }
  out.push_back(0);
  return out;
}

bool ArgString(const char* s, size_t max, std::string& out) {
  if (!s) return false;
  // Scanning at most max+1 bytes stops on unterminated input. For example, with max 16, a 17-byte
  // string gives n = 17 and is refused.
  size_t n = strnlen(s, max + 1);
  if (n > max) return false;
  out.assign(s, n);
  return true;
}

}  // namespace ukey::skf
