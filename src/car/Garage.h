#pragma once

// What the car data needs of the career's garage: its tables, its list of
// cars with their classes, the upgrade factors of a car at a uniform
// upgrade level and those of the upgrades the player installed on it. A
// program-wide service: the career implements it and start-up installs the
// implementation.

#include "car/CarTuning.h"
#include "core/RefCounted.h"

namespace vv {

class Garage : public RefCounted<Garage> {
 public:
  virtual ~Garage() = default;
  // Reads the garage's upgrade tables; called once when the car tables are
  // registered.
  virtual void LoadData() = 0;
  virtual int GetNumCars() const = 0;
  // The i-th car of the list: its row of "Velvane2.Cars.Car" and its class
  // letter 'a' to 'e'.
  virtual int GetCarIndex(int i) const = 0;
  virtual char GetCarClass(int i) const = 0;
  // The tuning of row `car` with every upgrade at `level` (0..1).
  virtual CarTuning GetCarPerformanceAtUpgradeLevel(int car, float level) const = 0;
  // The tuning of row `car` with the upgrades installed on it in the
  // player's garage; a garage that keeps none races it stock.
  virtual CarTuning GetCarPerformanceFromProfile(int /*car*/) const { return CarTuning{}; }
};

}  // namespace vv
