// SM2 key agreement with the container's encryption key pair. The initiator
// calls SKF_GenerateAgreementDataWithECC (its ephemeral point goes to the
// responder) and, once the responder's points are back,
// SKF_GenerateKeyWithECC; the responder does its side in one call,
// SKF_GenerateAgreementDataAndKeyWithECC. Both end with a session key handle
// of the algorithm the caller named, holding the same 16 bytes.
#include "sim/crypto/blobs.h"
#include "sim/ukey/skf/guarded.h"
#include "sim/ukey/skf/handles.h"
#include "sim/ukey/skf/session_keys.h"

using namespace ukey::skf;
namespace crypto = simcrypto;

namespace {

// IDs longer than this many bytes make IdArgument fail, which every caller here reports as
// SAR_INVALIDPARAMERR.
constexpr ULONG kMaxIdLength = 32;
// Both sides ask Sm2ExchangeKey for this many bytes, so every session key handle made in this file
// is built from 16 shared bytes.
constexpr size_t kSessionKeyLength = 16;

// Copies a caller's user ID into `out`. A length of zero is accepted even with a null pointer and
// gives an empty ID. A nonzero length needs a pointer, and more than 32 bytes fails: 33 bytes
// returns false.
bool IdArgument(const BYTE* id, ULONG length, Bytes& out) {
  if (length > kMaxIdLength || (length > 0 && !id)) return false;
  out.assign(id, id + length);
  return true;
}

// A 256-bit point of a public key blob, as two 32-byte coordinates.
bool PointOfBlob(const ECCPUBLICKEYBLOB* blob, Bytes& x, Bytes& y) {
  // Only 256-bit blobs are taken. The final check rejects coordinates from which Sm2FromPublic
  // builds no key, so a blob that is not a usable SM2 point fails before any private key is read.
  if (!blob || blob->BitLen != 256) return false;
  x = crypto::Low32(blob->XCoordinate);
  y = crypto::Low32(blob->YCoordinate);
  return crypto::Sm2FromPublic(x, y) != nullptr;
}

// The container's encryption pair: private scalar and public coordinates.
// Needs the user PIN, as every use of a private key does.
ULONG EncryptionPair(HCONTAINER h, Bytes& d, Bytes& x, Bytes& y) {
  std::shared_ptr<ContainerObject> c;
  ukey::token::ContainerView view;
  if (ULONG rc = WithContainer(h, c, view)) return rc;
  // The private scalar is read inside the WithPrivateKey callback. If either extraction fails,
  // whatever was written to `d` is wiped before SAR_FAIL is returned. Any error from WithContainer
  // or WithPrivateKey is passed back unchanged.
  return c->container.WithPrivateKey(
      view, false, ukey::store::ContainerType::kEcc, [&](EVP_PKEY* k) -> ULONG {
        if (!crypto::Sm2Private(k, d) || !crypto::Sm2Public(k, x, y)) {
          OPENSSL_cleanse(d.data(), d.size());
          return SAR_FAIL;
        }
        return SAR_OK;
      });
}

// Holds a freshly generated SM2 pair. The destructor wipes the scalar, so every return path of the
// function that owns one leaves no copy of `d` in it, early failures included.
struct Ephemeral {
  Bytes d, x, y;
  ~Ephemeral() { OPENSSL_cleanse(d.data(), d.size()); }
};

bool MakeEphemeral(Ephemeral& e, ECCPUBLICKEYBLOB* out) {
  crypto::PKey k = crypto::Sm2Generate();
  if (!k || !crypto::Sm2Private(k.get(), e.d) || !crypto::Sm2Public(k.get(), e.x, e.y))
    return false;
  // The output blob is filled from the concatenation x || y of the ephemeral point's coordinates.
  Bytes xy = e.x;
  xy.insert(xy.end(), e.y.begin(), e.y.end());
  crypto::EccBlobFromXY(xy, out);
  return true;
}

// The key both sides derive, as a key handle of `algId`. The private
// scalars of `self` are wiped whatever the outcome.
ULONG SessionKey(crypto::Sm2ExchangeParty& self, const crypto::Sm2ExchangePeer& peer,
                 const Bytes& zInitiator, const Bytes& zResponder, ULONG algId, HANDLE* out) {
  Bytes session;
  bool ok = crypto::Sm2ExchangeKey(self, peer, zInitiator, zResponder, kSessionKeyLength, session);
  // Both scalars are wiped before `ok` is checked, so a failed derivation wipes them too.
  OPENSSL_cleanse(self.d.data(), self.d.size());
  OPENSSL_cleanse(self.r.data(), self.r.size());
  if (!ok) return SAR_FAIL;
  ULONG rc = MakeSymKey(session, algId, out);
  // The derived bytes are wiped whether or not MakeSymKey succeeded, and its return code is passed
  // on.
  OPENSSL_cleanse(session.data(), session.size());
  return rc;
}

}  // namespace

extern "C" {

ULONG DEVAPI SKF_GenerateAgreementDataWithECC(HCONTAINER hContainer, ULONG ulAlgId,
                                              ECCPUBLICKEYBLOB* pTempECCPubKeyBlob, BYTE* pbID,
                                              ULONG ulIDLen, HANDLE* phAgreementHandle) {
  return Guarded("SKF_GenerateAgreementDataWithECC", [&]() -> ULONG {
    // Made before the checks so that IdArgument can write the ID straight into it. On any early
    // return it is dropped without a handle.
    auto agreement = std::make_shared<Agreement>();
    // A bad container handle is reported before null output pointers or a bad ID are.
    if (!Find<ContainerObject>(hContainer, Kind::kContainer)) return SAR_INVALIDHANDLEERR;
    if (!pTempECCPubKeyBlob || !phAgreementHandle || !IdArgument(pbID, ulIDLen, agreement->id))
      return SAR_INVALIDPARAMERR;
    if (!IsSessionKeyAlg(ulAlgId)) return SAR_NOTSUPPORTYETERR;
    Bytes d, x, y;
    // Reading the pair checks that the container's key can be used now. Only that check is needed
    // here, so the scalar is wiped at once; SKF_GenerateKeyWithECC reads the pair again later.
    if (ULONG rc = EncryptionPair(hContainer, d, x, y)) return rc;
    OPENSSL_cleanse(d.data(), d.size());
    Ephemeral e;
    ECCPUBLICKEYBLOB temp;
    if (!MakeEphemeral(e, &temp)) return SAR_FAIL;
    // The agreement keeps the container, the algorithm, the initiator's ID and its ephemeral
    // scalar and point. SKF_GenerateKeyWithECC reads all of these once the responder's points
    // arrive.
    agreement->container = hContainer;
    agreement->algId = ulAlgId;
    agreement->tempD = e.d;
    agreement->tempX = e.x;
    agreement->tempY = e.y;
    *pTempECCPubKeyBlob = temp;
    *phAgreementHandle = AddHandle(agreement);
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_GenerateAgreementDataAndKeyWithECC(HANDLE hContainer, ULONG ulAlgId,
                                                    ECCPUBLICKEYBLOB* pSponsorECCPubKeyBlob,
                                                    ECCPUBLICKEYBLOB* pSponsorTempECCPubKeyBlob,
                                                    ECCPUBLICKEYBLOB* pTempECCPubKeyBlob,
                                                    BYTE* pbID, ULONG ulIDLen, BYTE* pbSponsorID,
                                                    ULONG ulSponsorIDLen, HANDLE* phKeyHandle) {
  return Guarded("SKF_GenerateAgreementDataAndKeyWithECC", [&]() -> ULONG {
    // The responder checks everything the initiator sent before it makes its own ephemeral pair or
    // reads its private key. That covers both IDs and both of the initiator's points.
    if (!Find<ContainerObject>(hContainer, Kind::kContainer)) return SAR_INVALIDHANDLEERR;
    Bytes id, sponsorId;
    if (!pSponsorECCPubKeyBlob || !pSponsorTempECCPubKeyBlob || !pTempECCPubKeyBlob ||
        !phKeyHandle || !IdArgument(pbID, ulIDLen, id) ||
        !IdArgument(pbSponsorID, ulSponsorIDLen, sponsorId))
      return SAR_INVALIDPARAMERR;
    if (!IsSessionKeyAlg(ulAlgId)) return SAR_NOTSUPPORTYETERR;
    crypto::Sm2ExchangePeer sponsor;
    if (!PointOfBlob(pSponsorECCPubKeyBlob, sponsor.x, sponsor.y) ||
        !PointOfBlob(pSponsorTempECCPubKeyBlob, sponsor.rx, sponsor.ry))
      return SAR_INVALIDPARAMERR;
    Ephemeral e;
    ECCPUBLICKEYBLOB temp;
    // If the container's pair cannot be read afterwards, `e`'s destructor still wipes the
    // ephemeral scalar.
    if (!MakeEphemeral(e, &temp)) return SAR_FAIL;
    crypto::Sm2ExchangeParty self;
    Bytes x, y;
    if (ULONG rc = EncryptionPair(hContainer, self.d, x, y)) return rc;
    self.r = e.d;
    self.rx = e.x;
    // Each Z pairs a side's static public key with that side's own ID: the sponsor's ID with the
    // sponsor's key, and this side's ID with the container's key.
    Bytes zSponsor = crypto::Sm2Z(sponsor.x, sponsor.y, sponsorId.data(), sponsorId.size());
    Bytes zSelf = crypto::Sm2Z(x, y, id.data(), id.size());
    HANDLE h = nullptr;
    // The initiator's Z goes first on both sides: here it is zSponsor, in SKF_GenerateKeyWithECC
    // it is zSelf. Both sides therefore hash the same ordered inputs and get the same 16 bytes.
    // The temporary blob is written only after the key exists, so a failed call hands out no
    // ephemeral point.
    if (ULONG rc = SessionKey(self, sponsor, zSponsor, zSelf, ulAlgId, &h)) return rc;
    *pTempECCPubKeyBlob = temp;
    *phKeyHandle = h;
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_GenerateKeyWithECC(HANDLE hAgreementHandle, ECCPUBLICKEYBLOB* pECCPubKeyBlob,
                                    ECCPUBLICKEYBLOB* pTempECCPubKeyBlob, BYTE* pbID, ULONG ulIDLen,
                                    HANDLE* phKeyHandle) {
  return Guarded("SKF_GenerateKeyWithECC", [&]() -> ULONG {
    auto agreement = Find<Agreement>(hAgreementHandle, Kind::kAgreement);
    if (!agreement) return SAR_INVALIDHANDLEERR;
    // The lock keeps two calls on one agreement from reading its stored scalar and point at the
    // same time.
    std::lock_guard<std::mutex> g(agreement->mutex);
    Bytes responderId;
    if (!pECCPubKeyBlob || !pTempECCPubKeyBlob || !phKeyHandle ||
        !IdArgument(pbID, ulIDLen, responderId))
      return SAR_INVALIDPARAMERR;
    crypto::Sm2ExchangePeer responder;
    if (!PointOfBlob(pECCPubKeyBlob, responder.x, responder.y) ||
        !PointOfBlob(pTempECCPubKeyBlob, responder.rx, responder.ry))
      return SAR_INVALIDPARAMERR;
    crypto::Sm2ExchangeParty self;
    Bytes x, y;
    // The stored container handle is looked up again here, so the pair is read at this step rather
    // than carried over from SKF_GenerateAgreementDataWithECC.
    if (ULONG rc = EncryptionPair(agreement->container, self.d, x, y)) return rc;
    // The stored ephemeral scalar and point are the ones whose point the responder already
    // received.
    self.r = agreement->tempD;
    self.rx = agreement->tempX;
    Bytes zSelf = crypto::Sm2Z(x, y, agreement->id.data(), agreement->id.size());
    Bytes zResponder =
        crypto::Sm2Z(responder.x, responder.y, responderId.data(), responderId.size());
    return SessionKey(self, responder, zSelf, zResponder, agreement->algId, phKeyHandle);
  });
}

}  // extern "C"
