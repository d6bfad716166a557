// velvane-data extract ARCHIVE DIR

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Subcommand.h"
#include "core/QfsManager.h"

namespace vv::tool {
namespace {

int RunExtract(const Args& args) {
  if (args.size() != 2) return BadArguments();
  QfsManager manager;
  manager.AddArchive(args[0].c_str());
  std::string buffer(1 << 16, '\0');
  for (const auto& entry : manager.Archives()[0]->Entries()) {
    const std::string& name = entry.first;
    std::filesystem::path out = std::filesystem::path(args[1]) / name;
    std::error_code ec;
    std::filesystem::create_directories(out.parent_path(), ec);
    std::ofstream file(out, std::ios::binary);
    ArchiveFileStream* stream = manager.OpenFile(name.c_str(), kOpenRead);
    while (size_t n = stream->Read(buffer.data(), buffer.size())) file.write(buffer.data(), static_cast<std::streamsize>(n));
    stream->Close();
    if (!file.flush()) {
      std::fprintf(stderr, "velvane-data extract: cannot write %s\n", out.c_str());
      return 1;
    }
  }
  return 0;
}

Subcommand extract("extract", "ARCHIVE DIR", "write every file of an archive under a folder", &RunExtract);

}  // namespace
}  // namespace vv::tool
