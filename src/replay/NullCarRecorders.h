#pragma once

#include "car/CarRecorders.h"
#include "replay/ObjectRecorder.h"

namespace vv {

// Records and plays nothing of the cars; in stunt rules the props' recorder
// follows their mode all the same, as the real recorders make it.
// Stand-in: the replay recorder's car and driver recorders.
class NullCarRecorders : public CarRecorders {
 public:
  void StepCar(Car&, bool) override {}
  void StepDriver(Car&, bool) override {}
  void SetDriverOutState(Car&, int32_t mode) override { FollowCarRecorderMode(mode); }
  void ResetForPlayer(Car&) override { DropObjectRecording(); }
};

}  // namespace vv
