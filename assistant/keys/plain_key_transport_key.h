// The plain key transport key: the 16-byte symmetric key under which the
// assistant protects a plain key pair's private key for the key. The key
// management centre that makes plain key pair blobs uses the same value;
// it is formed when first needed, never stored as a constant.
#pragma once

#include <array>

std::array<unsigned char, 16> PlainKeyTransportKey();
