#pragma once

// The layout of "qfs1" archives, shared by the reader (QfsArchive) and the
// writer (QfsWriter).
//
//   0     "qfs1"
//   4     unused
//   8     directory size in bytes from offset 0; bit 31 = directory enciphered
//   12    number of directory entries
//   16    hash size (997)
//   20    997 buckets of {offset of the first entry, entry count}
//   7996  name dictionary: five offsets relative to 7996: first entry,
//         fragment offsets (32-bit), fragment lengths (16-bit), Huffman tree
//         (16-bit signed), bit data
//   ...   entries (24 bytes + 4 per extra copy), dictionary tables, then data
//
// An entry: flags (bit 0 = zlib), extra copies n, 2 unused, data offset,
// size, stored size, 4 unused, folder fragment, file fragment, n offsets.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vv::qfs {

inline constexpr char kMagic[4] = {'q', 'f', 's', '1'};
inline constexpr uint32_t kHeaderSize = 16;
inline constexpr uint32_t kHashSize = 997;
inline constexpr uint32_t kHashTableOffset = 20;
inline constexpr uint32_t kDictionaryOffset = kHashTableOffset + kHashSize * 8;  // 7,996
inline constexpr uint32_t kMinDirectorySize = kDictionaryOffset + 20;
inline constexpr uint32_t kEnciphered = 0x80000000u;
inline constexpr uint32_t kEntrySize = 24;  // without the extra copies
inline constexpr uint8_t kEntryCompressed = 0x01;

// The bucket index of a normalised (lower case, '/') path.
uint32_t HashName(const char* path, size_t length);

// Whether an entry name (after normalisation) may name a file inside any
// folder it is extracted to: relative, its folders and file named (no empty,
// "." or ".." segment), and none of the characters a file name cannot hold
// on one of the systems archives travel to (control characters, '\', ':',
// '*', '?', '"', '<', '>', '|'). The packer refuses other names, extract
// refuses them, and the game's lookups never find them.
bool IsSafeName(const char* name, size_t length);

// An entry name as it may be shown on a terminal: printable ASCII as it is,
// a backslash doubled, every other byte as \xNN, so that a hostile name's
// control bytes cannot drive the terminal it is printed to.
std::string PrintableName(std::string_view name);

// The archives' directory cipher: Block TEA (Wheeler and Needham, 1997, not
// the later corrected variant) over 32-bit little-endian words. One key for
// every archive; the packer enciphers with it and the reader deciphers.
inline constexpr uint32_t kArchiveKey[4] = {0x5EC0A11Au, 0x0C3D7B29u, 0x91F4E268u, 0x2B8D5C37u};
void BlockTeaEncipher(uint32_t* words, size_t n, const uint32_t key[4]);
void BlockTeaDecipher(uint32_t* words, size_t n, const uint32_t key[4]);
// The same over little-endian bytes (n words from `bytes`).
void BlockTeaEncipherBytes(unsigned char* bytes, size_t n, const uint32_t key[4]);
void BlockTeaDecipherBytes(unsigned char* bytes, size_t n, const uint32_t key[4]);

}  // namespace vv::qfs
