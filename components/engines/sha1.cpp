/*
 * Computes SHA-1 in plain code and packages it as an EVP_MD, so OpenSSL hands every digest context
 * a Sha1State through the method's app data size. Update gathers input into 64-byte blocks and
 * compresses each full block into h. Final feeds the padding and the big-endian bit count through
 * Update itself, then writes the five words big-endian as the 20-byte result.
 */
#include "components/engines/sha1.h"

#include <cstdint>
#include <cstring>

namespace keymodules {
namespace {

struct Sha1State {
  uint32_t h[5];
  uint64_t length;  // bytes so far
  uint8_t block[64];
  // Bytes waiting in block, from 0 to 63 between calls; a full block is compressed at once.
  size_t used;
};

uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Compress(Sha1State& s, const uint8_t* p) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i)
    w[i] = (uint32_t(p[4 * i]) << 24) | (uint32_t(p[4 * i + 1]) << 16) |
           (uint32_t(p[4 * i + 2]) << 8) | uint32_t(p[4 * i + 3]);
  // Expands the 16 words of the block into 80 schedule words, each being the XOR of four earlier
  // words rotated left by one.
  for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = s.h[0], b = s.h[1], c = s.h[2], d = s.h[3], e = s.h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t t = Rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = t;
  }
  s.h[0] += a;
  s.h[1] += b;
  s.h[2] += c;
  s.h[3] += d;
  s.h[4] += e;
}

int Init(EVP_MD_CTX* ctx) {
  auto* s = static_cast<Sha1State*>(EVP_MD_CTX_md_data(ctx));
  *s = Sha1State{{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0}, 0, {}, 0};
  return 1;
}

int Update(EVP_MD_CTX* ctx, const void* data, size_t size) {
  auto* s = static_cast<Sha1State*>(EVP_MD_CTX_md_data(ctx));
  const auto* p = static_cast<const uint8_t*>(data);
  s->length += size;
  while (size > 0) {
    size_t take = 64 - s->used < size ? 64 - s->used : size;
    std::memcpy(s->block + s->used, p, take);
    s->used += take;
    p += take;
    size -= take;
    if (s->used == 64) {
      Compress(*s, s->block);
      s->used = 0;
    }
  }
  return 1;
}

int Final(EVP_MD_CTX* ctx, unsigned char* out) {
  auto* s = static_cast<Sha1State*>(EVP_MD_CTX_md_data(ctx));
  // The bit count is taken before the padding passes through Update and inflates the length.
  uint64_t bits = s->length * 8;
  uint8_t pad[72] = {0x80};
  // Example: with used = 10, 46 padding bytes reach 56 and the 8 length bytes complete one block.
  // With used = 60, 60 bytes reach 120 and the length completes a second block. The 72-byte array
  // fits the largest case, used = 56, which needs 64 plus 8.
  size_t padLength = s->used < 56 ? 56 - s->used : 120 - s->used;
  for (int i = 0; i < 8; ++i) pad[padLength + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  uint64_t saved = s->length;
  Update(ctx, pad, padLength + 8);
  // The byte count is restored so it again counts only the message, not the padding.
  s->length = saved;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(s->h[i] >> (24 - 8 * j));
  return 1;
}

}  // namespace

const EVP_MD* OwnSha1() {
  // Built on first use and shared by every caller afterwards; if creation fails the null pointer
  // is kept, and Digests reports failure.
  static EVP_MD* md = [] {
    EVP_MD* m = EVP_MD_meth_new(NID_sha1, NID_sha1WithRSAEncryption);
    if (!m) return m;
    EVP_MD_meth_set_result_size(m, 20);
    EVP_MD_meth_set_input_blocksize(m, 64);
    EVP_MD_meth_set_app_datasize(m, sizeof(Sha1State));
    EVP_MD_meth_set_init(m, Init);
    EVP_MD_meth_set_update(m, Update);
    EVP_MD_meth_set_final(m, Final);
    return m;
  }();
  return md;
}

}  // namespace keymodules
