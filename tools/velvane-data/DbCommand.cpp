// velvane-data db SOURCE OUT.db: compiles the database's source form into
// the binary file the game loads.

#include <cstdio>
#include <string>

#include "Subcommand.h"
#include "ToolFiles.h"
#include "core/PropertyDbFile.h"
#include "core/PropertyDbSource.h"

namespace vv::tool {
namespace {

int RunDb(const Args& args) {
  if (args.size() != 2) return BadArguments();
  std::vector<uint8_t> source;
  if (!ReadWholeFile(args[0], &source)) {
    std::fprintf(stderr, "velvane-data db: cannot read '%s'\n", args[0].c_str());
    return 1;
  }
  DbTable root;
  std::vector<uint8_t> bytes;
  std::string error;
  std::string_view text(reinterpret_cast<const char*>(source.data()), source.size());
  if (!ParsePropertyDbSource(text, &root, &error) || !WritePropertyDb(root, &bytes, &error)) {
    std::fprintf(stderr, "velvane-data db: %s: %s\n", args[0].c_str(), error.c_str());
    return 1;
  }
  // The game refuses what its loader refuses: check before writing.
  bool sound = LoadPropertyDbImage(bytes, &error);
  FreePropertyDb();
  if (!sound) {
    std::fprintf(stderr, "velvane-data db: %s: the written file is refused: %s\n", args[0].c_str(), error.c_str());
    return 1;
  }
  if (!WriteWholeFile(args[1], bytes)) {
    std::fprintf(stderr, "velvane-data db: cannot write '%s'\n", args[1].c_str());
    return 1;
  }
  return 0;
}

Subcommand db("db", "SOURCE OUT.db", "compile a property database source into the binary database", &RunDb);

}  // namespace
}  // namespace vv::tool
