// Extracts arbitrary bytes as an archive, as `velvane-data extract` does,
// into a folder deep inside a scratch folder. Whatever the archive holds,
// nothing may appear in the scratch folder outside the target (absolute
// names are refused before anything is written), and a damaged archive ends
// in a refusal or its fatal error, never in a fault, and leaves nothing.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzArchiveSeeds.h"
#include "core/LittleEndian.h"
#include "core/QfsExtract.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMaxEntries = 64;  // each entry is a file written per run

const fs::path& Scratch() {
  static const fs::path scratch = "/tmp/velvane-fuzz-extract-" + std::to_string(::getpid());
  return scratch;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitArchiveTarget(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 16 && vv::LoadLE32(data + 12) > kMaxEntries) return 0;
  std::error_code ec;
  fs::remove_all(Scratch(), ec);
  fs::create_directories(Scratch(), ec);
  const fs::path archive = Scratch() / "archive.qfs";
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const fs::path target = Scratch() / "a/b/out";
  bool ok = false;
  try {
    std::string error;
    ok = vv::ExtractQfsArchive(archive.string(), target.string(), error);
  } catch (const vv::fuzz::Fatal&) {
  }
  // All or nothing: a failed extract leaves not even the folder it made.
  if (!ok && fs::exists(target, ec)) {
    std::fprintf(stderr, "a failed extract left %s behind\n", target.c_str());
    std::abort();
  }
  for (auto it = fs::recursive_directory_iterator(Scratch(), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path p = it->path();
    if (p == archive || p == Scratch() / "a" || p == Scratch() / "a/b" || p == target) continue;
    const fs::path rel = p.lexically_relative(target);
    if (rel.empty() || *rel.begin() == "..") {
      std::fprintf(stderr, "extract wrote outside its folder: %s\n", p.c_str());
      std::abort();
    }
  }
  fs::remove_all(Scratch(), ec);
  return 0;
}
