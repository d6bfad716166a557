#pragma once

// Watches the two steps a race sub-step spends most of its time in (for
// timing them): the cars' step and, inside it, the world's. StepCars calls
// it around them when it is given one; the race session gives it its own
// observer, none by default.

namespace vv {

class RaceStepObserver {
 public:
  enum Step { kCars, kWorld };

  virtual ~RaceStepObserver() = default;
  virtual void Begin(Step step) = 0;
  virtual void End(Step step) = 0;
};

}  // namespace vv
