#pragma once

// A subcommand of velvane-data. Each one lives in its own file and registers
// itself with a static Subcommand object:
//
//   static Subcommand pack("pack", "OUT.qfs DIR [--compress] [--encrypt]",
//                          "write an archive of a folder", &RunPack);
//
// `run` gets the arguments after the subcommand's name and returns the exit
// code; it reports its own errors on standard error, except for arguments it
// refuses: it returns BadArguments and the tool prints the reason and the
// usage line from this table.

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

// What `run` returns for arguments it refuses: the tool prints `why` (when
// given) and the subcommand's usage line, and exits with 2.
int BadArguments(const std::string& why = {});

}  // namespace vv::tool
