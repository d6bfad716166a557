// velvane-data db-dump FILE: prints a binary property database in its
// source form (what `velvane-data db` compiles back into the same file).

#include <cstdio>
#include <string>

#include "Subcommand.h"
#include "ToolFiles.h"
#include "core/PropertyDb.h"
#include "core/PropertyDbFile.h"
#include "core/PropertyDbSource.h"

namespace vv::tool {
namespace {

int RunDbDump(const Args& args) {
  if (args.size() != 1) return BadArguments();
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(args[0], &bytes)) {
    std::fprintf(stderr, "velvane-data db-dump: cannot read '%s'\n", args[0].c_str());
    return 1;
  }
  std::string error;
  if (!LoadPropertyDbImage(bytes, &error)) {
    std::fprintf(stderr, "velvane-data db-dump: %s: %s\n", args[0].c_str(), error.c_str());
    return 1;
  }
  std::string text = FormatPropertyDbSource(ExtractPropertyDb(*GetPropertyDb()));
  FreePropertyDb();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

Subcommand dbDump("db-dump", "FILE", "print a binary property database as its source", &RunDbDump);

}  // namespace
}  // namespace vv::tool
