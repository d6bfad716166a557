// velvane-data extract ARCHIVE DIR

#include <cstdio>

#include "Subcommand.h"
#include "core/QfsExtract.h"

namespace vv::tool {
namespace {

int RunExtract(const Args& args) {
  if (args.size() != 2) return BadArguments();
  std::string error;
  // The extractor does all the work and words its own failure; only the command's name is put
  // before it.
  if (!ExtractQfsArchive(args[0], args[1], error)) {
    std::fprintf(stderr, "velvane-data extract: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

Subcommand extract("extract", "ARCHIVE DIR", "write every file of an archive under a folder", &RunExtract);

}  // namespace
}  // namespace vv::tool
