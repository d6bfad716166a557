// velvane-data sound: the demo sounds of a recipe file (see
// tools/demodata/DemoSounds.h), written as WAV files into a folder.

#include <cstdio>

#include "DemoSounds.h"
#include "Subcommand.h"
#include "ToolFiles.h"

namespace vv::tool {

namespace {

int RunSound(const Args& args) {
  if (args.size() != 2) return BadArguments();
  std::vector<uint8_t> text;
  if (!ReadWholeFile(args[0], &text)) {
    std::fprintf(stderr, "velvane-data sound: cannot read %s\n", args[0].c_str());
    return 1;
  }
  std::map<std::string, std::vector<uint8_t>> files;
  std::string error;
  if (!demo::BuildDemoSounds(std::string(text.begin(), text.end()), files, error) ||
      !WriteFileTree(files, args[1], error)) {
    std::fprintf(stderr, "velvane-data sound: %s: %s\n", args[0].c_str(), error.c_str());
    return 1;
  }
  for (const auto& [name, bytes] : files) std::printf("%s/%s: %zu bytes\n", args[1].c_str(), name.c_str(), bytes.size());
  return 0;
}

const Subcommand sound("sound", "RECIPES DIR",
                       "write the demo sounds of a recipe file as 22,050 Hz 16-bit WAV files into DIR", &RunSound);

}  // namespace

}  // namespace vv::tool
