// velvane-data: builds and inspects every file format the game reads.

#include <cstdio>
#include <cstring>

#include "Subcommand.h"

namespace vv::tool {

namespace {

// Picks a subcommand by name and turns its result into the process exit code. Subcommand
// constructors fill the registry during static initialisation, before main searches it. A run
// function reports bad arguments by returning BadArguments(...), which stores the reason and
// yields this marker value; Run swaps it for exit code 2 and passes other codes through.
constexpr int kBadArguments = -2;
constexpr int kUsageExitCode = 2;
std::string g_badArgumentReason;

std::vector<const Subcommand*>& Registry() {
  // A function-local static is built on first call, so constructors in other source files can
  // register whatever the initialisation order.
  static std::vector<const Subcommand*> registry;
  return registry;
}

}  // namespace

Subcommand::Subcommand(const char* n, const char* u, const char* s, SubcommandFn r)
    : name(n), usage(u), summary(s), run(r) {
  // Keeps the address, not a copy, so a Subcommand must live as long as the registry is used.
  Registry().push_back(this);
}

const std::vector<const Subcommand*>& Subcommands() { return Registry(); }

int BadArguments(const std::string& why) {
  g_badArgumentReason = why;
  return kBadArguments;
}

namespace {

int Run(const Subcommand& command, const Args& args) {
  g_badArgumentReason.clear();
  const int code = command.run(args);
  if (code != kBadArguments) return code;
  if (!g_badArgumentReason.empty())
    std::fprintf(stderr, "velvane-data %s: %s\n", command.name, g_badArgumentReason.c_str());
  std::fprintf(stderr, "usage: velvane-data %s %s\n", command.name, command.usage);
  return kUsageExitCode;
}

}  // namespace

}  // namespace vv::tool

namespace {

void PrintUsage(FILE* out) {
  std::fprintf(out, "usage: velvane-data SUBCOMMAND [ARGS...]\n\nsubcommands:\n");
  for (const vv::tool::Subcommand* c : vv::tool::Subcommands())
    std::fprintf(out, "  %-10s %s\n  %-10s   %s\n", c->name, c->usage, "", c->summary);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "help")) {
    // Requested help goes to stdout with code 0; a missing subcommand is an error, on stderr with
    // code 2.
    PrintUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  for (const vv::tool::Subcommand* c : vv::tool::Subcommands()) {
    if (std::strcmp(c->name, argv[1]) == 0) return vv::tool::Run(*c, vv::tool::Args(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "velvane-data: unknown subcommand '%s'\n", argv[1]);
  PrintUsage(stderr);
  return 2;
}
