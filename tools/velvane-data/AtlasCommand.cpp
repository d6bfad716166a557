// velvane-data atlas: a sprite atlas of the demo from its description
// (DemoAtlas.h).
//
//   atlas OUT DESCRIPTION
//
// Writes OUT.tga and OUT.qed; the atlas is named after OUT's last part.

#include <cstdio>
#include <string>
#include <vector>

#include "DemoAtlas.h"
#include "Subcommand.h"
#include "ToolFiles.h"

namespace vv::tool {
namespace {

int RunAtlas(const Args& args) {
  if (args.size() != 2) return BadArguments();
  const std::string& out = args[0];
  const std::string name = out.substr(out.find_last_of('/') + 1);
  std::vector<uint8_t> text;
  if (!ReadWholeFile(args[1], &text)) {
    std::fprintf(stderr, "velvane-data: cannot read %s\n", args[1].c_str());
    return 1;
  }
  std::vector<demo::AtlasSpriteSource> sprites;
  std::string error;
  if (!demo::ParseAtlasDescription(std::string(text.begin(), text.end()), args[1], &sprites, &error)) {
    std::fprintf(stderr, "velvane-data: %s\n", error.c_str());
    return 1;
  }
  const demo::AtlasFiles atlas = demo::BuildAtlas(name, sprites);
  for (const auto& [path, bytes] : {std::pair{out + ".tga", atlas.tga},
                                    std::pair{out + ".qed", std::vector<uint8_t>(atlas.qed.begin(), atlas.qed.end())}})
    if (!WriteWholeFile(path, bytes)) {
      std::fprintf(stderr, "velvane-data: cannot write %s\n", path.c_str());
      return 1;
    }
  return 0;
}

Subcommand atlas("atlas", "OUT DESCRIPTION", "write a sprite atlas (OUT.tga, OUT.qed) from its description",
                 &RunAtlas);

}  // namespace
}  // namespace vv::tool
