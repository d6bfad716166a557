#pragma once

// A subcommand of velvane-data. Each one lives in its own file and registers
// itself with a static Subcommand object:
//
//   static Subcommand pack("pack", "OUT.qfs DIR [--compress] [--encrypt]",
//                          "write an archive of a folder", &RunPack);
//
// `run` gets the arguments after the subcommand's name and returns the exit
// code; it reports its own errors on standard error.

#include <string>
#include <vector>

namespace vv::tool {

using Args = std::vector<std::string>;
using SubcommandFn = int (*)(const Args& args);

struct Subcommand {
  Subcommand(const char* name, const char* usage, const char* summary, SubcommandFn run);

  const char* name;
  const char* usage;
  const char* summary;
  SubcommandFn run;
};

const std::vector<const Subcommand*>& Subcommands();

}  // namespace vv::tool
