// The watchdog that asks for a car to be put back on the track when it has
// been in the air, stuck or off the road for too long.

#include <cmath>

#include "car/Car.h"
#include "car/CarMessages.h"
#include "car/GameRaceState.h"
#include "car/Participant.h"
#include "car/TrackSurfaces.h"
#include "core/Message.h"
#include "core/MessageQueue.h"

namespace vv {
namespace {

constexpr int32_t kContactSwitchMs = 500;
constexpr int32_t kStuckAfterRaceMs = 15000;
constexpr int32_t kThrottleHeldMs = 1000;
constexpr float kStuckSpeed = 3.0f / 3.6f;  // m/s
constexpr float kStuckSeconds = 8.0f;

enum ResetReason : int32_t { kNone = 0, kAirborne = 1, kJammed = 2, kOffTrack = 3, kIllegal = 4, kStuck = 5 };

}  // namespace

void Car::UpdateResetWatchdog(float dt) {
  Participant& p = *participant_;
  const int32_t ms = int32_t(std::lround(dt * 1000.0f));
  const GameRaceState* game = GameRaceState::Instance();
  const GameRaceState::ResetTimes times = game ? game->GetResetTimes() : GameRaceState::ResetTimes{};

  // A wheel on ground that resets at once.
  int down = 0;
  bool request = false;
  const TrackServices* track = currentTrackServices;
  for (int i = 0; i < 4; ++i) {
    if (!wheels_[i].contact) continue;
    ++down;
    if (track && SurfaceTypeOf(*track, wheelSurfaceIds[i]).reset == 2) {
      request = true;
      resetReason = kNone;
      resetTimer = 0.0f;
    }
  }
  // How long the throttle has been held down, for the stuck test.
  p.throttleHeldMs = controls.throttle >= 0.5f ? p.throttleHeldMs + ms : 0;
  // On the wheels once three have been down for half a second, off
  // once fewer have been for as long.
  if (down >= 3) {
    p.contactTimerMs[1] = 0;
    p.contactTimerMs[0] = p.watchdogState ? 0 : p.contactTimerMs[0] + ms;
    if (p.contactTimerMs[0] > kContactSwitchMs) p.watchdogState = true;
  } else {
    p.contactTimerMs[0] = 0;
    p.contactTimerMs[1] = p.watchdogState ? p.contactTimerMs[1] + ms : 0;
    if (p.contactTimerMs[1] > kContactSwitchMs) p.watchdogState = false;
  }
  // Why the car might need putting back.
  const float speed = body_.linearVelocity.Length();
  const bool stuck = p.watchdogMode == 2 && !p.wrecked && clockMs >= kStuckAfterRaceMs &&
                     (!p.watchdogState || (speed < kStuckSpeed && p.throttleHeldMs > kThrottleHeldMs) ||
                      resetReason == kStuck);
  if (stuck) {
    resetReason = kStuck;
    resetTimer += dt;
  } else if (resetReason >= kJammed && resetReason <= kIllegal) {
    // The rules set these; they run until the rules clear them.
    resetTimer += dt;
  } else if (down == 0 && !BodyHasContacts()) {
    if (resetReason != kAirborne) resetTimer = 0.0f;
    resetReason = kAirborne;
    resetTimer += dt;
  } else {
    resetReason = kNone;
    resetTimer = 0.0f;
  }
  // A reason that lasted its time asks to be put back; a car stuck for
  // long is only marked.
  const int32_t preRace = game ? game->PreRace() : 0;
  switch (resetReason) {
    case kAirborne: request = request || (resetTimer > times.air && preRace != 1 && preRace != 2); break;
    case kJammed: request = request || resetTimer > times.jam; break;
    case kOffTrack: request = request || resetTimer > times.outOfTrack; break;
    case kIllegal: request = request || resetTimer > times.illegal; break;
    case kStuck:
      if (resetTimer > kStuckSeconds) p.stuck = true;
      break;
    default: break;
  }
  // One request until the participant has dealt with it.
  if (!request || p.resetRequested || p.beingReset) return;
  p.resetRequested = true;
  if (MessageQueue* queue = MessageQueue::Instance()) {
    Message message;
    message.id = msg::kResetRequest;
    message.SetCategory();
    // The game hands race events to the participant the argument names.
    message.argument = p.playerNumber;
    message.data = MessageData::Int(p.playerNumber);
    queue->Post(message);
  }
}

}  // namespace vv
