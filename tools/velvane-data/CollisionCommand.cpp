// velvane-data collision: a track's collision file from a text triangle list.

#include <cstdio>
#include <cstdlib>

#include "Subcommand.h"
#include "ToolFiles.h"
#include "physics/CollisionMeshWriter.h"

namespace vv::tool {

namespace {

// Takes the text only if all of it is a decimal number from -1 to 1000: "12" gives 12, "12x" stops
// at the x and fails. On failure the value is left as it was.
bool ParseInt(const std::string& text, int& value) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // Empty text needs its own test, as strtol would give 0 with the end at the terminator. Numbers
  // too big for a long are clamped by strtol and then fail the range.
  if (text.empty() || *end != '\0' || v < -1 || v > 1000) return false;
  value = int(v);
  return true;
}

int RunCollision(const Args& args) {
  std::vector<std::string> files;
  CollisionWriteOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option without a value after it falls through to the file names, where "IN OUT.gen
    // --leaf" makes three and is refused below.
    if ((a == "--leaf" || a == "--encoding") && i + 1 < args.size()) {
      if (!ParseInt(args[++i], a == "--leaf" ? options.leafTriangles : options.encoding))
        return BadArguments("bad value for " + a);
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return BadArguments();
  std::vector<uint8_t> text;
  if (!ReadWholeFile(files[0], &text)) {
    std::fprintf(stderr, "velvane-data collision: cannot read %s\n", files[0].c_str());
    return 1;
  }
  CollisionSource source;
  std::vector<uint8_t> bytes;
  std::string error;
  // Writing is tried only after a good parse, so the error text belongs to the step that failed.
  if (!ParseCollisionSource(std::string(text.begin(), text.end()), source, error) ||
      !WriteCollisionMesh(source, options, bytes, error)) {
    std::fprintf(stderr, "velvane-data collision: %s: %s\n", files[0].c_str(), error.c_str());
    return 1;
  }
  if (!WriteWholeFile(files[1], bytes)) {
    std::fprintf(stderr, "velvane-data collision: cannot write %s\n", files[1].c_str());
    return 1;
  }
  std::printf("%s: %zu triangles, %zu bytes\n", files[1].c_str(), source.triangles.size(), bytes.size());
  return 0;
}

Subcommand collision("collision", "IN OUT.gen [--leaf N] [--encoding 0-5]",
                     "write a track collision file from a text triangle list (v X Y Z [A B] / f I0 I1 I2 SURFACE "
                     "[EDGES [FLAGS]] / surface ID FLAGS / scale GX GY GZ)",
                     &RunCollision);

}  // namespace

}  // namespace vv::tool
