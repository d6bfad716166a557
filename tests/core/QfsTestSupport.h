#pragma once

// Archives made on the fly for the archive tests.

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "FatalTrap.h"
#include "TempDir.h"
#include "core/LittleEndian.h"
#include "core/QfsFormat.h"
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

// Stored entries with any names at all (the packer refuses unsafe ones), laid
// out with the format's constants. Each name is split at its last '/' into
// the folder and file fragments; the name code is a plain 8-bit one (a
// complete tree of 256 leaves), so every byte can appear in a name.
inline std::string ArchiveWithNames(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<int16_t> tree;
  auto lay = [&](auto& self, int lo, int hi) -> void {
    if (hi - lo == 1) {
      tree.push_back(static_cast<int16_t>(0xFF00 | lo));
      return;
    }
    size_t at = tree.size();
    tree.push_back(0);
    self(self, (lo + hi) / 2, hi);  // the 1-branch follows its node
    tree[at] = static_cast<int16_t>(tree.size());
    self(self, lo, (lo + hi) / 2);
  };
  lay(lay, 0, 256);
  std::vector<std::string> fragments;
  std::string bits;
  std::vector<uint32_t> fragmentAt;
  auto fragment = [&](const std::string& text) {
    fragments.push_back(text);
    fragmentAt.push_back(static_cast<uint32_t>(bits.size()));
    for (unsigned char c : text) {  // the high bit first, stored from bit 0 up
      unsigned char byte = 0;
      for (int b = 0; b < 8; ++b) byte = static_cast<unsigned char>(byte | ((c >> (7 - b)) & 1) << b);
      bits += static_cast<char>(byte);
    }
    return static_cast<uint16_t>(fragments.size() - 1);
  };
  struct Entry {
    uint32_t bucket;
    uint16_t folder, file;
    const std::string* data;
  };
  std::vector<Entry> entries;
  for (const auto& [name, data] : files) {
    size_t slash = name.rfind('/');
    std::string folder = slash == std::string::npos ? "" : name.substr(0, slash);
    std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    uint16_t f = fragment(folder);
    entries.push_back({qfs::HashName(name.data(), name.size()), f, fragment(file), &data});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.bucket < b.bucket; });
  const uint32_t entriesAt = qfs::kMinDirectorySize;
  const uint32_t offsetsAt = entriesAt + qfs::kEntrySize * static_cast<uint32_t>(entries.size());
  const uint32_t lengthsAt = offsetsAt + 4 * static_cast<uint32_t>(fragments.size());
  const uint32_t treeAt = lengthsAt + 2 * static_cast<uint32_t>(fragments.size());
  const uint32_t bitsAt = treeAt + 2 * static_cast<uint32_t>(tree.size());
  const uint32_t directorySize = (bitsAt + static_cast<uint32_t>(bits.size()) + 3) & ~3u;
  std::string out(directorySize, '\0');
  auto* d = reinterpret_cast<unsigned char*>(out.data());
  std::memcpy(d, qfs::kMagic, 4);
  StoreLE32(d + 8, directorySize);
  StoreLE32(d + 12, static_cast<uint32_t>(entries.size()));
  StoreLE32(d + 16, qfs::kHashSize);
  const uint32_t dictionary[5] = {entriesAt, offsetsAt, lengthsAt, treeAt, bitsAt};
  for (int i = 0; i < 5; ++i) StoreLE32(d + qfs::kDictionaryOffset + 4 * i, dictionary[i] - qfs::kDictionaryOffset);
  uint32_t dataAt = directorySize;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    unsigned char* slot = d + qfs::kHashTableOffset + 8 * e.bucket;
    if (LoadLE32(slot + 4) == 0) StoreLE32(slot, entriesAt + qfs::kEntrySize * static_cast<uint32_t>(i));
    StoreLE32(slot + 4, LoadLE32(slot + 4) + 1);
    unsigned char* p = d + entriesAt + qfs::kEntrySize * i;
    StoreLE32(p + 4, dataAt);
    StoreLE32(p + 8, static_cast<uint32_t>(e.data->size()));
    StoreLE32(p + 12, static_cast<uint32_t>(e.data->size()));
    StoreLE16(p + 20, e.folder);
    StoreLE16(p + 22, e.file);
    dataAt += static_cast<uint32_t>(e.data->size());
  }
  for (size_t i = 0; i < fragments.size(); ++i) {
    StoreLE32(d + offsetsAt + 4 * i, fragmentAt[i]);
    StoreLE16(d + lengthsAt + 2 * i, static_cast<uint16_t>(fragments[i].size()));
  }
  for (size_t i = 0; i < tree.size(); ++i) StoreLE16(d + treeAt + 2 * i, static_cast<uint16_t>(tree[i]));
  std::memcpy(d + bitsAt, bits.data(), bits.size());
  for (const Entry& e : entries) out += *e.data;
  return out;
}

}  // namespace vv::test
