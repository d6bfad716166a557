#pragma once

// The car's one-shot events as one reader sees them: each is reported to
// the reader once, by the reader's own marks, however many other readers
// look at the car.

#include "car/ReplayKeyframes.h"

namespace vv {

class Car;

struct CarOneShotEvents {
  bool driverThrown = false;  // the driver left the car since the last look
  bool teleported = false;    // the car was put back since the last look

  static CarOneShotEvents Take(const Car& car, CarReplayFields::EventMarks& marks);
};

}  // namespace vv
