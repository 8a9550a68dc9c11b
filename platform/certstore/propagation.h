// The certificates of plugged keys in the user's "MY" store: each
// certificate a registered provider's container holds is added with the
// link to its container, as the system does when a key is plugged in, so
// that a certificate chosen from the store leads to its private key.
#pragma once

namespace platform::certstore {

class CertStore;

// Walks every registered provider's containers (without asking for a PIN);
// the number of certificates added or linked. Providers that cannot be
// opened are passed over.
int PropagateProviderCertificates(const CertStore& store);

}  // namespace platform::certstore
