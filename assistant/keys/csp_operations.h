// The CSP operations around an RSA issue or renewal: whether the computer's
// provider list is usable, the clean-up of a provider's old key containers
// before a new key pair is made, and their deletion after a failed issue.
#pragma once

#include <string>
#include <vector>

// True when the computer offers enough providers: more than 3 on platform
// version 6.0 or later, more than 1 of type RSA full before. A provider list
// that cannot be read is logged and answers false.
bool CheckMicrosoftCsp();

// Lists the provider's containers into the container list and deletes each
// one whose certificates all carry an authority key identifier or are
// absent; a container with a certificate that lacks it (or an exchange
// certificate that cannot be decoded) is kept. 0, or the platform's error
// of the context or of the first listing.
int PurgeCspContainers(const std::string& cspName);

// Deletes every container of the container list from the provider, unless
// the media text marks an SM2 key ("国密IC卡"): then the key's format
// library re-formats it for the container "ZERE_ECC" (ReformatKey), and
// without one nothing is deleted. 0, or ReformatKey's result.
int DeleteListedContainers(const std::string& cspName, const std::string& mediaText);

// The container list (process-wide), as PurgeCspContainers filled it.
std::vector<std::string> ListedContainers();
