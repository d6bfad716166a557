// velvane-data db SOURCE OUT.db: compiles the database's source form into
// the binary file the game loads.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "Subcommand.h"
#include "core/PropertyDbFile.h"
#include "core/PropertyDbSource.h"

namespace vv::tool {
namespace {

int RunDb(const Args& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: velvane-data db SOURCE OUT.db\n");
    return 2;
  }
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "velvane-data db: cannot read '%s'\n", args[0].c_str());
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DbTable root;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ParsePropertyDbSource(text, &root, &error) || !WritePropertyDb(root, &bytes, &error)) {
    std::fprintf(stderr, "velvane-data db: %s: %s\n", args[0].c_str(), error.c_str());
    return 1;
  }
  // The game refuses what its loader refuses: check before writing.
  if (!LoadPropertyDbImage(bytes, &error)) {
    std::fprintf(stderr, "velvane-data db: %s: the written file is refused: %s\n", args[0].c_str(),
                 error.c_str());
    return 1;
  }
  FreePropertyDb();
  std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "velvane-data db: cannot write '%s'\n", args[1].c_str());
    return 1;
  }
  return 0;
}

Subcommand db("db", "SOURCE OUT.db", "compile a property database source into the binary database", &RunDb);

}  // namespace
}  // namespace vv::tool
