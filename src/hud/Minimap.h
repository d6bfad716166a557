#pragma once

// Stand-in: the HUD's minimap with its textures and drawing.
// Remembers the names it was loaded with.

#include <string>

#include "world/TrackMinimap.h"

namespace vv {

class Minimap : public TrackMinimap {
 public:
  void Load(const char* levelName, const char* stageName, const char* variantName) override;
  void Free() override { loaded = false; }

  static std::unique_ptr<TrackMinimap> Make() { return std::make_unique<Minimap>(); }

  bool loaded = false;
  std::string level, stage, variant;
};

}  // namespace vv
