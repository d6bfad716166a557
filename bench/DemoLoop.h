#pragma once

// The demo race loop (demo/tracks/demo1.lua) as the data tool builds it,
// read from the source tree once.

#include <fstream>
#include <sstream>
#include <string>

#include "DemoTrack.h"

namespace vv::bench {

inline const demo::DemoTrack& DemoLoop() {
  static demo::DemoTrack track;
  static bool built = false;
  if (!built) {
    std::ifstream in(std::string(VELVANE_SOURCE_DIR) + "/demo/tracks/demo1.lua", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    demo::DemoTrackSource source;
    std::string error;
    demo::ParseDemoTrackSource(text.str(), source, error);
    demo::BuildDemoTrack(source, track, error);
    built = true;
  }
  return track;
}

}  // namespace vv::bench
