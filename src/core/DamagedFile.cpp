/*
 * Renames an unusable file to a free name beside it and reports the outcome in one line on
 * standard error.
 */
#include "core/DamagedFile.h"

#include <sys/stat.h>

#include <cstdio>

namespace vv {

namespace {

// lstat also counts a dangling link as present, so the rename does not replace one.
bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string MoveDamagedFileAside(const std::string& diskPath, const std::string& problem, const char* instead) {
  std::string moved;
  // An earlier damaged file is kept too.
  for (int i = 1; i < 1000 && moved.empty(); ++i) {
    std::string target = diskPath + ".bad" + (i == 1 ? std::string() : std::to_string(i));
    if (PathExists(target)) continue;
    if (std::rename(diskPath.c_str(), target.c_str()) == 0) moved = target;
    // A failed rename is not retried under another number.
    break;
  }
  std::fprintf(stderr, "Velvane 2: %s %s; %s%s; %s.\n", diskPath.c_str(), problem.c_str(),
               moved.empty() ? "it could not be moved aside" : "it was moved to ", moved.c_str(), instead);
  std::fflush(stderr);
  return moved;
}

}  // namespace vv
