// Opens arbitrary bytes as an archive: mounts it, lists it, and reads every
// file it names, synchronously and asynchronously. A damaged archive must end
// in the fatal error (turned into an exception here), never in a fault.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzArchiveSeeds.h"
#include "core/ArchiveFileStream.h"
#include "core/FatalError.h"
#include "core/QfsManager.h"

namespace {

struct Fatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string ArchivePath() { return "/tmp/velvane-fuzz-archive-" + std::to_string(::getpid()) + ".qfs"; }

// Archives that pass the header checks, so that mutation starts past them.
void WriteSeeds(const std::string& corpus) {
  std::string big(40000, 'v');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(i);
  vv::fuzz::WriteArchiveSeeds(corpus, {{"data/a.txt", "hello", 0}, {"data/sub/b.bin", big, 1}, {"x/e", "", 0}});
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
  const std::string path = ArchivePath();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    vv::QfsManager manager;
    manager.AddArchive(path.c_str());
    std::vector<char> buffer(8192);
    int files = 0;
    for (const auto& [name, entry] : manager.Archives()[0]->Entries()) {
      if (++files > 64) break;
      try {
        vv::ArchiveFileStream* s = manager.OpenFile(name.c_str(), vv::kOpenRead);
        if (!s) continue;
        s->Seek(3, vv::kSeekCurrent);
        while (s->Read(buffer.data(), buffer.size())) {
        }
        s->Close();
        s = manager.OpenFile(name.c_str(), vv::kOpenRead);
        if (s && !s->Entry().compressed) {
          std::vector<char> async(s->GetSize() + 1);
          s->ReadAsync(async.data(), 1, 0);
          s->IsAsyncDone();
        }
        if (s) s->Close();
      } catch (const Fatal&) {
      }
    }
    manager.FindFile("data/a.txt");
  } catch (const Fatal&) {
  }
  ::unlink(path.c_str());
  return 0;
}
