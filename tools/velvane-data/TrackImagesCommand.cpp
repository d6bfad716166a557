// velvane-data track-images: the images the demo tracks share (colour
// filters, skid mark and wire textures; `particles` draws the particle
// atlas).

#include "DemoTextures.h"
#include "Subcommand.h"
#include "ToolFiles.h"

namespace vv::tool {

namespace {

int RunTrackImages(const Args& args) {
  if (args.empty()) return BadArguments();
  const std::vector<std::string> gfxSets(args.begin() + 1, args.end());
  return WriteGeneratedFiles("track-images", demo::TrackImages(gfxSets), args[0]);
}

const Subcommand trackImages("track-images", "OUTDIR [GFXSET/ ...]",
                             "write the tracks' shared images (filters) below OUTDIR, and the skid "
                             "mark and wire textures into each graphics set's textures/",
                             &RunTrackImages);

}  // namespace

}  // namespace vv::tool
