#pragma once

// Stand-in: the replay recorder's keyframe pools. Nothing is recorded, so a
// car gets no keyframe records.

#include "car/ReplayKeyframes.h"

namespace vv {

class NullReplayKeyframes : public ReplayKeyframes {
 public:
  CarKeyframe* NewCarKeyframe() override { return nullptr; }
  void FreeCarKeyframe(CarKeyframe*) override {}
  DriverKeyframe* NewDriverKeyframe() override { return nullptr; }
  void FreeDriverKeyframe(DriverKeyframe*) override {}
};

}  // namespace vv
