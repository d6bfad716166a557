// velvane-data flat-track: the flat test track's collision file (see
// tools/demodata/FlatTrack.h).

#include <cstdio>

#include "FlatTrack.h"
#include "Subcommand.h"
#include "ToolFiles.h"

namespace vv::tool {

namespace {

int RunFlatTrack(const Args& args) {
  if (args.size() != 1) return BadArguments();
  std::vector<uint8_t> bytes;
  std::string error;
  // There is no input file, as the track comes from code. The bytes are complete before the output
  // is opened, so a failed build leaves an earlier file as it was, and the two failures have their
  // own messages.
  if (!demo::BuildFlatTrack(bytes, error)) {
    std::fprintf(stderr, "velvane-data flat-track: %s\n", error.c_str());
    return 1;
  }
  if (!WriteWholeFile(args[0], bytes)) {
    std::fprintf(stderr, "velvane-data flat-track: cannot write %s\n", args[0].c_str());
    return 1;
  }
  std::printf("%s: %zu bytes\n", args[0].c_str(), bytes.size());
  return 0;
}

const Subcommand flatTrack("flat-track", "OUT.gen",
                           "write the flat test track's collision file (a 400 m plane, a wall, a ramp)",
                           &RunFlatTrack);

}  // namespace

}  // namespace vv::tool
