// One SKF call of a request or installation sequence: its result logged as
// the key layer logs every vendor call, and on failure the step's words left
// in the session's message (with an extra error line when the step has one).
#pragma once

#include <string>

#include "assistant/keys/skf_key.h"

// True when `rc` is success.
bool SkfStep(CSkfKey& key, const char* function, ULONG rc, const char* failureMessage,
             const char* failureLog = nullptr);

// A failed sequence: the session's message becomes the window's error text.
void CopySkfMessage(const CSkfKey& key, std::string& errorText);

// Lower-case hexadecimal, two digits per byte.
std::string LowerHex(const unsigned char* data, size_t size);
