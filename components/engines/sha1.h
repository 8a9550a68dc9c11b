// gmEngine's own SHA-1 (FIPS 180-4), offered to OpenSSL as an engine digest.
#pragma once

#include <openssl/evp.h>

namespace keymodules {

const EVP_MD* OwnSha1();

}  // namespace keymodules
