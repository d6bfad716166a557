// velvane-data: builds and inspects every file format the game reads.

#include <cstdio>
#include <cstring>

#include "Subcommand.h"

namespace vv::tool {

namespace {
std::vector<const Subcommand*>& Registry() {
  static std::vector<const Subcommand*> registry;
  return registry;
}
}  // namespace

Subcommand::Subcommand(const char* n, const char* u, const char* s, SubcommandFn r)
    : name(n), usage(u), summary(s), run(r) {
  Registry().push_back(this);
}

const std::vector<const Subcommand*>& Subcommands() { return Registry(); }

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
    PrintUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  for (const vv::tool::Subcommand* c : vv::tool::Subcommands()) {
    if (std::strcmp(c->name, argv[1]) == 0) return c->run(vv::tool::Args(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "velvane-data: unknown subcommand '%s'\n", argv[1]);
  PrintUsage(stderr);
  return 2;
}
