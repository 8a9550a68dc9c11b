// The public parts of a container: key pairs' public halves and the
// certificates, readable by anyone; certificates written with the user PIN.
#include <openssl/x509.h>

#include "sim/ukey/token/container.h"

namespace ukey::token {
namespace {
constexpr size_t kMaxCert = 16384;
}  // namespace

uint32_t Container::Pair(const ContainerView& view, bool sign, const store::KeyPair*& pair) {
  pair = sign ? &view.record->sign : &view.record->enc;
  return pair->Present() ? SAR_OK : SAR_KEYNOTFOUNTERR;
}

uint32_t Container::Certificate(const ContainerView& view, bool sign, const Bytes*& der) {
  der = sign ? &view.record->signCert : &view.record->encCert;
  return der->empty() ? SAR_CERTNOTFOUNTERR : SAR_OK;
}

uint32_t Container::ImportCertificate(bool sign, const uint8_t* der, size_t length) const {
  return PutCertificate(sign, der, length, Action::kWriteKeys);
}

uint32_t Container::PutCertificate(bool sign, const uint8_t* der, size_t length,
                                   Action action) const {
  if (length > kMaxCert) return SAR_INDATALENERR;
  const unsigned char* p = der;
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(length));
  bool whole = x && p == der + length;
  X509_free(x);
  if (!whole) return SAR_INDATAERR;
  if (uint32_t rc = app_.Admit(action)) return rc;
  Bytes copy(der, der + length);
  return Modify([&](Key& k, store::Container& rec) -> uint32_t {
    (sign ? rec.signCert : rec.encCert) = copy;
    return k.FreeSpace() == 0 ? SAR_NO_ROOM : SAR_OK;
  });
}

uint32_t Container::RemoveCertificate(bool sign, Action action) const {
  if (uint32_t rc = app_.Admit(action)) return rc;
  return Modify([&](Key&, store::Container& rec) -> uint32_t {
    Bytes& cert = sign ? rec.signCert : rec.encCert;
    if (cert.empty()) return SAR_CERTNOTFOUNTERR;
    cert.clear();
    return SAR_OK;
  });
}

}  // namespace ukey::token
