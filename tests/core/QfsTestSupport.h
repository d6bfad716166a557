#pragma once

// Archives made on the fly for the archive tests.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FatalTrap.h"
#include "TempDir.h"
#include "core/LittleEndian.h"
#include "core/QfsWriter.h"
#include "core/Stream.h"

namespace vv::test {

inline std::string WriteArchive(const TempDir& dir, const std::string& name, std::vector<QfsInputFile> files,
                                QfsWriteOptions options = {}) {
  std::string error;
  std::string bytes = BuildQfsArchive(std::move(files), options, error);
  EXPECT_EQ(error, "");
  return dir.Write(name, bytes);
}

// Reads the stream to its end in pieces of `chunk` bytes.
inline std::string ReadToEnd(Stream& stream, size_t chunk) {
  std::string out, piece(chunk, '\0');
  while (size_t n = stream.Read(piece.data(), chunk)) out.append(piece, 0, n);
  return out;
}

// The text of the fatal error the call ends in.
template <typename Fn>
std::string FatalText(Fn fn) {
  FatalTrap trap;
  try {
    fn();
  } catch (const FatalRaised& raised) {
    return raised.what();
  }
  return "(no fatal error)";
}

// Bytes that compress well but differ along the way.
inline std::string Compressible(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>("velvane archive "[(i + seed) % 16] + (i / 4096) % 7);
  return s;
}

// Bytes that do not compress.
inline std::string Noise(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    s[i] = static_cast<char>(x);
  }
  return s;
}

// One file "a/b" holding "hi!", laid out by hand: the name tree is
// [0-branch at 2, leaf 'b', leaf 'a'], so 'b' is the bit 1 and 'a' the bit 0.
inline std::string HandMadeArchive() {
  std::string d(8063, '\0');
  auto* p = reinterpret_cast<unsigned char*>(d.data());
  std::memcpy(p, "qfs1", 4);
  StoreLE32(p + 8, 8060);        // directory size
  StoreLE32(p + 12, 1);          // entries
  StoreLE32(p + 16, 997);        // hash size
  StoreLE32(p + 20 + 8 * 976, 8016);  // bucket of "a/b": first entry
  StoreLE32(p + 24 + 8 * 976, 1);     // and its count
  const uint32_t dictionary[5] = {20, 44, 52, 56, 62};
  for (int i = 0; i < 5; ++i) StoreLE32(p + 7996 + 4 * i, dictionary[i]);
  StoreLE32(p + 8016 + 4, 8060);  // data offset
  StoreLE32(p + 8016 + 8, 3);     // size
  StoreLE32(p + 8016 + 12, 3);    // stored size
  StoreLE16(p + 8016 + 20, 0);    // folder "a"
  StoreLE16(p + 8016 + 22, 1);    // file "b"
  StoreLE32(p + 8040, 0), StoreLE32(p + 8044, 1);  // fragment bit offsets
  StoreLE16(p + 8048, 1), StoreLE16(p + 8050, 1);  // fragment lengths
  StoreLE16(p + 8052, 2), StoreLE16(p + 8054, 0xFF62), StoreLE16(p + 8056, 0xFF61);  // tree
  p[8058] = 0x00, p[8059] = 0x01;  // "a" = 0, "b" = 1
  std::memcpy(p + 8060, "hi!", 3);
  return d;
}

}  // namespace vv::test
