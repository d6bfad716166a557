#include "game/flow/CaptureNames.h"

#include <cstdio>

namespace vv {

namespace {

std::string Stamp(const char* folder, const std::tm& t) {
  char text[96];
  std::snprintf(text, sizeof text, "%s/Velvane2__%d_%02d_%02d__%02d_%02d_%02d", folder, t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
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
  const size_t dot = name.rfind('.');
  const std::string stem = name.substr(0, dot), extension = dot == std::string::npos ? "" : name.substr(dot);
  for (int n = 2;; ++n) {
    std::string candidate = stem + "-" + std::to_string(n) + extension;
    if (!exists(candidate)) return candidate;
  }
}

}  // namespace vv
