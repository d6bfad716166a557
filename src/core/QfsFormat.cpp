/*
 * Finds a name's hash bucket, judges and prints names, and runs the block cipher over 32-bit
 * words. The functions keep no state between calls. The two word ciphers mirror each other, so the
 * round count, the key index and the order of updates must change in both together, or a directory
 * written with one no longer reads back with the other.
 */
#include "core/QfsFormat.h"

#include <vector>

#include "core/LittleEndian.h"

namespace vv::qfs {

// Walks back from the last character and skips some in long paths: up to 31 characters are all
// hashed, while 40 give a step of 2 and use indices 39, 37 and so on down to 1. An empty path
// gives 0.
uint32_t HashName(const char* path, size_t length) {
  uint32_t h = static_cast<uint32_t>(length);
  size_t step = (length >> 5) + 1;
  for (size_t i = length; i >= step; i -= step) {
    h ^= (h << 5) + (h >> 2) + static_cast<unsigned char>(path[i - 1]);
  }
  return h % kHashSize;
}

bool IsSafeName(const char* name, size_t length) {
  size_t segment = 0;  // where the current segment starts
  for (size_t i = 0; i <= length; ++i) {
    // The pass at i == length acts as a closing '/', so the last segment meets the same checks as
    // the others and an empty name fails with n == 0.
    const unsigned char c = i < length ? static_cast<unsigned char>(name[i]) : '/';
    if (c == '/') {
      const size_t n = i - segment;
      if (n == 0) return false;  // absolute, doubled or trailing separator
      if (name[segment] == '.' && (n == 1 || (n == 2 && name[segment + 1] == '.'))) return false;
      segment = i + 1;
      continue;
    }
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
      case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return false;
      default:
        break;
    }
  }
  return true;
}

std::string PrintableName(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;

inline uint32_t Mix(uint32_t z, uint32_t sum, uint32_t k) { return (z + ((z << 4) ^ (z >> 5))) ^ (sum + k); }

}  // namespace

void BlockTeaDecipher(uint32_t* v, size_t n, const uint32_t key[4]) {
  if (n == 0) return;
  uint32_t rounds = 6 + 52 / static_cast<uint32_t>(n);
  uint32_t sum = rounds * kDelta;
  // kDelta is odd, so the sum, taken modulo 2^32, reaches zero after exactly `rounds` steps.
  while (sum != 0) {
    uint32_t e = (sum >> 2) & 3;
    // Goes from the last word down, so v[i - 1] still holds the value the encipher mixed in; v[0]
    // comes last, once v[n - 1] is restored.
    for (size_t i = n - 1; i >= 1; --i) v[i] -= Mix(v[i - 1], sum, key[(i & 3) ^ e]);
    v[0] -= Mix(v[n - 1], sum, key[e]);
    sum -= kDelta;
  }
}

// Undoes BlockTeaDecipher step by step: the same rounds in the opposite
// order, each round's word updates reversed.
void BlockTeaEncipher(uint32_t* v, size_t n, const uint32_t key[4]) {
  if (n == 0) return;
  uint32_t rounds = 6 + 52 / static_cast<uint32_t>(n);
  uint32_t sum = 0;
  for (uint32_t r = 0; r < rounds; ++r) {
    sum += kDelta;
    uint32_t e = (sum >> 2) & 3;
    v[0] += Mix(v[n - 1], sum, key[e]);
    for (size_t i = 1; i < n; ++i) v[i] += Mix(v[i - 1], sum, key[(i & 3) ^ e]);
  }
}

namespace {

template <typename Fn>
void OverBytes(unsigned char* bytes, size_t n, const uint32_t key[4], Fn fn) {
  std::vector<uint32_t> words(n);
  for (size_t i = 0; i < n; ++i) words[i] = LoadLE32(bytes + 4 * i);
  fn(words.data(), n, key);
  for (size_t i = 0; i < n; ++i) StoreLE32(bytes + 4 * i, words[i]);
}

}  // namespace

void BlockTeaEncipherBytes(unsigned char* bytes, size_t n, const uint32_t key[4]) {
  OverBytes(bytes, n, key, BlockTeaEncipher);
}
void BlockTeaDecipherBytes(unsigned char* bytes, size_t n, const uint32_t key[4]) {
  OverBytes(bytes, n, key, BlockTeaDecipher);
}

}  // namespace vv::qfs
