// velvane-data menucar: a garage car model from a car's body model and the
// shared tyres (see tools/demodata/DemoMenuCar.h).

#include <cstdio>

#include "DemoMenuCar.h"
#include "Subcommand.h"
#include "ToolFiles.h"

namespace vv::tool {

namespace {

// Reads and parses one input model. Each failure prints its own message naming the file, so
// RunMenuCar can simply return 1.
bool ReadModel(const std::string& path, ModelData& model) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(path, &bytes)) {
    std::fprintf(stderr, "velvane-data menucar: cannot read %s\n", path.c_str());
    return false;
  }
  if (!ParseModel(bytes.data(), bytes.size(), model, error)) {
    std::fprintf(stderr, "velvane-data menucar: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

int RunMenuCar(const Args& args) {
  if (args.size() != 3) return BadArguments();
  ModelData body, tires, menu;
  // The || stops at the first failure, so a bad body model leaves the tyres unread and gives one
  // message, not two.
  if (!ReadModel(args[0], body) || !ReadModel(args[1], tires)) return 1;
  std::string error;
  if (!demo::BuildMenuCar(body, tires, menu, error)) {
    std::fprintf(stderr, "velvane-data menucar: %s: %s\n", args[0].c_str(), error.c_str());
    return 1;
  }
  // The model is turned into bytes in memory first, so the check below sees exactly what would
  // reach the disk.
  const std::vector<uint8_t> bytes = WriteModel(menu);
  // What the game refuses is never written.
  ModelData check;
  // The parse comes first: if it fails, OUT.qgm is not opened and a file already there keeps its
  // contents. The parser's reason then ends the message.
  if (!ParseModel(bytes.data(), bytes.size(), check, error) || !WriteWholeFile(args[2], bytes)) {
    std::fprintf(stderr, "velvane-data menucar: cannot write %s %s\n", args[2].c_str(), error.c_str());
    return 1;
  }
  std::printf("%s: %zu objects, %zu bytes\n", args[2].c_str(), menu.objects.size(), bytes.size());
  return 0;
}

const Subcommand menucar("menucar", "BODY.qgm TIRES.qgm OUT.qgm",
                         "write a garage car model: a car's body on its tyres, a round stand and a shadow",
                         &RunMenuCar);

}  // namespace

}  // namespace vv::tool
