#pragma once

// The set-up of the targets whose reader takes its data script from a path,
// as the game gives it: the bytes are written to that path under a scratch
// game folder (the current folder; with no archive mounted the file layer
// reads the disk). Before the reader runs the file on its own, the bytes are
// run once in a fresh state under an instruction and memory budget: only a
// chunk that ends there without an error is handed to the reader, so that
// a run-time error (fatal in the game) or an endless loop does not end the
// fuzzer, while every table and value such a chunk can leave reaches the
// reader.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzDataChunk.h"
#include "FuzzTarget.h"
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

// Writes the bytes as the file at the game path (relative to the scratch
// folder), making its folders.
inline void WriteDataFile(const std::string& path, const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  const fs::path file = fs::path(path);
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

namespace detail {

inline bool& BudgetPassed() {
  static bool passed = false;
  return passed;
}

inline int64_t& InstructionsUsed() {
  static int64_t used = 0;
  return used;
}

inline void CountInstructions(lua_State* L, lua_Debug*) {
  InstructionsUsed() += 1000;
  if (InstructionsUsed() > 2000000) {
    BudgetPassed() = true;
    luaL_error(L, "instruction budget exceeded");
  }
}

}  // namespace detail

// Whether the bytes compile and run to their end in a fresh state within
// the budget, no error raised on the way (not even one a pcall caught after
// the budget was passed).
inline bool RunsCleanly(const uint8_t* data, size_t size) {
  UnlockScriptHeap();
  ScriptState state("fuzz");
  lua_State* L = state.State();
  for (const char* global : {"dofile", "loadfile", "require"}) {
    lua_pushnil(L);
    lua_setglobal(L, global);
  }
  bool ok = false;
  {
    // The memory limit comes from the shared budget; the instructions are
    // counted here, so that a budget error caught inside the chunk still
    // counts.
    ScriptBudgetScope memory(L, {int64_t(1) << 40, 1 << 20});
    detail::BudgetPassed() = false;
    detail::InstructionsUsed() = 0;
    lua_sethook(L, detail::CountInstructions, LUA_MASKCOUNT, 1000);
    ok = luaL_loadbuffer(L, reinterpret_cast<const char*>(data), size, "fuzz") == 0 && lua_pcall(L, 0, 0, 0) == 0;
  }
  ok = ok && !detail::BudgetPassed();
  detail::BudgetPassed() = false;
  lua_settop(L, 0);
  return ok;
}

// The set-up of such a target: a fatal message ends one run, the scratch
// folder is entered and `seed` is the seed text.
inline void InitDataFileTarget(int* argc, char*** argv, const char* name, const char* seed) {
  ThrowOnFatal();
  EnterScratchGameFolder(name);
  WriteSeedText(*argc, *argv, seed);
}

// Both at once: true when the file was written and may be read.
inline bool PrepareDataFile(const std::string& path, const uint8_t* data, size_t size) {
  if (!RunsCleanly(data, size)) return false;
  WriteDataFile(path, data, size);
  return true;
}

}  // namespace vv::fuzz
