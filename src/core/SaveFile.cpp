#include "core/SaveFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/FilePath.h"

namespace vv {

namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symbolic links ends at (the path itself when it is no
// link), so that a save replaces the file the player linked to, not the link.
// Empty with errno set for a loop.
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    char target[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0) return path;  // not a link, or nothing there yet
    target[n] = '\0';
    path = target[0] == '/' ? std::string(target) : FolderOf(path) + "/" + target;
  }
  errno = ELOOP;
  return {};
}

// Temporary files are "<target>.<process>.<count>.tmp": two games saving
// into one folder, or two threads of one, never write into the same file.
std::string TemporaryName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  return target + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
}

// The process a temporary name of the target was made by, or 0 when the
// name is not one.
pid_t TemporaryOwner(const std::string& name, const std::string& base) {
  if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 || name[base.size()] != '.') return 0;
  const char* p = name.c_str() + base.size() + 1;
  char* end = nullptr;
  const long pid = std::strtol(p, &end, 10);
  if (end == p || *end != '.' || pid <= 0 || pid > INT_MAX) return 0;
  p = end + 1;
  std::strtoul(p, &end, 10);
  if (end == p || std::strcmp(end, ".tmp") != 0) return 0;
  return pid_t(pid);
}

// A game that crashed while saving left its temporary file behind; once its
// process is gone nobody will finish it, so it is removed. (A process
// number the system has given again keeps its file until that one ends.)
void RemoveStaleTemporaries(const std::string& target) {
  const std::string folder = FolderOf(target);
  const size_t slash = target.rfind('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t owner = TemporaryOwner(entry->d_name, base);
    if (owner == 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) != 0 && errno == ESRCH) ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

bool Fail(const char* what, const std::string& path, int error) {
  std::fprintf(stderr, "Velvane 2: %s cannot be saved to %s (%s); the file on disk is left as it was.\n", what, path.c_str(),
               std::strerror(error));
  std::fflush(stderr);
  errno = error;
  return false;
}

}  // namespace

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ssize_t put = ::write(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    bytes += put;
    size -= size_t(put);
  }
  return true;
}

bool SaveFile(const std::string& path, const void* data, size_t size, const char* what, SaveMode mode) {
  const bool secret = mode == SaveMode::kSecret;
  const std::string resolved = ResolveDiskPath(path);
  // The save folder may not exist yet on a first run.
  std::error_code ignored;
  const std::string linkFolder = FolderOf(resolved);
  std::filesystem::create_directories(linkFolder, ignored);

  const std::string target = FollowLinks(resolved);
  if (target.empty()) return Fail(what, path, errno);
  struct stat old;
  const bool existed = ::lstat(target.c_str(), &old) == 0;
  if (existed && !S_ISREG(old.st_mode)) return Fail(what, path, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);

  // A temporary name of our own in the target's folder (so that the rename
  // stays on one file system); a name someone else holds is never opened.
  std::string temporary;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = TemporaryName(target);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, secret ? 0600 : 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Fail(what, path, errno);
  // A secret's mode is set before a byte is written.
  bool ok = !secret || ::fchmod(fd, 0600) == 0;
  if (ok) ok = WriteAll(fd, data, size);
  if (ok && existed && !secret) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return Fail(what, path, error);
  }
  // The rename itself reaches the disk only with its folder. Some file
  // systems refuse to sync a folder; the file is in place either way.
  int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  RemoveStaleTemporaries(target);
  return true;
}

}  // namespace vv
