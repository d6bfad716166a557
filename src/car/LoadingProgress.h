#pragma once

// The loading screen as a car sees it while it loads: a bar to advance.

namespace vv {

class LoadingProgress {
 public:
  virtual ~LoadingProgress() = default;
  // Adds the fraction to the current stage (at most 1) and redraws now and
  // then.
  virtual void Advance(float fraction) = 0;
  // Redraws at the current progress when enough time has passed.
  virtual void Redraw() = 0;
};

}  // namespace vv
