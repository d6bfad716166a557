#pragma once

#include <cstddef>
#include <cstdint>

namespace vv {

// SHA-1 (FIPS 180-1) with a reset / input / result interface. The front
// end digests data files with it to compare game content between peers.

enum Sha1Status : int {
  kSha1Success = 0,
  kSha1Null = 1,         // a null argument; also a message longer than 2^64 bits
  kSha1StateError = 3,   // input after the digest was computed
};

inline constexpr int kSha1DigestSize = 20;

struct Sha1Context {
  uint32_t intermediate[5];
  uint32_t lengthLow;   // message length in bits
  uint32_t lengthHigh;
  int32_t blockIndex;
  uint8_t block[64];
  int32_t computed;
  int32_t corrupted;
};

int Sha1Reset(Sha1Context* context);
int Sha1Input(Sha1Context* context, const void* bytes, size_t length);
// Pads and finishes on the first call; the digest is the five chaining
// words, each big-endian. Later calls give the same digest.
int Sha1Result(Sha1Context* context, uint8_t digest[kSha1DigestSize]);

// Feeds a whole file into the context, in pieces of at most 4,096 bytes. The
// file is opened through the file layer (the archives when mounted); a
// missing file is fatal there.
void HashFile(Sha1Context* context, const char* path);

}  // namespace vv
