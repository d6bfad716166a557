#pragma once

// The set-up of the targets whose reader takes its data script from a path,
// as the game gives it: the bytes are written to that path under a scratch
// game folder (the current folder; with no archive mounted the file layer
// reads the disk), and the reader runs them as the game does, under the
// game's budget for a data script. A script that passes the budget, or
// fails while it runs, ends in the game's fatal message, which ends the
// run (not the fuzzer) as the targets catch it.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzDataChunk.h"
#include "FuzzTarget.h"
#include "core/PropertyDb.h"
#include "core/PropertyDbFile.h"
#include "core/PropertyDbSource.h"

namespace vv::fuzz {

// Makes a scratch folder, works in it, and removes it when the process ends.
inline void EnterScratchGameFolder(const char* name) {
  namespace fs = std::filesystem;
  static fs::path scratch;
  if (!scratch.empty()) return;
  scratch = fs::temp_directory_path() / ("velvane-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  fs::current_path(scratch);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  });
}

// Compiles a property database source and loads it as the program's
// database, for readers that look names up in it.
inline void LoadDatabaseSource(const char* source) {
  DbTable root;
  std::string error;
  std::vector<uint8_t> bytes;
  if (!ParsePropertyDbSource(source, &root, &error) || !WritePropertyDb(root, &bytes, &error) ||
      !LoadPropertyDbImage(bytes, &error))
    std::abort();
}

// Compiles fuzz bytes as a property database source and loads it as the
// program's database: false (nothing loaded) when they do not compile.
inline bool LoadFuzzedDatabase(const uint8_t* data, size_t size) {
  DbTable root;
  std::string error;
  std::vector<uint8_t> bytes;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  return ParsePropertyDbSource(text, &root, &error) && WritePropertyDb(root, &bytes, &error) &&
         LoadPropertyDbImage(bytes, &error);
}

// Loads fuzz bytes as the program's database and, when they compile, runs
// `read` over it: a fatal message ends the read, and the database is freed
// afterwards either way.
template <class Read>
void ReadFuzzedDatabase(const uint8_t* data, size_t size, Read read) {
  if (!LoadFuzzedDatabase(data, size)) return;
  try {
    read();
  } catch (const Fatal&) {
  }
  FreePropertyDb();
}

// Writes the bytes as the file at the game path (relative to the scratch
// folder), making its folders; false when it cannot be written.
inline bool WriteDataFile(const std::string& path, const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  const fs::path file = fs::path(path);
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return bool(out);
}

// The set-up of such a target: a fatal message ends one run, the scratch
// folder is entered and `seed` is the seed text.
inline void InitDataFileTarget(int* argc, char*** argv, const char* name, const char* seed) {
  ThrowOnFatal();
  EnterScratchGameFolder(name);
  WriteSeedText(*argc, *argv, seed);
}

// The file the reader is about to read: true when it was written. The
// script heap is unlocked first, as a script host would leave it.
inline bool PrepareDataFile(const std::string& path, const uint8_t* data, size_t size) {
  UnlockScriptHeap();
  return WriteDataFile(path, data, size);
}

}  // namespace vv::fuzz
