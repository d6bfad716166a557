#pragma once

// The gearbox: reverse, neutral and up to six forward gears, each with its
// own ratio and inertia. A shift opens the clutch over the release time,
// changes the gear, and closes the clutch again over the engage time; the
// automatic choice picks a gear from the road speed and the up-shift
// speeds worked out from the engine's torque curve.

#include "car/CarParameters.h"
#include "car/DrivetrainPart.h"

namespace vv {

class Gearbox : public DrivetrainPart {
 public:
  static constexpr int kMaxGears = GearboxParameters::kMaxGears;
  static constexpr int kReverse = -1;
  static constexpr int kNeutral = 0;
  enum ShiftState : int { kIdle = 0, kReleasing = 1, kEngaging = 3 };

  // The tuned gearbox of the car data; a gear count outside 1..6 is fatal
  // with the row's path, since it indexes the gear tables.
  void Load(const CarParameters& data);
  // The road speeds (km/h) at which each gear's wheel torque falls below
  // the next gear's, or the engine reaches its red line.
  void ComputeShiftSpeeds();

  // Asks for a gear; the clutch opens, the gear changes and the clutch
  // closes. A gear outside reverse..NumGears, or the one already asked
  // for, is ignored.
  void Shift(int gear);
  // Puts the gear in at once (the gear-shift sound plays when it changes).
  void SetGear(int gear);
  // The automatic's gear for the car's speed, starting from the one asked
  // for.
  int ChooseGear() const;
  // What the driver sees: neutral while the clutch is more open than shut
  // during a shift.
  int GetEngagedGear() const;
  // One without a shift; falls to 0 as the clutch opens and rises back
  // to 1 as it closes.
  float ShiftFactor() const;

  void Reset() override;
  void Integrate(float dt) override;

  float GearRatio(int gear) const { return ratios_[gear + 1]; }
  float GearInertia(int gear) const { return inertias_[gear + 1]; }
  float UpShiftSpeed(int gear) const { return upShiftSpeeds_[gear]; }
  void SetUpShiftSpeed(int gear, float kmh) { upShiftSpeeds_[gear] = kmh; }

  // The driver shifts by the automatic choice (a teleport that sets the
  // car rolling switches it on; a reset leaves it as it is).
  bool automatic = false;
  int requestedGear = 0;
  int currentGear = 0;
  int shiftState = kIdle;
  float shiftTimer = 0.0f;  // seconds into the shift
  int numGears = 0;
  float drivenRadius = 0.0f;  // the driven wheels' radius
  float clutchEngageTime = 0.25f;
  float clutchReleaseTime = 0.15f;

 private:
  // Reverse, neutral (gear 1's values), gears 1 to 6.
  float ratios_[kMaxGears + 2] = {};
  float inertias_[kMaxGears + 2] = {};
  // km/h at which gear g shifts up; entry 0 holds the torque peak's rpm.
  float upShiftSpeeds_[kMaxGears + 2] = {};
};

}  // namespace vv
