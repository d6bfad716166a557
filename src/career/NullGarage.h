#pragma once

// Every row of the car table is a class 'a' car, and an upgrade level gives
// that level in every category.
// Stand-in: the garage with its car list, classes and upgrade tables.

#include "car/Garage.h"

namespace vv {

class NullGarage : public Garage {
 public:
  void LoadData() override {}
  int GetNumCars() const override;
  int GetCarIndex(int i) const override { return i; }
  char GetCarClass(int) const override { return 'a'; }
  CarTuning GetCarPerformanceAtUpgradeLevel(int, float level) const override { return CarTuning::Uniform(level); }
};

}  // namespace vv
