#pragma once

// The computer drivers' track data (routes, sectors, racing line), one
// program-wide instance made at start-up. It holds nothing until the AI
// drivers are built; a race fills it when it loads a track. It answers the
// track's search for the route sector under a split point.

#include "core/RefCounted.h"
#include "world/RouteSectorSearch.h"

namespace vv {

class AiTrackData : public RefCounted<AiTrackData>, public RouteSectorSearch {
 public:
  virtual ~AiTrackData() = default;
  bool Loaded() const { return loaded_; }

  // Stand-in: the lap length and sector search over the loaded routes.
  float LapLength() const override { return 0.0f; }
  bool FindSector(const Vector3&, float, RouteSector&) override { return false; }

 private:
  friend class RefCounted<AiTrackData>;
  AiTrackData() = default;
  bool loaded_ = false;
};

}  // namespace vv
