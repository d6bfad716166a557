#pragma once

// The binary property database file "data/Database/Velvane2.db" and its
// loader. Layout (little-endian): magic "PDB\x1A", version 0x200, table
// count, then the tables' 20-byte records (the root first), then names and
// property blocks reached by byte offsets from the record or header that
// names them. Every offset, size, distance, type and table reference is
// checked before anything is used: a bad file is refused whole.
//
// In memory the tables become native records behind 256 free runtime slots;
// names stay in a copy of the file's body, property data is copied to
// aligned places.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vv {

class PropertyDb;

inline constexpr uint32_t kPropertyDbMagic = 0x1A424450;  // "PDB\x1A"
inline constexpr uint32_t kPropertyDbVersion = 0x200;
inline constexpr size_t kPropertyDbHeaderSize = 12;
inline constexpr size_t kPropertyDbNodeSize = 20;
inline constexpr size_t kPropertyDbPropertyHeaderSize = 12;
inline constexpr int kRuntimeTableCount = 256;
// Every distance between two records, runtime slots included, must fit
// in 16 bits.
inline constexpr int kMaxPersistentTables = 32768 - kRuntimeTableCount;

// The tree is walked recursively: a deeper file is refused.
inline constexpr int kMaxPropertyDbDepth = 1000;
// Far above any real database; a larger file is refused before it is read.
inline constexpr int64_t kMaxPropertyDbFileSize = int64_t(256) << 20;

inline constexpr const char* kPropertyDbPath = "data/Database/Velvane2.db";

// Frees the current database and loads the file through the file layer (the
// archives while they are mounted, else the disk). A missing file or one
// that is not a sound database is fatal: "Failed to load binary database
// '%s'!" (the reason goes to standard error first).
void LoadBinaryDatabase(const char* path);

// Frees the current database and, when the bytes are a sound database file,
// makes it the current one. Otherwise no database is current afterwards,
// false is returned and *error (when given) says what is wrong.
bool LoadPropertyDbImage(const uint8_t* bytes, size_t size, std::string* error = nullptr);
inline bool LoadPropertyDbImage(const std::vector<uint8_t>& bytes, std::string* error = nullptr) {
  return LoadPropertyDbImage(bytes.data(), bytes.size(), error);
}

// Frees the loaded database, its runtime tables and their property blocks;
// afterwards no database is loaded. Program fields mapped onto properties
// keep their values.
void FreePropertyDb();
// The shutdown step: the same as FreePropertyDb.
void UnloadPropertyDatabase();

// Number of tables of the loaded file (0 when none is loaded).
int PropertyDbTableCount();

}  // namespace vv
