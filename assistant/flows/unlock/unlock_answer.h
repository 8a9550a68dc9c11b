// How the PIN recovery takes the service's answers: the answer record's
// unlock fields emptied before each call, so that an answer lacking one of
// them leaves it empty instead of an earlier call's value (an earlier "200"
// must never make a broken answer look like a success), and the fields it
// read copied into the unlock state.
#pragma once

#include <initializer_list>
#include <string>

#include "assistant/flows/unlock/unlock_state.h"

// Empties code, msg, type, status, url, onlyNum, unlockNum, phone and
// SmsUniqued of the answer record.
void ClearUnlockAnswer();

// Copies the answer record's fields of these names into the state.
void TakeUnlockAnswer(UnlockState& state, std::initializer_list<const char*> names);

// A failed answer's code as a result: its number when it is a non-zero
// decimal number, else -8001 (so that an empty or garbled code never reads
// as 0, success).
int AnswerCodeResult(const std::string& code);

// At most the first `count` characters (UTF-8 code points) of `text`.
std::string FirstCharacters(const std::string& text, size_t count);

// `pattern` with its two "%s" replaced by `first` and `second` (texts from
// an answer are put in as they are, never read as patterns).
std::string FormatTwo(const char* pattern, const std::string& first, const std::string& second);
