// SM2 on OpenSSL 3 with the fixed-width number forms of the SKF interface.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <cstring>

#include "sim/crypto/gm_crypto.h"
#include "sim/crypto/openssl_types.h"

namespace simcrypto {

const EC_GROUP* Sm2Group() {
  // As a function-local static, the group is built on first use and shared for the rest of the
  // process; callers do not free it.
  static EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_sm2);
  return group;
}

namespace {

Bytes Pad32(const BIGNUM* bn) {
  Bytes out(32);
  // Left-pads to exactly 32 bytes. A number needing more bytes gives an empty vector, which
  // callers detect as a size other than 32.
  if (BN_num_bytes(bn) > 32 || BN_bn2binpad(bn, out.data(), 32) != 32) return {};
  return out;
}

// Builds an SM2 key pair from the uncompressed public point and, when d is given, the private
// scalar. With null d it builds only a public key.
PKey FromData(const Bytes* d, const Bytes& pubPoint) {
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  if (!bld) return nullptr;
  Bn priv;
  bool ok = OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0) &&
            OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pubPoint.data(),
                                             pubPoint.size());
  if (ok && d) {
    priv.reset(BN_bin2bn(d->data(), static_cast<int>(d->size()), nullptr));
    ok = priv && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, priv.get());
  }
  OSSL_PARAM* params = ok ? OSSL_PARAM_BLD_to_param(bld) : nullptr;
  OSSL_PARAM_BLD_free(bld);
  if (!params) return nullptr;
  EVP_PKEY* key = nullptr;
  PCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
  if (ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1)
    EVP_PKEY_fromdata(ctx.get(), &key, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params);
  OSSL_PARAM_free(params);
  return PKey(key);
}

// Minimal DER for the SM2 ciphertext SEQUENCE { x INTEGER, y INTEGER,
// hash OCTET STRING, cipher OCTET STRING }.
void PutLength(Bytes& out, size_t len) {
  // Lengths below 128 use the DER short form. Longer ones take 0x80 | count followed by the
  // big-endian bytes, so 300 gives 82 01 2C.
  if (len < 0x80) {
    out.push_back(static_cast<uint8_t>(len));
    return;
  }
  uint8_t tmp[8];
  int n = 0;
  while (len) {
    tmp[n++] = static_cast<uint8_t>(len & 0xff);
    len >>= 8;
  }
  out.push_back(static_cast<uint8_t>(0x80 | n));
  while (n) out.push_back(tmp[--n]);
}

void PutTlv(Bytes& out, uint8_t tag, const uint8_t* v, size_t len) {
  out.push_back(tag);
  PutLength(out, len);
  out.insert(out.end(), v, v + len);
}

void PutInteger(Bytes& out, const Bytes& value) {
  size_t i = 0;
  while (i + 1 < value.size() && value[i] == 0) ++i;
  size_t len = value.size() - i;
  // A set top bit would read as negative, so a zero byte goes before it: an x starting 0x9A
  // encodes as 02 21 00 9A and so on.
  bool lead = len > 0 && (value[i] & 0x80);
  out.push_back(0x02);
  PutLength(out, len + (lead ? 1 : 0) + (len == 0 ? 1 : 0));
  if (lead || len == 0) out.push_back(0);
  for (size_t k = i; k < value.size(); ++k) out.push_back(value[k]);
}

bool GetTlv(const uint8_t*& p, const uint8_t* end, uint8_t tag, const uint8_t*& v, size_t& len) {
  // Reads one tag-length-value and moves p past it. Length forms of one to four bytes are
  // accepted, and every length is checked against end.
  if (end - p < 2 || *p != tag) return false;
  ++p;
  size_t l = *p++;
  if (l & 0x80) {
    int n = static_cast<int>(l & 0x7f);
    if (n == 0 || n > 4 || end - p < n) return false;
    l = 0;
    while (n--) l = (l << 8) | *p++;
  }
  if (static_cast<size_t>(end - p) < l) return false;
  v = p;
  len = l;
  p += l;
  return true;
}

bool IntegerTo32(const uint8_t* v, size_t len, Bytes& out) {
  // A DER integer may carry a leading sign byte or be shorter than 32 bytes. Leading zeros are
  // dropped and the rest is right-aligned in 32 bytes.
  while (len > 0 && *v == 0) {
    ++v;
    --len;
  }
  if (len > 32) return false;
  out.assign(32, 0);
  std::memcpy(out.data() + 32 - len, v, len);
  return true;
}

}  // namespace

Bytes Sm2Z(const Bytes& pubX, const Bytes& pubY, const uint8_t* id, size_t idLen) {
  // Computes a, b, xG and yG once, as four 32-byte numbers (128 bytes). If OpenSSL fails here, the
  // vector stays short and every call returns empty.
  static const Bytes curve = [] {
    Bytes c;
    BN_CTX* bctx = BN_CTX_new();
    Bn p(BN_new()), a(BN_new()), b(BN_new()), gx(BN_new()), gy(BN_new());
    if (EC_GROUP_get_curve(Sm2Group(), p.get(), a.get(), b.get(), bctx) == 1 &&
        EC_POINT_get_affine_coordinates(Sm2Group(), EC_GROUP_get0_generator(Sm2Group()), gx.get(),
                                        gy.get(), bctx) == 1) {
      for (BIGNUM* n : {a.get(), b.get(), gx.get(), gy.get()}) {
        Bytes part = Pad32(n);
        c.insert(c.end(), part.begin(), part.end());
      }
    }
    BN_CTX_free(bctx);
    return c;
  }();
  // ENTL is the ID length in bits, held in two bytes, so 8191 bytes (65528 bits) is the largest ID
  // that fits. The default 16-byte ID gives ENTL 00 80.
  if (curve.size() != 128 || pubX.size() != 32 || pubY.size() != 32 || idLen > 8191) return {};
  Bytes msg;
  size_t bits = idLen * 8;
  msg.push_back(static_cast<uint8_t>(bits >> 8));
  msg.push_back(static_cast<uint8_t>(bits));
  msg.insert(msg.end(), id, id + idLen);
  msg.insert(msg.end(), curve.begin(), curve.end());
  msg.insert(msg.end(), pubX.begin(), pubX.end());
  msg.insert(msg.end(), pubY.begin(), pubY.end());
  return Sm3(msg.data(), msg.size());
}

bool Sm2ScalarUsable(const Bytes& d) {
  if (d.size() != 32) return false;
  Bn k(BN_bin2bn(d.data(), 32, nullptr));
  // limit is n - 1 and the comparison is strict, so accepted scalars run from 1 to n - 2.
  Bn limit(BN_dup(EC_GROUP_get0_order(Sm2Group())));
  return k && limit && BN_sub_word(limit.get(), 1) == 1 && !BN_is_zero(k.get()) &&
         BN_cmp(k.get(), limit.get()) < 0;
}

PKey Sm2Generate() {
  return Sm2GenerateFrom([] {
    Bytes d(32);
    // A failed random draw returns an empty vector. Sm2FromPrivate rejects it, so it still uses up
    // one of the kSm2Draws attempts.
    if (RAND_priv_bytes(d.data(), 32) != 1) d.clear();
    return d;
  });
}

PKey Sm2GenerateFrom(const std::function<Bytes()>& draw) {
  for (int i = 0; i < kSm2Draws; ++i) {
    Bytes d = draw();
    PKey key = Sm2FromPrivate(d);
    // Each drawn scalar is wiped, whether or not it made a key.
    OPENSSL_cleanse(d.data(), d.size());
    if (key) return key;
  }
  return nullptr;
}

PKey Sm2FromPrivate(const Bytes& d) {
  if (!Sm2ScalarUsable(d)) return nullptr;
  Bn k(BN_bin2bn(d.data(), 32, nullptr));
  EC_POINT* pub = EC_POINT_new(Sm2Group());
  Bytes point(65);
  // The public point is d·G in uncompressed form: 0x04, then the 32-byte X and Y, 65 bytes in all.
  bool ok = k && pub && EC_POINT_mul(Sm2Group(), pub, k.get(), nullptr, nullptr, nullptr) == 1 &&
            EC_POINT_point2oct(Sm2Group(), pub, POINT_CONVERSION_UNCOMPRESSED, point.data(), 65,
                               nullptr) == 65;
  EC_POINT_free(pub);
  if (!ok) return nullptr;
  return FromData(&d, point);
}

PKey Sm2FromPublic(const Bytes& x, const Bytes& y) {
  if (x.size() != 32 || y.size() != 32) return nullptr;
  Bytes point(65);
  point[0] = 0x04;
  std::memcpy(point.data() + 1, x.data(), 32);
  std::memcpy(point.data() + 33, y.data(), 32);
  EC_POINT* p = EC_POINT_new(Sm2Group());
  // The point is checked before a key is built, so an off-curve pair gives null.
  bool onCurve = p && EC_POINT_oct2point(Sm2Group(), p, point.data(), point.size(), nullptr) == 1 &&
                 EC_POINT_is_on_curve(Sm2Group(), p, nullptr) == 1;
  EC_POINT_free(p);
  if (!onCurve) return nullptr;
  return FromData(nullptr, point);
}

bool Sm2Private(EVP_PKEY* key, Bytes& d) {
  BIGNUM* bn = nullptr;
  // OpenSSL returns the scalar at minimal length, and it is padded to 32 bytes. A key with no
  // private part fails here.
  if (!key || EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &bn) != 1) return false;
  d = Pad32(bn);
  BN_clear_free(bn);
  return d.size() == 32;
}

bool Sm2Public(EVP_PKEY* key, Bytes& x, Bytes& y) {
  uint8_t point[65];
  size_t len = 0;
  // Only the uncompressed 65-byte encoding is split into X and Y; any other form returns false.
  if (!key ||
      EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len) !=
          1 ||
      len != 65 || point[0] != 0x04)
    return false;
  x.assign(point + 1, point + 33);
  y.assign(point + 33, point + 65);
  return true;
}

bool Sm2SignDigest(EVP_PKEY* key, const uint8_t* e, size_t eLen, Bytes& r, Bytes& s) {
  Bytes d;
  // A scalar outside 1 to n - 2 is refused before OpenSSL is asked to sign, and the copy of d is
  // wiped straight away.
  bool usable = Sm2Private(key, d) && Sm2ScalarUsable(d);
  OPENSSL_cleanse(d.data(), d.size());
  if (!usable) return false;
  PCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
  // r and s come back as a DER SEQUENCE of two INTEGERs, at most 72 bytes when each has 33 bytes,
  // so 80 bytes is enough.
  uint8_t der[80];
  size_t derLen = sizeof der;
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
      EVP_PKEY_sign(ctx.get(), der, &derLen, e, eLen) != 1)
    return false;
  const unsigned char* p = der;
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derLen));
  if (!sig) return false;
  // Pad32 returns empty for a value over 32 bytes, so the size checks below also catch an r or s
  // that does not fit.
  r = Pad32(ECDSA_SIG_get0_r(sig));
  s = Pad32(ECDSA_SIG_get0_s(sig));
  ECDSA_SIG_free(sig);
  return r.size() == 32 && s.size() == 32;
}

bool Sm2VerifyDigest(EVP_PKEY* key, const uint8_t* e, size_t eLen, const Bytes& r, const Bytes& s) {
  if (r.size() != 32 || s.size() != 32) return false;
  ECDSA_SIG* sig = ECDSA_SIG_new();
  BIGNUM* br = BN_bin2bn(r.data(), 32, nullptr);
  BIGNUM* bs = BN_bin2bn(s.data(), 32, nullptr);
  // ECDSA_SIG_set0 takes ownership of br and bs only on success, so on failure they are freed
  // here.
  if (!sig || !br || !bs || ECDSA_SIG_set0(sig, br, bs) != 1) {
    BN_free(br);
    BN_free(bs);
    ECDSA_SIG_free(sig);
    return false;
  }
  unsigned char* der = nullptr;
  // OpenSSL's verifier takes the DER form, so the fixed-width r and s are encoded back into it.
  int derLen = i2d_ECDSA_SIG(sig, &der);
  ECDSA_SIG_free(sig);
  if (derLen <= 0) return false;
  PCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
  bool ok = ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
            EVP_PKEY_verify(ctx.get(), der, static_cast<size_t>(derLen), e, eLen) == 1;
  OPENSSL_free(der);
  return ok;
}

bool Sm2Encrypt(EVP_PKEY* pub, const uint8_t* plain, size_t len, Sm2Cipher& out) {
  // Empty plain text is refused, matching Sm2Decrypt and CipherFromBlob, which refuse an empty C2.
  if (len == 0) return false;
  PCtx ctx(EVP_PKEY_CTX_new(pub, nullptr));
  size_t derLen = 0;
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &derLen, plain, len) != 1)
    return false;
  Bytes der(derLen);
  if (EVP_PKEY_encrypt(ctx.get(), der.data(), &derLen, plain, len) != 1) return false;
  const uint8_t* p = der.data();
  const uint8_t* end = p + derLen;
  const uint8_t *seq, *v;
  size_t seqLen, vLen;
  // The output is a SEQUENCE of x, y, hash and cipher. Each field's tag is checked in that order,
  // and the hash must be 32 bytes.
  if (!GetTlv(p, end, 0x30, seq, seqLen)) return false;
  p = seq;
  end = seq + seqLen;
  if (!GetTlv(p, end, 0x02, v, vLen) || !IntegerTo32(v, vLen, out.x)) return false;
  if (!GetTlv(p, end, 0x02, v, vLen) || !IntegerTo32(v, vLen, out.y)) return false;
  if (!GetTlv(p, end, 0x04, v, vLen) || vLen != 32) return false;
  out.hash.assign(v, v + vLen);
  if (!GetTlv(p, end, 0x04, v, vLen)) return false;
  out.cipher.assign(v, v + vLen);
  return true;
}

bool Sm2Decrypt(EVP_PKEY* key, const Sm2Cipher& in, Bytes& plain) {
  if (in.x.size() != 32 || in.y.size() != 32 || in.hash.size() != 32 || in.cipher.empty())
    return false;
  Bytes body;
  // The fixed-width parts are rewrapped in the same DER SEQUENCE that Sm2Encrypt unpacks, with x
  // and y as minimal INTEGERs.
  PutInteger(body, in.x);
  PutInteger(body, in.y);
  PutTlv(body, 0x04, in.hash.data(), in.hash.size());
  PutTlv(body, 0x04, in.cipher.data(), in.cipher.size());
  Bytes der;
  PutTlv(der, 0x30, body.data(), body.size());
  PCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
  size_t outLen = 0;
  // A size query with a null buffer comes first; plain is then cut to the length the second call
  // writes.
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &outLen, der.data(), der.size()) != 1)
    return false;
  plain.assign(outLen, 0);
  if (EVP_PKEY_decrypt(ctx.get(), plain.data(), &outLen, der.data(), der.size()) != 1) return false;
  plain.resize(outLen);
  return true;
}

}  // namespace simcrypto
