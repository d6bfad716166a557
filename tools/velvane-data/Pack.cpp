// velvane-data pack OUT.qfs DIR [--compress] [--encrypt]

#include <cstdio>

#include "Subcommand.h"
#include "core/QfsWriter.h"

namespace vv::tool {
namespace {

// Sorts the arguments into switches and paths, so a switch may stand before, between or after the
// two paths.
int RunPack(const Args& args) {
  std::vector<std::string> paths;
  QfsWriteOptions options;
  for (const std::string& a : args) {
    if (a == "--compress") {
      options.compress = true;
    } else if (a == "--encrypt") {
      // This test finds "--" only at the very start, so "a--b" is still a path.
      options.encrypt = true;
    } else if (a.rfind("--", 0) == 0) {
      return BadArguments("unknown option " + a);
    } else {
      paths.push_back(a);
    }
  }
  // Order matters among the paths: the first is the archive to write, the second the folder to
  // read.
  if (paths.size() != 2) return BadArguments();
  std::string error;
  if (!PackQfsArchive(paths[0], paths[1], options, error)) {
    std::fprintf(stderr, "velvane-data pack: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

Subcommand pack("pack", "OUT.qfs DIR [--compress] [--encrypt]",
                "write an archive of a folder (names in lower case, relative to DIR)", &RunPack);

}  // namespace
}  // namespace vv::tool
