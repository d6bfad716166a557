#pragma once

// The loading screen as the level load sees it: one bar that the track,
// the cars and the session advance, in stages. The front end implements
// it around its loading screen.

#include "car/LoadingProgress.h"
#include "world/TrackLoadingProgress.h"

namespace vv {

class RaceLoadingScreen : public LoadingProgress, public TrackLoadingProgress {
 public:
  // Adds a share of the current stage (at most 1 in all) and redraws now
  // and then.
  void Advance(float share) override = 0;
  // The current stage complete and the next one begun; past the last
  // stage the last stays complete.
  virtual void CompleteStage() = 0;
};

}  // namespace vv
