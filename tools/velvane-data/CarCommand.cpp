// velvane-data car | car-shared: a car's folder and the shared car folder
// from their sources (see tools/demodata/DemoCar.h).

#include <cstdio>

#include "DemoCar.h"
#include "DemoCarShape.h"
#include "Subcommand.h"
#include "ToolFiles.h"

namespace vv::tool {

namespace {

// Reads a whole file as text. A missing optional file counts as success and leaves the text empty,
// so a caller that must know whether it was there has to test for empty text, and an empty file
// looks the same as none.
bool ReadText(const std::string& path, std::string& text, bool optional = false) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) {
    text.clear();
    if (!optional) std::fprintf(stderr, "velvane-data: cannot read %s\n", path.c_str());
    return optional;
  }
  text.assign(bytes.begin(), bytes.end());
  return true;
}

// The command name serves only the error message; the result is the exit code that RunCar and
// RunCarShared hand on.
int Write(const char* command, const demo::DemoFiles& files, const std::string& dir) {
  std::string error;
  if (!WriteFileTree(files, dir, error)) {
    std::fprintf(stderr, "velvane-data %s: %s\n", command, error.c_str());
    return 1;
  }
  std::printf("%s: %zu files\n", dir.c_str(), files.size());
  return 0;
}

int RunCar(const Args& args) {
  if (args.size() != 2) return BadArguments();
  const std::string src = args[0] + "/";
  demo::DemoCarSources sources;
  std::string shape, error;
  // A car described by its shape has its sources written from it.
  if (ReadText(src + "shape.lua", shape, true) && !shape.empty()) {
    // With a shape the other source files in the folder are not read at all, and a shape that
    // fails to parse ends the command instead of falling back on them.
    demo::CarShape parsed;
    if (!demo::ReadCarShape(shape, src + "shape.lua", parsed, error)) {
      std::fprintf(stderr, "velvane-data car: %s\n", error.c_str());
      return 1;
    }
    sources = demo::CarBodySources(parsed);
  } else if (!ReadText(src + "body.model", sources.bodyModel) ||
             !ReadText(src + "wipers.model", sources.wipersModel, true) ||
             !ReadText(src + "panels.ini", sources.panelsIni) || !ReadText(src + "body.ini", sources.bodyIni) ||
             !ReadText(src + "lights.ini", sources.lightsIni)) {
    // ReadText has already named the file that stopped the chain.
    return 1;
  }
  demo::DemoFiles files;
  if (!demo::BuildDemoCar(sources, files, error)) {
    std::fprintf(stderr, "velvane-data car: %s: %s\n", args[0].c_str(), error.c_str());
    return 1;
  }
  return Write("car", files, args[1]);
}

int RunCarShared(const Args& args) {
  if (args.size() != 2) return BadArguments();
  std::string tires;
  if (!ReadText(args[0] + "/tire_0.model", tires)) return 1;
  // tire_1.model, tire_2.model ... while there are more.
  std::vector<std::string> more;
  // The next number comes from how many are already kept: with none it tries tire_1, with two it
  // tries tire_3. The first missing or empty file ends the search, so a tire_4 behind a gap at
  // tire_3 is not picked up.
  for (std::string next; ReadText(args[0] + "/tire_" + std::to_string(more.size() + 1) + ".model", next, true) &&
                         !next.empty();)
    more.push_back(next);
  demo::DemoFiles files;
  std::string error;
  // The first tire is passed apart from the others because it alone is required.
  if (!demo::BuildDemoCarShared(tires, files, error, more)) {
    std::fprintf(stderr, "velvane-data car-shared: %s: %s\n", args[0].c_str(), error.c_str());
    return 1;
  }
  return Write("car-shared", files, args[1]);
}

const Subcommand car("car", "SRCDIR OUTDIR",
                     "write a car's folder (body.qgm, crash.dat, the .ini files, wipers, skins) from body.model, "
                     "wipers.model, panels.ini, body.ini and lights.ini, or from shape.lua alone",
                     &RunCar);
const Subcommand carShared("car-shared", "SRCDIR OUTDIR",
                           "write the shared car folder (tire_N.qgm from each tire_N.model, the shared textures)",
                           &RunCarShared);

}  // namespace

}  // namespace vv::tool
