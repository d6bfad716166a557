// velvane-data sky: the weathers' sky pictures (see
// tools/demodata/DemoSky.h).

#include "DemoSky.h"
#include "Subcommand.h"
#include "ToolFiles.h"

namespace vv::tool {

namespace {

int RunSky(const Args& args) {
  if (args.size() != 1) return BadArguments();
  // "sky" is only the name put in the error message. The call makes missing folders below OUTDIR
  // and returns the exit code itself: 0, or 1 at the first file that fails.
  return WriteGeneratedFiles("sky", demo::SkyImages(), args[0]);
}

const Subcommand sky("sky", "OUTDIR",
                     "paint the weathers' sky-box and environment cube faces, the horizon's hills, the water's "
                     "normal map and the sun flare's pictures below OUTDIR",
                     &RunSky);

}  // namespace

}  // namespace vv::tool
