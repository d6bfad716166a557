#pragma once

// Path handling shared by the disk and the archives: the game's data names
// files in mixed case with either separator; archives store lower case with
// '/', and the disk is searched case-insensitively.

#include <cstddef>
#include <string>

namespace vv {

// Paths given to the file layer are at most this many characters, NUL included.
inline constexpr size_t kMaxPath = 260;

// Copies `source` to `destination` in lower case (ASCII letters only). Mode 0
// turns every '\' into '/'; any other mode turns every '/' into '\'. Returns
// the length, or -1 (destination untouched but for an empty string) when the
// path and its NUL do not fit in `capacity` bytes.
int NormalizePath(const char* source, char* destination, size_t capacity, int mode);

// The path of an existing file or folder on disk that matches `path` ('/'
// separated) ignoring case, folder by folder: a component that exists as
// written is taken as it is, else the folder is searched for a name that
// differs only in case (the first in byte order when several do). Components
// that match nothing are kept as written, so the result also names a file
// about to be created in an existing folder of a different case.
std::string ResolveDiskPath(const std::string& path);

}  // namespace vv
