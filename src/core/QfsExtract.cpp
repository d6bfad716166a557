#include "core/QfsExtract.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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

// The extract's own folder (and the target folder when the extract made
// it), removed when the extract fails, also when the archive's damage turns
// out fatal half-way through; then the handler before ours takes over.
fs::path g_staging, g_madeRoot;
FatalHandler g_outerHandler = nullptr;

void RemoveStaging() {
  std::error_code ec;
  if (!g_staging.empty()) fs::remove_all(g_staging, ec);
  if (!g_madeRoot.empty()) fs::remove(g_madeRoot, ec);  // only when empty
  g_staging.clear();
  g_madeRoot.clear();
}

void RemoveStagingOnFatal(const char* message) {
  RemoveStaging();
  if (g_outerHandler) g_outerHandler(message);
}

class StagingGuard {
 public:
  StagingGuard(const fs::path& staging, const fs::path& madeRoot) {
    g_staging = staging;
    g_madeRoot = madeRoot;
    g_outerHandler = SetFatalHandler(&RemoveStagingOnFatal);
  }
  // The extract succeeded: its emptied folder goes, the target stays.
  void Done() { g_madeRoot.clear(); }
  ~StagingGuard() {
    RemoveStaging();
    SetFatalHandler(g_outerHandler);
    g_outerHandler = nullptr;
  }
  StagingGuard(const StagingGuard&) = delete;
  StagingGuard& operator=(const StagingGuard&) = delete;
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
      error = "entry \"" + qfs::PrintableName(name) + "\" has a name that would land outside " + folder +
              "; nothing was extracted";
      return false;
    }
    if (!names.insert(name).second) {
      error = "two entries are named \"" + qfs::PrintableName(name) + "\"; nothing was extracted";
      return false;
    }
  }

  std::error_code ec;
  const bool existed = fs::exists(fs::symlink_status(folder, ec));
  fs::create_directories(folder, ec);
  const fs::path root = fs::canonical(folder, ec);
  if (ec) {
    error = "cannot make the folder " + folder + ": " + ec.message();
    return false;
  }
  // Everything is written to a folder of its own first and moved into place
  // only when every entry was written whole: an entry that fails half-way
  // (a file where the archive also has a folder, a name too long for the
  // system, damaged data) leaves the folder as it was.
  std::string staging = (root / ".extract-XXXXXX").string();
  if (!::mkdtemp(staging.data())) {
    error = "cannot write inside " + folder + ": " + std::strerror(errno);
    if (!existed) fs::remove(root, ec);
    return false;
  }
  StagingGuard guard(staging, existed ? fs::path() : root);
  std::vector<char> buffer(1 << 16);
  for (const auto& [name, entry] : entries) {
    const std::string shown = "\"" + qfs::PrintableName(name) + "\"";
    ArchiveFileStream* stream = manager.OpenFile(name.c_str(), kOpenRead);
    if (!stream) {
      error = "entry " + shown + " is corrupt: it is listed but cannot be opened; nothing was extracted";
      return false;
    }
    const fs::path out = fs::path(staging) / name;
    fs::create_directories(out.parent_path(), ec);
    int fd = ec ? -1 : ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      stream->Close();
      error = "cannot write " + shown + ": " + (ec ? ec.message() : std::strerror(errno)) + "; nothing was extracted";
      return false;
    }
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
    if (writeError || total != entry.size) {
      error = writeError ? "cannot write " + shown + ": " + std::strerror(writeError)
                         : "entry " + shown + " is corrupt: its data ends early";
      error += "; nothing was extracted";
      return false;
    }
  }

  // What the folder already holds must take every file before any moves in:
  // a file where a folder is due, a folder where a file is due, or a link
  // that leads outside would stop the move half-way.
  for (const auto& [name, entry] : entries) {
    const fs::path out = root / name;
    fs::path at = out.parent_path();
    while (!fs::exists(fs::symlink_status(at, ec))) at = at.parent_path();
    const fs::path real = fs::canonical(at, ec);
    std::string problem;
    if (ec || !Inside(real, root)) problem = "a link leads outside";
    else if (!fs::is_directory(real)) problem = fs::relative(at, root).generic_string() + " is not a folder";
    else if (at == out.parent_path() && fs::is_directory(fs::symlink_status(out, ec))) problem = "a folder stands there";
    if (!problem.empty()) {
      error = "cannot write " + qfs::PrintableName(name) + " inside " + folder + ": " + problem +
              "; nothing was extracted";
      return false;
    }
  }
  for (const auto& [name, entry] : entries) {
    const fs::path out = root / name;
    fs::create_directories(out.parent_path(), ec);
    if (ec || ::rename((fs::path(staging) / name).c_str(), out.c_str()) != 0) {
      error = "cannot move " + qfs::PrintableName(name) + " into " + folder + ": " +
              (ec ? ec.message() : std::strerror(errno));
      return false;
    }
  }
  guard.Done();
  return true;
}

}  // namespace vv
