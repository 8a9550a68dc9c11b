// The parts of a CMS EnvelopedData with one key-transport recipient that
// opening it needs: the wrapped content key, the content cipher and its IV,
// and the encrypted content.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace derazorud {

struct CmsEnvelope {
  std::vector<uint8_t> wrappedKey;
  std::string cipherOid;  // dotted
  std::vector<uint8_t> iv;
  std::vector<uint8_t> encryptedContent;
};

// False when the DER is not such an envelope.
bool ReadCmsEnvelope(const std::vector<uint8_t>& der, CmsEnvelope& out);

}  // namespace derazorud
