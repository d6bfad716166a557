#pragma once

// Watches the two steps a race sub-step spends most of its time in (for
// timing them): the cars' step and, inside it, the world's; and, once per
// drawn frame, the cars' drawn state. StepCars calls it around the first
// two when it is given one, the race view around the third; the race
// session gives it its own observer, none by default.

namespace vv {

class RaceStepObserver {
 public:
  enum Step { kCars, kWorld, kDrawnState, kStepCount };

  virtual ~RaceStepObserver() = default;
  virtual void Begin(Step step) = 0;
  virtual void End(Step step) = 0;
};

}  // namespace vv
