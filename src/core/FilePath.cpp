/*
 * Normalizes the spelling of game paths and finds their real spelling on disk. The disk search
 * tries a path as written first and lists a folder when a component does not exist under its given
 * case.
 */
#include "core/FilePath.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace vv {

int NormalizePath(const char* source, char* destination, size_t capacity, int mode) {
  size_t length = 0;
  while (source[length] != '\0') ++length;
  // The NUL counts: with a capacity of 260, 259 characters fit and 260 do not.
  if (length + 1 > capacity) {
    if (capacity > 0) destination[0] = '\0';
    return -1;
  }
  for (size_t i = 0; i < length; ++i) {
    char c = source[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (mode == 0 && c == '\\') c = '/';
    if (mode != 0 && c == '/') c = '\\';
    destination[i] = c;
  }
  destination[length] = '\0';
  return static_cast<int>(length);
}

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  // An empty path stands for the current folder, as in the search below.
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0;
}

// The name in `folder` equal to `name` but for case, or empty.
std::string FindIgnoringCase(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string best;
  while (const dirent* e = ::readdir(dir)) {
    // readdir gives names in no fixed order, so keeping the smallest makes the choice repeatable.
    if (::strcasecmp(e->d_name, name.c_str()) == 0 && (best.empty() || best > e->d_name)) best = e->d_name;
  }
  ::closedir(dir);
  return best;
}

}  // namespace

std::string ResolveDiskPath(const std::string& path) {
  if (path.empty() || Exists(path)) return path;
  std::string result;
  size_t start = 0;
  if (path[0] == '/') {
    result = "/";
    start = 1;
  }
  bool lost = false;  // once a folder is missing, nothing below it can be found
  // Running up to and including the size gives "a/" a last empty component, which keeps its
  // trailing slash.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(start, end - start);
    std::string folder = result;
    if (!result.empty() && result.back() != '/') result += '/';
    if (!name.empty() && !lost && !Exists(result + name)) {
      std::string match = FindIgnoringCase(folder, name);
      if (match.empty()) {
        lost = true;
      } else {
        // Later components are looked up under the name found, so "data/x" continues in "Data"
        // when that is the folder on disk.
        name = match;
      }
    }
    result += name;
    start = end + 1;
  }
  return result;
}

}  // namespace vv
