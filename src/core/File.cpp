#include "core/File.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/DiskFile.h"
#include "core/FatalError.h"
#include "core/FilePath.h"

namespace vv {

namespace {

// The hook keeps a loading screen alive, which only the thread that set it
// may draw: reads on other threads (the menus' worker) never call it.
std::atomic<PageLoadHook> g_pageLoadHook{nullptr};
std::atomic<std::thread::id> g_pageLoadThread{};
// Each thread's last FileExists finding (LastFoundPath answers for the
// calling thread), so that a worker asking about one file never changes
// the path the main thread was told.
thread_local char g_foundPath[4096];
thread_local bool g_found = false;

// The disk path of a game path: lower case, '/' separators, then matched
// ignoring case on disk. Empty when the path is too long.
std::string DiskPathOf(const char* path) {
  char normalized[kMaxPath];
  if (NormalizePath(path, normalized, sizeof normalized, 0) < 0) return {};
  return ResolveDiskPath(normalized);
}

}  // namespace

void ShutdownFileSystem() { ArchiveManager::Release(); }

void SetPageLoadHook(PageLoadHook hook) {
  g_pageLoadThread = std::this_thread::get_id();
  g_pageLoadHook = hook;
}

void CallPageLoadHook() {
  if (PageLoadHook hook = g_pageLoadHook; hook && std::this_thread::get_id() == g_pageLoadThread) hook();
}

bool File::Open(const char* path, uint32_t flags) {
  std::string error;
  if (!TryOpen(path, flags, &error)) FatalError("%s", error.c_str());
  return true;
}

bool File::TryOpen(const char* path, uint32_t flags, std::string* error) {
  Close();
  ArchiveManager* archives = ArchiveManager::Instance();
  if ((flags & (kOpenRead | kOpenDiskOnly)) == kOpenRead && archives) {
    stream_ = archives->OpenFile(path, flags);
    if (!stream_) {
      *error = std::string("File '") + path + "' not found from the file system!";
      return false;
    }
    inArchive_ = true;
    path_ = path;
  } else {
    flags |= kOpenRandomAccess;
    std::string diskPath = DiskPathOf(path);
    std::unique_ptr<DiskFile> disk = diskPath.empty() ? nullptr : OpenDiskFile(diskPath.c_str(), flags);
    if (!disk) {
      *error = "Cannot open file: " + (diskPath.empty() ? std::string(path) : diskPath);
      return false;
    }
    stream_ = disk.release();
    inArchive_ = false;
    path_ = diskPath;
  }
  flags_ = flags;
  return true;
}

void File::Close() {
  if (stream_) {
    stream_->Close();
    if (!inArchive_) delete stream_;
  }
  stream_ = nullptr;
  inArchive_ = false;
  flags_ = 0;
  path_.clear();
}

size_t File::Read(void* buffer, size_t n) {
  if (!stream_) return 0;
  if (ArchiveManager* archives = ArchiveManager::Instance())
    while (archives->HasPendingReads()) {
    }
  return stream_->Read(buffer, n);
}

bool ReadWholeFile(const char* path, uint32_t flags, std::vector<uint8_t>* bytes, std::string* error,
                   uint64_t limit) {
  bytes->clear();
  std::string message;
  File file;
  if (file.TryOpen(path, flags | kOpenRead, &message)) {
    // A stream that cannot tell its size gives a negative one.
    const int64_t size = file.GetSize();
    if (size >= 0 && uint64_t(size) > limit) {
      message = std::string(path) + " is " + std::to_string(size) + " bytes, more than the " + std::to_string(limit) +
                " it may have";
      if (error) *error = std::move(message);
      return false;
    }
    if (size >= 0 && uint64_t(size) <= bytes->max_size()) {
      bytes->resize(size_t(size));
      if (file.Read(bytes->data(), bytes->size()) == bytes->size()) return true;
      bytes->clear();
    }
    message = std::string("Cannot read the whole of file: ") + path;
  }
  if (error) *error = std::move(message);
  return false;
}

std::vector<uint8_t> ReadRequiredFile(const char* path, uint32_t flags) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(path, flags, &bytes, &error)) FatalError("%s", error.c_str());
  return bytes;
}

bool FileExists(const char* path, uint32_t flags) {
  ArchiveManager* archives = ArchiveManager::Instance();
  if (!(flags & kOpenDiskOnly) && archives) return archives->HasFile(path);
  std::string diskPath = DiskPathOf(path);
  struct stat st;
  g_found = !diskPath.empty() && ::stat(diskPath.c_str(), &st) == 0 && diskPath.size() < sizeof g_foundPath;
  if (g_found) std::memcpy(g_foundPath, diskPath.c_str(), diskPath.size() + 1);
  return g_found;
}

const char* LastFoundPath() { return g_found ? g_foundPath : nullptr; }

std::unique_ptr<DiskFile> OpenDiskFile(const char* name, uint32_t flags) {
  std::string path = ResolveDiskPath(name);
  int64_t size = 0;
  if (flags & kOpenRead) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    size = st.st_size;
  }
  auto file = std::make_unique<DiskFile>(size);
  if (!file->Open(path.c_str(), flags)) return nullptr;
  return file;
}

void LoadPalette(const char* path, uint32_t out[256]) {
  unsigned char triples[768] = {};
  File file(path, kOpenRead | kOpenBinary);
  const size_t read = file.Read(triples, sizeof triples);
  // Colours past a short file's end are black: say so, since nothing else
  // would show which file made them.
  if (read < sizeof triples)
    std::fprintf(stderr, "%s: %zu of a palette's %zu bytes; the missing colours are black\n", path, read,
                 sizeof triples);
  for (int i = 0; i < 256; ++i) {
    out[i] = 0xFF000000u | uint32_t(triples[3 * i]) << 16 | uint32_t(triples[3 * i + 1]) << 8 | triples[3 * i + 2];
  }
}

}  // namespace vv
