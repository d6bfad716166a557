/*
 * Builds capture file names from a calendar time, with zero-padded fields so that they sort by
 * time, and puts numbers in ahead of the extension. Whether a name is taken is asked of the
 * caller's function; nothing here looks at the disk.
 */
#include "game/flow/CaptureNames.h"

#include <cstdio>

namespace vv {

namespace {

std::string Stamp(const char* folder, const std::tm& t) {
  char text[96];
  // std::tm counts years from 1900 and months from 0, hence the two additions.
  std::snprintf(text, sizeof text, "%s/Velvane2__%d_%02d_%02d__%02d_%02d_%02d", folder, t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// The suffix goes before the file name's extension; a dot in a folder's
// name is no extension.
std::string InsertBeforeExtension(const std::string& name, const std::string& suffix) {
  // In "shots.v2/race" the last dot lies before the last slash, so the suffix goes at the very
  // end.
  const size_t dot = name.rfind('.'), slash = name.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

}  // namespace

std::string ScreenshotName(const std::tm& time) { return Stamp("Screenshots", time) + ".bmp"; }

std::string VideoFrameName(const std::tm& start, int frame) {
  char number[16];
  std::snprintf(number, sizeof number, "-%05d", frame);
  return Stamp("RecordedVideos", start) + number + ".bmp";
}

std::string UniqueFileName(const std::string& name, const std::function<bool(const std::string&)>& exists) {
  if (!exists(name)) return name;
  // Each try starts from the original name, giving "-2", then "-3", not "-2-3". There is no upper
  // limit: the loop ends only when `exists` says no.
  for (int n = 2;; ++n) {
    std::string candidate = InsertBeforeExtension(name, "-" + std::to_string(n));
    if (!exists(candidate)) return candidate;
  }
}

std::string NumberedFileName(const std::string& name, long number) {
  char text[24];
  std::snprintf(text, sizeof text, "-%07ld", number);
  return InsertBeforeExtension(name, text);
}

}  // namespace vv
