#include "core/QfsExtract.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "core/FatalError.h"
#include "core/QfsFormat.h"
#include "core/QfsManager.h"
#include "core/SaveFile.h"

namespace vv {

namespace {

namespace fs = std::filesystem;

// The file being written, removed when the archive's damage turns out fatal
// half-way through it; then the handler before ours takes over.
std::string g_partialFile;
FatalHandler g_outerHandler = nullptr;

void RemovePartialFile(const char* message) {
  if (!g_partialFile.empty()) ::unlink(g_partialFile.c_str());
  g_partialFile.clear();
  if (g_outerHandler) g_outerHandler(message);
}

class PartialFileGuard {
 public:
  PartialFileGuard() { g_outerHandler = SetFatalHandler(&RemovePartialFile); }
  ~PartialFileGuard() {
    SetFatalHandler(g_outerHandler);
    g_outerHandler = nullptr;
    g_partialFile.clear();
  }
  PartialFileGuard(const PartialFileGuard&) = delete;
  PartialFileGuard& operator=(const PartialFileGuard&) = delete;
};

// Whether `path` lies inside `root` (both without links, "." or "..").
bool Inside(const fs::path& path, const fs::path& root) {
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

}  // namespace

bool ExtractQfsArchive(const std::string& archivePath, const std::string& folder, std::string& error) {
  QfsManager manager;
  manager.AddArchive(archivePath.c_str());
  const auto entries = manager.Archives()[0]->Entries();
  std::set<std::string> names;
  for (const auto& [name, entry] : entries) {
    if (!qfs::IsSafeName(name.data(), name.size())) {
      error = "entry \"" + name + "\" has a name that would land outside " + folder + "; nothing was extracted";
      return false;
    }
    if (!names.insert(name).second) {
      error = "two entries are named \"" + name + "\"; nothing was extracted";
      return false;
    }
  }

  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path root = fs::canonical(folder, ec);
  if (ec) {
    error = "cannot make the folder " + folder + ": " + ec.message();
    return false;
  }
  PartialFileGuard guard;
  std::vector<char> buffer(1 << 16);
  for (const auto& [name, entry] : entries) {
    ArchiveFileStream* stream = manager.OpenFile(name.c_str(), kOpenRead);
    if (!stream) {
      error = "entry \"" + name + "\" is corrupt: it is listed but cannot be opened";
      return false;
    }
    // A link already in the folder must not lead the file elsewhere.
    const fs::path out = root / name;
    fs::create_directories(out.parent_path(), ec);
    const fs::path parent = fs::canonical(out.parent_path(), ec);
    if (ec || !Inside(parent, root)) {
      stream->Close();
      error = "cannot write \"" + name + "\" inside " + folder + (ec ? ": " + ec.message() : ": a link leads outside");
      return false;
    }
    const std::string target = (parent / out.filename()).string();
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      stream->Close();
      error = "cannot write " + target + ": " + std::strerror(errno);
      return false;
    }
    g_partialFile = target;
    uint64_t total = 0;
    int writeError = 0;
    while (size_t n = stream->Read(buffer.data(), buffer.size())) {
      total += n;
      if (!WriteAll(fd, buffer.data(), n)) {
        writeError = errno ? errno : EIO;
        break;
      }
    }
    stream->Close();
    if (::close(fd) != 0 && !writeError) writeError = errno;
    g_partialFile.clear();
    if (writeError || total != entry.size) {
      ::unlink(target.c_str());
      error = writeError ? "cannot write " + target + ": " + std::strerror(writeError)
                         : "entry \"" + name + "\" is corrupt: its data ends early";
      return false;
    }
  }
  return true;
}

}  // namespace vv
