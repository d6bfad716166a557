// velvane-data driver: the drivers' folder (skeletons, skinned models,
// textures, hands clips; see tools/demodata/DemoDriver.h).

#include <cstdio>

#include "DemoDriver.h"
#include "Subcommand.h"
#include "ToolFiles.h"

namespace vv::tool {

namespace {

int RunDriver(const Args& args) {
  if (args.size() != 1) return BadArguments();
  demo::DemoFiles files;
  std::string error;
  // The files are built in memory first, and the tree is written only if that worked, so a failed
  // build leaves the folder untouched. Either step leaves its reason in the same error text. No
  // source is read: the one argument is the output folder.
  if (!demo::BuildDemoDriver(files, error) || !WriteFileTree(files, args[0], error)) {
    std::fprintf(stderr, "velvane-data driver: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %zu files\n", args[0].c_str(), files.size());
  return 0;
}

const Subcommand driver("driver", "OUTDIR",
                        "write the drivers' folder: male/female skeleton definitions, rag-doll models and "
                        "textures, hands clips",
                        &RunDriver);

}  // namespace

}  // namespace vv::tool
