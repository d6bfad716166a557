// velvane-data model: a ".qgm" model from a text mesh description (see
// render/ModelData.h for its commands).

#include <cstdio>

#include "Subcommand.h"
#include "ToolFiles.h"
#include "render/ModelData.h"

namespace vv::tool {

namespace {

// The description becomes a ModelData, then bytes, then is parsed back. OUT.qgm is opened only
// after all three steps, so a bad description leaves an earlier model as it was.
int RunModel(const Args& args) {
  if (args.size() != 2) return BadArguments();
  std::vector<uint8_t> text;
  if (!ReadWholeFile(args[0], &text)) {
    std::fprintf(stderr, "velvane-data model: cannot read %s\n", args[0].c_str());
    return 1;
  }
  ModelData model;
  std::string error;
  // Built from an iterator pair because the file's bytes carry no terminating zero.
  if (!BuildModelFromDescription(std::string(text.begin(), text.end()), model, error)) {
    std::fprintf(stderr, "velvane-data model: %s: %s\n", args[0].c_str(), error.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes = WriteModel(model);
  // What the game refuses is never written.
  ModelData check;
  // `check` is only somewhere for the parser to put its result. The counts printed at the end come
  // from `model`.
  if (!ParseModel(bytes.data(), bytes.size(), check, error)) {
    std::fprintf(stderr, "velvane-data model: %s: %s\n", args[0].c_str(), error.c_str());
    return 1;
  }
  if (!WriteWholeFile(args[1], bytes)) {
    std::fprintf(stderr, "velvane-data model: cannot write %s\n", args[1].c_str());
    return 1;
  }
  std::printf("%s: %zu objects, %zu surfaces, %zu bytes\n", args[1].c_str(), model.objects.size(),
              model.surfaces.size(), bytes.size());
  return 0;
}

const Subcommand model("model", "IN OUT.qgm", "write a model from a mesh description", &RunModel);

}  // namespace

}  // namespace vv::tool
