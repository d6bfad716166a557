/*
 * Measures the car's speed at each step and keeps the highest whole value in the record.
 */
#include "game/rules/TestRules.h"

#include <algorithm>
#include <cmath>

#include "car/Car.h"
#include "car/Participant.h"
#include "core/SafeFloat.h"

namespace vv {

std::unique_ptr<PlayerRecord> TestRules::MakePlayerRecord(int32_t index) {
  return std::make_unique<TestPlayerRecord>(*this, index);
}

void TestPlayerRecord::OnCarStep(Participant& participant, TrackServices&, int32_t, int32_t) {
  // A participant without a car leaves the record as it was.
  if (participant.car) RecordSpeed(participant.car->Body().linearVelocity.Length());
}

void TestPlayerRecord::RecordSpeed(float metresPerSecond) {
  float speed = metresPerSecond * 3.6f;
  if (Rules().Environment().imperialUnits) speed *= 0.6213f;
  // Floored before comparing: 27.7 m/s is 99.72 km/h and counts as 99.
  topSpeed = std::max(topSpeed, ClampToInt(std::floor(speed), 0, INT32_MAX));
}

}  // namespace vv
