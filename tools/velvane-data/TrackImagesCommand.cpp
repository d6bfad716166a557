// velvane-data track-images: the images the demo tracks share (colour
// filters, skid mark and wire textures, the HUD map's mask and icons;
// `particles` draws the particle atlas).

#include "DemoTextures.h"
#include "DemoTrackMap.h"
#include "Subcommand.h"
#include "ToolFiles.h"

namespace vv::tool {

namespace {

int RunTrackImages(const Args& args) {
  if (args.empty()) return BadArguments();
  const std::vector<std::string> gfxSets(args.begin() + 1, args.end());
  auto files = demo::TrackImages(gfxSets);
  for (auto& image : demo::MinimapImages()) files.push_back(std::move(image));
  return WriteGeneratedFiles("track-images", files, args[0]);
}

const Subcommand trackImages("track-images", "OUTDIR [GFXSET/ ...]",
                             "write the tracks' shared images (filters, map mask and icons) below OUTDIR, and the skid "
                             "mark and wire textures into each graphics set's textures/",
                             &RunTrackImages);

}  // namespace

}  // namespace vv::tool
