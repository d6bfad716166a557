#pragma once

// Whole-file reads and writes for the subcommands (the tool runs on the
// developer's disk, outside the game's file layer).

#include <cstdint>
#include <string>
#include <vector>

namespace vv::tool {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes);
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace vv::tool
