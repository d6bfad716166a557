// Extracts arbitrary bytes as an archive, as `velvane-data extract` does,
// into a folder deep inside a scratch folder. Whatever the archive holds,
// nothing may appear in the scratch folder outside the target (absolute
// names are refused before anything is written), and a damaged archive ends
// in a refusal or its fatal error, never in a fault.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzArchiveSeeds.h"
#include "core/FatalError.h"
#include "core/LittleEndian.h"
#include "core/QfsExtract.h"

namespace {

namespace fs = std::filesystem;

struct Fatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr uint32_t kMaxEntries = 64;  // each entry is a file written per run

const fs::path& Scratch() {
  static const fs::path scratch = "/tmp/velvane-fuzz-extract-" + std::to_string(::getpid());
  return scratch;
}

void WriteSeeds(const std::string& corpus) {
  vv::fuzz::WriteArchiveSeeds(
      corpus, {{"data/a.txt", "hello", 0}, {"data/sub/b.bin", std::string(40000, 'v'), 1}, {"x/e", "", 0}});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::SetFatalHandler([](const char* message) { throw Fatal(message); });
  for (int i = 1; i < *argc; ++i) {
    if ((*argv)[i][0] != '-') WriteSeeds((*argv)[i]);
  }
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
  try {
    std::string error;
    vv::ExtractQfsArchive(archive.string(), target.string(), error);
  } catch (const Fatal&) {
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
