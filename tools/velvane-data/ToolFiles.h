#pragma once

// Whole-file reads and writes for the subcommands (the tool runs on the
// developer's disk, outside the game's file layer).

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vv::tool {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes);
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Writes each file at its path relative to `dir`, making the folders on
// the way; false with the failing path in `error`.
bool WriteFileTree(const std::map<std::string, std::vector<uint8_t>>& files, const std::string& dir,
                   std::string& error);
// The same for a list of generated files: the exit code of a subcommand
// (1 after naming the failing path on standard error, under `command`).
int WriteGeneratedFiles(const char* command, std::vector<std::pair<std::string, std::vector<uint8_t>>> files,
                        const std::string& dir);

}  // namespace vv::tool
