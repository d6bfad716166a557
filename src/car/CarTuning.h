#pragma once

// A car's upgrades as 19 factors between 0 (stock) and 1 (fully upgraded),
// one per upgrade category; every tunable pair of the car's data is
// interpolated by the factor of its category. The owner of a car (a race
// participant) holds one, the garage computes it.

namespace vv {

enum TuningCategory : int {
  kTuneRpmLimit,
  kTuneNitroPower,
  kTuneNitroSize,
  kTuneEngineTurbo,
  kTuneEngineCurve,
  kTuneEngineTorque,
  kTuneEngineFlywheel,
  kTuneDurability,
  kTuneWeight,
  kTuneHandling,
  kTuneBrakes,
  kTuneArcade,
  kTuneSuspension,
  kTuneRollbar,
  kTuneSuspensionBalance,
  kTuneGearbox,
  kTuneAerodynamics,
  kTuneSpeedLimit,
  kTuneSubjectiveHandling,
  kTuningCategoryCount,
};

struct CarTuning {
  float factor[kTuningCategoryCount] = {};

  float operator[](TuningCategory c) const { return factor[c]; }
  float& operator[](TuningCategory c) { return factor[c]; }

  // Every category at one level: 0 a stock car, 1 a fully upgraded one.
  static CarTuning Uniform(float level) {
    CarTuning t;
    for (float& f : t.factor) f = level;
    return t;
  }
};

}  // namespace vv
