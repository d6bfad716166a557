#pragma once

// What a loading track needs of the loading screen: moving its bar on. The
// front end implements it; the race hands one to the track load.

namespace vv {

class TrackLoadingProgress {
 public:
  virtual ~TrackLoadingProgress() = default;
  // Adds a share of the current stage (the stage's done fraction stays at
  // most 1) and redraws when it is time.
  virtual void Advance(float share) = 0;
  // Redraws when it is time, moving nothing (long steps call it often).
  virtual void Redraw() {}
};

}  // namespace vv
