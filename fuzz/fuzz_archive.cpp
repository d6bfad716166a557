// Opens arbitrary bytes as an archive: mounts it, lists it, and reads every
// file it names, synchronously and asynchronously. A damaged archive must end
// in the fatal error (turned into an exception here), never in a fault.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzArchiveSeeds.h"
#include "core/ArchiveFileStream.h"
#include "core/QfsManager.h"

namespace {

std::string ArchivePath() { return "/tmp/velvane-fuzz-archive-" + std::to_string(::getpid()) + ".qfs"; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitArchiveTarget(argc, argv);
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
      } catch (const vv::fuzz::Fatal&) {
      }
    }
    manager.FindFile("data/a.txt");
  } catch (const vv::fuzz::Fatal&) {
  }
  ::unlink(path.c_str());
  return 0;
}
