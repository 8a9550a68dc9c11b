// One SKF call of a request or installation sequence: its result logged as
// the key layer logs every vendor call, and on failure the step's words left
// in the session's message (with an extra error line when the step has one).
#pragma once

#include <string>
#include <vector>

#include "assistant/keys/skf_key.h"

// True when `rc` is success.
bool SkfStep(CSkfKey& key, const char* function, ULONG rc, const char* failureMessage,
             const char* failureLog = nullptr);

// A failed sequence: the session's message becomes the window's error text.
void CopySkfMessage(const CSkfKey& key, std::string& errorText);

// Hexadecimal, two digits per byte.
std::string HexText(const unsigned char* data, size_t size, bool upper = false);

// The request makers' opening: SKF_ConnectDev with the kept device name and
// SKF_EnumApplication, whose names land in `applications`.
bool ConnectAndListApplications(CSkfKey& key, std::vector<std::string>& applications);

// A new SM2 signing pair in the open container (SGD_SM2_1); its public key
// blob in `blob`.
bool GenerateSigningPair(CSkfKey& key, ECCPUBLICKEYBLOB& blob);

// A request record as the makers keep it (lower-case hexadecimal in `hex`)
// and return it (Base64).
std::string RequestText(const std::vector<unsigned char>& record, std::string& hex);

// The request makers' ending: container, application and device closed,
// each failure with its words.
bool CloseRequestSession(CSkfKey& key);
