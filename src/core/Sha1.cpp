/*
 * Computes a SHA-1 digest over data that arrives in pieces of any size. A context must be reset
 * first; input then gathers bytes into a 64-byte block, and each full block is folded into the
 * five chaining words. Asking for the result pads the message once and reads those words out,
 * after which further input is refused until the next reset.
 */
#include "core/Sha1.h"

#include <cstring>

#include "core/File.h"

namespace vv {

namespace {

constexpr uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void ProcessBlock(Sha1Context* c) {
  static constexpr uint32_t kK[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};
  uint32_t w[80];
  for (int t = 0; t < 16; ++t)
    w[t] = uint32_t(c->block[t * 4]) << 24 | uint32_t(c->block[t * 4 + 1]) << 16 |
           uint32_t(c->block[t * 4 + 2]) << 8 | uint32_t(c->block[t * 4 + 3]);
  for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

  uint32_t a = c->intermediate[0], b = c->intermediate[1], cc = c->intermediate[2], d = c->intermediate[3],
           e = c->intermediate[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f;
    if (t < 20) f = (b & cc) | (~b & d);
    else if (t < 40) f = b ^ cc ^ d;
    else if (t < 60) f = (b & cc) | (b & d) | (cc & d);
    else f = b ^ cc ^ d;
    // t / 20 picks the constant of the current group of twenty rounds: t = 45 uses kK[2].
    uint32_t temp = Rotl(a, 5) + f + e + w[t] + kK[t / 20];
    e = d;
    d = cc;
    cc = Rotl(b, 30);
    b = a;
    a = temp;
  }
  // Adding to the old chaining words, not replacing them, makes the digest depend on every earlier
  // block.
  c->intermediate[0] += a;
  c->intermediate[1] += b;
  c->intermediate[2] += cc;
  c->intermediate[3] += d;
  c->intermediate[4] += e;
  c->blockIndex = 0;
}

// 0x80, zeros, then the 64-bit big-endian bit length, in one block or two.
void Pad(Sha1Context* c) {
  c->block[c->blockIndex++] = 0x80;
  // The length needs the last 8 bytes. With 55 bytes pending the marker brings the index to 56 and
  // one block is enough; with 56 it becomes 57, so this block is zero-filled and processed, which
  // resets the index for a second.
  if (c->blockIndex > 56) {
    while (c->blockIndex < 64) c->block[c->blockIndex++] = 0;
    ProcessBlock(c);
  }
  while (c->blockIndex < 56) c->block[c->blockIndex++] = 0;
  for (int i = 0; i < 4; ++i) {
    c->block[56 + i] = uint8_t(c->lengthHigh >> (24 - 8 * i));
    c->block[60 + i] = uint8_t(c->lengthLow >> (24 - 8 * i));
  }
  ProcessBlock(c);
}

}  // namespace

int Sha1Reset(Sha1Context* context) {
  if (!context) return kSha1Null;
  static constexpr uint32_t kInitial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  std::memcpy(context->intermediate, kInitial, sizeof kInitial);
  context->lengthLow = 0;
  context->lengthHigh = 0;
  context->blockIndex = 0;
  std::memset(context->block, 0, sizeof context->block);
  context->computed = 0;
  context->corrupted = 0;
  return kSha1Success;
}

int Sha1Input(Sha1Context* context, const void* bytes, size_t length) {
  // Tested before the pointers and the state, so an empty piece succeeds even after the digest was
  // computed.
  if (length == 0) return kSha1Success;
  if (!context || !bytes) return kSha1Null;
  if (context->computed) {
    context->corrupted = kSha1StateError;
    return kSha1StateError;
  }
  if (context->corrupted) return context->corrupted;
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < length && !context->corrupted; ++i) {
    context->block[context->blockIndex++] = p[i];
    context->lengthLow += 8;
    // The low word grows in steps of 8, so it lands exactly on 0 when it wraps, after 2^29 bytes,
    // and carries into the high word.
    if (context->lengthLow == 0 && ++context->lengthHigh == 0) context->corrupted = kSha1Null;  // past 2^64 bits
    if (context->blockIndex == 64) ProcessBlock(context);
  }
  return kSha1Success;
}

int Sha1Result(Sha1Context* context, uint8_t digest[kSha1DigestSize]) {
  if (!context || !digest) return kSha1Null;
  if (context->corrupted) return context->corrupted;
  if (!context->computed) {
    Pad(context);
    std::memset(context->block, 0, sizeof context->block);
    context->lengthLow = 0;
    context->lengthHigh = 0;
    context->computed = 1;
  }
  // Byte i = 5 comes from word 1, shifted right by 16.
  for (int i = 0; i < kSha1DigestSize; ++i) digest[i] = uint8_t(context->intermediate[i >> 2] >> (8 * (3 - (i & 3))));
  return kSha1Success;
}

// Neither resets nor finishes the context, so several files can be fed into one digest.
void HashFile(Sha1Context* context, const char* path) {
  File file(path, kOpenRead | kOpenBinary);
  uint8_t piece[4096];
  while (size_t n = file.Read(piece, sizeof piece)) Sha1Input(context, piece, n);
}

}  // namespace vv
