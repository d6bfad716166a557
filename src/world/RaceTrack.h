#pragma once

// The track of a race: the level's stage with its split and start points,
// reset map and minimap.

#include <memory>

#include "world/ResetMap.h"
#include "world/SplitPoints.h"
#include "world/StartPoints.h"
#include "world/Track.h"
#include "world/TrackMinimap.h"

namespace vv {

class TrackLoadingProgress;

class RaceTrack : public Track {
 public:
  RaceTrack() = default;
  // Frees the minimap (its textures first) and the reset map.
  ~RaceTrack() override;

  int levelIndex = 0;
  int stageNumber = 0;
  SplitPoint splitPoints[SplitPoints::kMax];
  int splitPointCount = 0;
  StartPoint startPoints[StartPoints::kMax];
  int startPointCount = 0;
  TrackLoadingProgress* progress = nullptr;  // not owned
  std::unique_ptr<TrackMinimap> minimap;
  std::unique_ptr<ResetMap> resetMap;

  // The level, stage and variant names: the third, fourth and fifth
  // folders of the stage path.
  std::string levelName, stageName, variantName;

 private:
  friend class Track;
  void LoadStage(int weather);
  void Advance(float share);
};

// Splits a stage path ("data/tracks/demo/demo1/a/") into its level, stage
// and variant folder names; false with the reason when it has fewer than
// five folders or a name over 63 characters.
bool SplitStagePath(const std::string& stagePath, std::string& level, std::string& stage, std::string& variant,
                    std::string& error);

}  // namespace vv
