// velvane-data list ARCHIVE

#include <algorithm>
#include <cstdio>

#include "Subcommand.h"
#include "core/QfsArchive.h"
#include "core/QfsFormat.h"

namespace vv::tool {
namespace {

int RunList(const Args& args) {
  if (args.size() != 1) return BadArguments();
  auto archive = QfsArchive::Open(args[0].c_str());  // a bad archive is fatal, with its name
  std::printf("%10s %10s %-4s %s\n", "size", "stored", "zlib", "name");
  auto entries = archive->Entries();
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, e] : entries) {
    // A hostile archive's names may hold bytes that would drive the terminal.
    std::printf("%10u %10u %-4s %s", e.size, e.storedSize, e.compressed ? "yes" : "no",
                qfs::PrintableName(name).c_str());
    if (e.extraCopies) std::printf(" (%u extra copies)", e.extraCopies);
    std::printf("\n");
  }
  std::printf("%u files%s\n", archive->EntryCount(), archive->IsEnciphered() ? ", enciphered directory" : "");
  return 0;
}

Subcommand list("list", "ARCHIVE", "print an archive's directory", &RunList);

}  // namespace
}  // namespace vv::tool
