// Reads bytes as the game folder's archive list ("filesystem" or "patch"):
// one archive name a line. A name the folder holds is mounted, another is
// refused with a fatal message; nothing may fault, and after each run the
// archives are shut again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzDataFile.h"
#include "core/File.h"
#include "core/QfsManager.h"
#include "core/QfsWriter.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::ThrowOnFatal();
  vv::fuzz::EnterScratchGameFolder("archive-list");
  vv::fuzz::WriteSeedText(*argc, *argv, "demo.qfs\r\n\n  patch1.qfs \n");
  // Two small archives the lines can name.
  for (const char* name : {"demo.qfs", "patch1.qfs"}) {
    std::string error;
    const std::string archive = vv::BuildQfsArchive({{"data/settings/game.ini", "ResetTimeAir = 4000\n"}}, {}, error);
    if (archive.empty()) std::abort();
    vv::fuzz::WriteDataFile(name, reinterpret_cast<const uint8_t*>(archive.data()), archive.size());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!vv::fuzz::WriteDataFile("filesystem", data, size)) return 0;
  try {
    const int mounted = vv::MountArchiveList("filesystem");
    if (mounted < 0) std::abort();
  } catch (const vv::fuzz::Fatal&) {
  }
  vv::ShutdownFileSystem();
  return 0;
}
