// The on-disk form of a key record: JSON text followed by a line
// "#sm3:<hex>" over that text, so that a damaged file is refused, never
// half-read.
#pragma once

#include <string>

#include "sim/ukey/store/key_model.h"

namespace ukey::store {

std::string EncodeKey(const Key& key);
// False with `error` set when the text is damaged or not a key record.
bool DecodeKey(const std::string& text, Key& key, std::string& error);

}  // namespace ukey::store
