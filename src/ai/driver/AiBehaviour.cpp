#include "ai/driver/AiBehaviour.h"

#include <algorithm>

#include "ai/driver/AiPlayer.h"
#include "ai/trackdata/AiSector.h"
#include "car/Car.h"

namespace vv {

void AiBehaviour::Init(AiPlayer& player) {
  *this = AiBehaviour{};
  owner = &player;
}

void AiBehaviour::EnterMode(int32_t) { timeInMode = 0; }

void AiBehaviour::Switch(int32_t newMode) {
  if (mode == newMode) return;
  EnterMode(newMode);
  mode = newMode;
}

float AiBehaviour::LookAheadDistance() const {
  const AiProfile& p = owner->Profile();
  float forward = 0.0f;
  if (const Car* car = owner->car) forward = std::max(car->Body().linearVelocity.Dot(car->Body().transform.Row(2)), 0.0f);
  const float d = std::min(p.lookAheadMin + p.lookAheadModifier * forward, p.lookAheadMax);
  return std::max(std::min(d, owner->lanes.lookAheadLimit), p.lookAheadMin);
}

void AiBehaviour::Step(int32_t ms) {
  timeInMode += ms;
  AiSector* s = owner->CurrentSector();
  if (!s) {
    targetPoint = owner->Position() + owner->track.forward * 10.0f;
    return;
  }
  // Along the route by the look-ahead, onto a taken alternative at its
  // junction.
  float remaining = LookAheadDistance() + owner->track.intoSector;
  for (int guard = 0; remaining > s->length && guard < 1000; ++guard) {
    remaining -= s->length;
    s = owner->takeJunction && s == owner->junctionSector && s->twin ? s->twin->next : s->next;
  }
  const float u = s->length > 0.0f ? std::clamp(remaining / s->length, 0.0f, 1.0f) : 0.0f;
  targetPoint = s->InterpolateRacingLine(u);
}

}  // namespace vv
