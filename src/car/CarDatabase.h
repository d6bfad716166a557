#pragma once

// The program-wide car list, made at start-up: which row of the car table
// holds the car of each data-folder number (the number at the end of the
// car's DataPath) and back, and the ranges of the garage's performance
// ratings over the cars of classes 'a' to 'c'.

#include "core/RefCounted.h"

namespace vv {

class Garage;

struct PerformanceRange {
  float minimum = 0.0f;
  float maximum = 0.0f;

  // Where value lies in the range, 0 when the range is empty or reversed.
  float Level(float value) const { return maximum > minimum ? (value - minimum) / (maximum - minimum) : 0.0f; }
};

enum PerformanceQuantity : int {
  kRangeDurability,
  kRangeMass,
  kRangeNitro,
  kRangeTopSpeed,      // km/h
  kRangeAcceleration,  // seconds to 148 km/h
  kRangeHandling,
  kPerformanceRangeCount,
};

class CarDatabase : public RefCounted<CarDatabase> {
 public:
  static constexpr int kMaxCars = 128;

  virtual ~CarDatabase() = default;

  // Row of the car whose data folder has this number, or -1.
  int TableIndexOf(int number) const;
  // Data-folder number of a row, or -1.
  int NumberOf(int row) const;
  // Both within 0..127; anything else is refused (false).
  bool SetCar(int row, int number);

  void ComputePerformanceRanges(const Garage& garage);
  const PerformanceRange& Range(PerformanceQuantity q) const { return ranges_[q]; }

 private:
  friend class RefCounted<CarDatabase>;
  CarDatabase();

  int tableIndex_[kMaxCars];
  int number_[kMaxCars];
  PerformanceRange ranges_[kPerformanceRangeCount];
};

}  // namespace vv
