// velvane-data track-images: the images the demo tracks share (colour
// filters, skid mark and wire textures; `particles` draws the particle
// atlas).

#include <cstdio>
#include <map>

#include "DemoTextures.h"
#include "Subcommand.h"
#include "ToolFiles.h"

namespace vv::tool {

namespace {

int RunTrackImages(const Args& args) {
  if (args.empty()) return BadArguments();
  const std::vector<std::string> gfxSets(args.begin() + 1, args.end());
  std::map<std::string, std::vector<uint8_t>> files;
  for (auto& [path, bytes] : demo::TrackImages(gfxSets)) files[path] = std::move(bytes);
  std::string error;
  if (!WriteFileTree(files, args[0], error)) {
    std::fprintf(stderr, "velvane-data track-images: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

const Subcommand trackImages("track-images", "OUTDIR [GFXSET/ ...]",
                             "write the tracks' shared images (filters) below OUTDIR, and the skid "
                             "mark and wire textures into each graphics set's textures/",
                             &RunTrackImages);

}  // namespace

}  // namespace vv::tool
