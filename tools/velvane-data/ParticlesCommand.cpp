// velvane-data particles: the particle atlas of the demo game.
//
//   particles OUT.tga

#include <cstdio>

#include "DemoParticleAtlas.h"
#include "Subcommand.h"
#include "ToolFiles.h"

namespace vv::tool {
namespace {

int RunParticles(const Args& args) {
  if (args.size() != 1) return BadArguments();
  if (WriteWholeFile(args[0], demo::ParticleAtlasTga())) return 0;
  std::fprintf(stderr, "velvane-data: cannot write %s\n", args[0].c_str());
  return 1;
}

Subcommand particles("particles", "OUT.tga", "write the particle atlas (256 x 256, 16 x 16 cells)", &RunParticles);

}  // namespace
}  // namespace vv::tool
