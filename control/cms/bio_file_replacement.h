// An OpenSSL BIO that writes into a platform::files::FileReplacement, so a
// streamed PEM structure reaches its file only when it is complete.
#pragma once

#include <openssl/bio.h>

#include "platform/files.h"

namespace cms {

// A BIO over `file` (not owned); free it with BIO_free.
BIO* NewReplacementBio(platform::files::FileReplacement* file);

}  // namespace cms
