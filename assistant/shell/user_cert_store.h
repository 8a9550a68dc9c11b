// The present key's signing certificate in the user's certificate store
// "MY": registered when the key arrives, removed by its owner's name when
// it is pulled. Failures are only logged.
#pragma once

#include <string>

// Adds the certificate (Base64, PEM armour allowed) to "MY", keeping an
// identical one already there; nothing when the text is empty.
void RegisterUserCertificate(const std::string& certificateText);

// Deletes up to two certificates of "MY" whose subject contains `owner`;
// nothing when the name is empty.
void RemoveUserCertificates(const std::string& owner);
