// velvane-data skidmarks: the tracks' skid-mark texture (see
// tools/demodata/DemoTextures.h).

#include <cstdio>

#include "DemoTextures.h"
#include "Subcommand.h"
#include "ToolFiles.h"

namespace vv::tool {

namespace {

// The picture's dimensions are fixed here, and OUT.tga is the only argument.
int RunSkidMarks(const Args& args) {
  if (args.size() != 1) return BadArguments();
  const std::vector<uint8_t> bytes = demo::SkidMarksTga(64, 128);
  // WriteWholeFile makes no folders, so the one that holds OUT.tga must exist. The byte count is
  // printed only after a successful write.
  if (!WriteWholeFile(args[0], bytes)) {
    std::fprintf(stderr, "velvane-data skidmarks: cannot write %s\n", args[0].c_str());
    return 1;
  }
  std::printf("%s: %zu bytes\n", args[0].c_str(), bytes.size());
  return 0;
}

const Subcommand skidMarks("skidmarks", "OUT.tga", "write the skid-mark texture (four tyre marks stacked vertically)",
                           &RunSkidMarks);

}  // namespace

}  // namespace vv::tool
