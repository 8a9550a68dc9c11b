// Session keys as handles (skf_symm.cpp), made by the key agreement, the
// session key imports and exports and SKF_SetSymmKey.
#pragma once

#include "sim/ukey/skf/handles.h"

namespace ukey::skf {

// True for an algorithm identifier a session key can be made for.
bool IsSessionKeyAlg(ULONG algId);
// A key object for 16 key bytes, its handle in *phKey.
ULONG MakeSymKey(const Bytes& key, ULONG algId, HANDLE* phKey);

}  // namespace ukey::skf
