/*
 * Compares the car's state with a reader's marks, reports what changed and updates the marks.
 */
#include "replay/CarOneShotEvents.h"

#include "car/Car.h"

namespace vv {

CarOneShotEvents CarOneShotEvents::Take(const Car& car, CarReplayFields::EventMarks& marks) {
  CarOneShotEvents events;
  // The first look only sets the marks, so earlier events go unreported.
  if (!marks.started) {
    marks = {true, car.ejection.driverOut, car.replay.teleports};
    return events;
  }
  events.driverThrown = car.ejection.driverOut && !marks.driverOut;
  marks.driverOut = car.ejection.driverOut;
  events.teleported = car.replay.teleports != marks.teleports;
  marks.teleports = car.replay.teleports;
  return events;
}

}  // namespace vv
