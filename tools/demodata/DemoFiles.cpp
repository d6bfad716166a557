/*
 * Writes in-memory files under a folder in path order; the first failure ends it, leaving earlier
 * files in place.
 */
#include "DemoFiles.h"

#include <filesystem>
#include <fstream>

namespace vv::demo {

bool WriteDemoFiles(const DemoFiles& files, const std::string& dir, std::string& error) {
  for (const auto& [path, bytes] : files) {
    const std::filesystem::path full = std::filesystem::path(dir) / path;
    std::error_code ec;
    // Passing ec avoids a throw; if the folder is missing, the open fails and the flush test
    // reports it.
    std::filesystem::create_directories(full.parent_path(), ec);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out.flush()) {
      error = "cannot write " + full.string();
      return false;
    }
  }
  return true;
}

}  // namespace vv::demo
