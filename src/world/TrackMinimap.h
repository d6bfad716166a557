#pragma once

// What the race track needs of the HUD's minimap: one made per race track,
// loaded with the level's names and freed with the track. The HUD
// implements it; start-up installs the factory.

#include <memory>

namespace vv {

class TrackMinimap {
 public:
  virtual ~TrackMinimap() = default;
  virtual void Load(const char* levelName, const char* stageName, const char* variantName) = 0;
  // Releases the minimap's textures; runs before the track deletes it.
  virtual void Free() = 0;
};

using TrackMinimapFactory = std::unique_ptr<TrackMinimap> (*)();
// The installed factory, or null: a track then has no minimap.
inline TrackMinimapFactory trackMinimapFactory = nullptr;

}  // namespace vv
