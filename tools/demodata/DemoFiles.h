#pragma once

// Files the demo data builders make, by path relative to the folder they
// are written into, so that the data tool writes them and tests read them
// back in memory.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vv::demo {

using DemoFiles = std::map<std::string, std::vector<uint8_t>>;

inline void AddText(DemoFiles& files, const std::string& path, const std::string& text) {
  files[path] = std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace vv::demo
