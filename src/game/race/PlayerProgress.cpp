// Progress along the track and the reset to the track: the sector under
// the car, the distances along the lap and the race, the split lines and
// laps, wrong way and off track, and the reset sequence of fade-out,
// placement, fade-in and ghost.

#include <algorithm>
#include <climits>
#include <cmath>
#include <span>

#include "app/InputController.h"
#include "car/Car.h"
#include "core/FatalError.h"
#include "core/MersenneTwister.h"
#include "core/MessageQueue.h"
#include "game/GameProfile.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceData.h"
#include "game/race/Player.h"
#include "game/GameMessages.h"
#include "game/race/TrackSectors.h"
#include "game/rules/GameRules.h"
#include "physics/PhysicsWorld.h"
#include "world/RaceTrack.h"

namespace vv {

namespace {


// The reset button's control position (the keyboard's R), not the action
// with that number (the Up key, the throttle).
constexpr int kResetPosition = 10;
constexpr int32_t kProgressReportMs = 500;
constexpr int32_t kResetGhostMs = 5000;
constexpr int32_t kManualResetAfterMs = 5000;
constexpr int32_t kGhostStepMs = 10;
constexpr float kManualResetSpeed = 2.8f;
constexpr float kNearSplit = 3.0f;
constexpr float kCrossing = 0.001f;
constexpr float kSearchBudget = 10000.0f;
constexpr float kSearchWindow = 100.0f;
constexpr float kReturnReach = 100.0f;
constexpr float kResetStartSpeed = 20.0f;
constexpr int kOverlayPriority = 3;
// The car's centre up to this far above a road height of the reset map
// (or a little below it) is on that road.
constexpr float kOnRoadAbove = 1.5f, kOnRoadBelow = 1.0f;
// A car this far below the road it was last on, where the reset map lists
// that road over it, fell from it; a road height of the map within
// kSameRoad of the car's road is that road. A bridge that clears the road
// under it by more than kOnRoadAbove + kBelowRoad sends a car fallen from it
// back before the road below can take the car for its own.
constexpr float kBelowRoad = 3.0f;
constexpr float kSameRoad = 2.0f;

int32_t PositiveMod(int32_t a, int32_t n) { return ((a % n) + n) % n; }

Vector3 Flat(Vector3 v) { return {v.x, 0.0f, v.z}; }

// The race clock of the sub-step: the race session hands it to the queue.
int32_t RaceClock() {
  const MessageQueue* queue = MessageQueue::Instance();
  return queue ? queue->GetCurrentTime() : 0;
}

bool ReplayPlayback() { return Player::race.replayPlayback; }

RaceTrack* RaceTrackNow() { return Player::race.track; }

// Divides, giving 0 for a zero divisor (a degenerate sector).
float Ratio(float a, float b) { return b != 0.0f ? a / b : 0.0f; }

// The main route's sector nearest the point (across the ground) whose
// racing line runs at about that height; null when none does.
const void* NearestSectorAtHeight(const TrackSectors* ts, const Vector3& position, float height) {
  if (!ts) return nullptr;
  const void* nearest = nullptr;
  float best = 0.0f;
  for (int i = 0, n = ts->MainRouteSectorCount(); i < n; ++i) {
    const void* s = ts->MainRouteSector(i);
    SectorView view;
    ts->Describe(s, view);
    if (!(std::fabs(view.racingLine.y - height) < kSameRoad)) continue;
    const Vector3 d = Flat(view.racingLine - position);
    const float distance = d.LengthSquared();
    if (!nearest || distance < best) {
      nearest = s;
      best = distance;
    }
  }
  return nearest;
}

}  // namespace

int32_t Player::SplitIndex(int32_t counter, bool isReversed, int32_t count) {
  if (count <= 0) return 0;
  return isReversed ? count - PositiveMod(counter + 1, count) - 1 : PositiveMod(counter, count);
}

int32_t Player::LapOfSplits(int32_t counter, int32_t count) { return count > 0 ? counter / count : 0; }

float Player::KeepRaceDistanceContinuous(float distance, float previous, float lapLength, float s0, float s1) {
  if (std::fabs(distance - previous) <= lapLength * 0.5f) return distance;
  if (distance < s0) return distance + lapLength;
  if (distance > s1) return distance - lapLength;
  return distance;
}

void Player::RequireSplitPoints(int32_t level, const char* levelName, int32_t mode, const RaceTrack& track) {
  if ((mode == 1 || mode == 2) && track.splitPointCount <= 0)
    FatalError("Level %d (%s): its participants count laps, but the track has no split points", level,
               levelName ? levelName : "?");
}

void Player::PostTimedEvent(int32_t id, MessageData data) const {
  Message m = MakeEvent(id, data);
  m.player = RaceClock();
  if (MessageQueue* queue = MessageQueue::Instance()) queue->Post(m);
}

void Player::UpdateState(PhysicsWorld& world, bool) {
  const int32_t stepMs = world.stepMs;
  if (!car) {
    ComputeControls(float(stepMs) * 0.001f);
    return;
  }
  UpdateDistance();
  UpdateTrackPosition();
  UpdateGhostTimer();

  // Wrong way: the car went back one sector while facing against the road.
  wrongWay = false;
  if (sectors[kCurrentSector] && sectors[kPreviousSector] && trackSectors) {
    SectorView current, previous;
    trackSectors->Describe(sectors[kCurrentSector], current);
    trackSectors->Describe(sectors[kPreviousSector], previous);
    const bool back = current.index == previous.index - 1 ||
                      (previous.index == 0 && trackSectors->Next(sectors[kCurrentSector]) == sectors[kPreviousSector]);
    float facing = forward.Dot(current.startNormal);
    if (reversed) facing = -facing;
    wrongWay = back && facing < 0.0f;
  }

  const Vector3 position = car->Body().Position();
  const ResetMap* map = RaceTrackNow() ? RaceTrackNow()->resetMap.get() : nullptr;
  const int cell = map ? map->Lookup(position) : 0;

  // Outside the track's bounds (bit 1) the car goes back, or its thrown
  // driver's car does; so does a car fallen from its road to below it.
  if (!resetting && kind != kRemote && !resetRequested) {
    bool outside = (cell & 1) != 0 || (map && UpdateRoad(*map, position));
    if (!outside && map && kind == kLocal && driverOut && race.rulesKind != GR_STUNT)
      outside = (map->Lookup(car->driver.Segment(0).Position()) & 1) != 0;
    if (outside) {
      resetRequested = true;
      PostEvent(msg::kResetRequest);
    }
  }

  // Landing in a stunt zone (bit 2) ends the run: the screen fades for good.
  if (race.rulesKind == GR_STUNT && !resetting && (cell & 2) && kind != kRemote) {
    bool touched = TrackContacts();
    for (int i = 0; i < 4 && !touched; ++i) touched = car->Wheel(i).contact != 0;
    if (!driverOut && touched) {
      resetting = true;
      resetFadeMs[0] = resetFadeMs[2] = INT_MAX;
      PostEvent(msg::kLaunchTimeOut, MessageData::Int(RaceClock()));
      Message m = MakeEvent(msg::kNormalSpeed);
      m.argument = 0;
      if (MessageQueue* queue = MessageQueue::Instance()) queue->Post(m);
      HoldCar();
    }
  }

  UpdateOffTrack(cell);
  ComputeControls(float(stepMs) * 0.001f);

  if (resetting) {
    if (resetFadeMs[0] > 0) {
      resetFadeMs[0] -= stepMs;
      if (resetFadeMs[0] <= 0) {
        resetFadeMs[0] = 0;
        PostEvent(msg::kGhostBegins, MessageData::Int(kResetGhostMs));
        PostEvent(msg::kResetNow, resetText);
        if (resetRepair) PostEvent(msg::kRepair);
      }
    } else {
      resetFadeMs[1] -= stepMs;
      if (resetFadeMs[1] <= 0) {
        resetFadeMs[1] = 0;
        resetting = false;
        beingReset = false;
        RemoveResetFade();
      }
    }
  }
}

bool Player::UpdateRoad(const ResetMap& map, const Vector3& position) {
  const std::span<const float> heights = map.Heights(position);
  // Fallen from the road it was on: that road passes here, well above it.
  if (roadKnown) {
    for (float h : heights) {
      if (!(std::fabs(h - roadHeight) < kSameRoad && position.y < h - kBelowRoad)) continue;
      roadSector = NearestSectorAtHeight(trackSectors, position, h);
      roadKnown = false;
      return roadSector != nullptr;
    }
  }
  // On a road: its height is the car's road from now on. Flying over it,
  // the car keeps the road it left.
  for (float h : heights) {
    if (position.y - h <= kOnRoadAbove && h - position.y <= kOnRoadBelow) {
      roadHeight = h;
      roadKnown = true;
    }
  }
  return false;
}

void Player::UpdateOffTrack(int cell) {
  const bool onRoadside = (cell & 2) != 0;
  TrackSectors* ts = trackSectors;
  const void* lastValid = sectors[kLastValidSector];
  if (!offTrack && onRoadside && !sectors[kCurrentSector] && lastValid && ts) {
    offTrack = true;
    offTrackMs = 0;
    const int32_t sectorCount = ts->MainRouteSectorCount();
    const int32_t count = RaceTrackNow() ? RaceTrackNow()->splitPointCount : 0;
    SectorView last;
    ts->Describe(lastValid, last);
    const void* back = lastValid;
    if (count > 0 && sectorCount > 0 && (progressMode == 1 || progressMode == 2)) {
      // Back inside the stretch between the split before last and the next
      // split; the return point lies no further than 100 m on.
      const int32_t k = count >= 4 ? 2 : 1;
      const SplitPoint* splits = RaceTrackNow()->splitPoints;
      offTrackFrom = splits[SplitIndex(PositiveMod(splitCounter - k, count), reversed, count)].sector;
      const int32_t n = splits[SplitIndex(splitCounter, reversed, count)].sector;
      offTrackTo = PositiveMod(reversed ? n + 1 : n - 1, sectorCount);
      if (n == last.index) {
        back = ts->MainRouteSector(offTrackTo);
      } else {
        float passed = 0.0f;
        SectorView view = last;
        for (int steps = 0; view.index != offTrackTo && passed < kReturnReach && steps < sectorCount; ++steps) {
          const void* on = reversed ? ts->Previous(back) : ts->Next(back);
          if (!on) break;
          passed += view.length;
          back = on;
          ts->Describe(back, view);
        }
      }
    } else {
      // Without split lines any sector is back on the track, and the car
      // returns to its last valid sector.
      offTrackFrom = 0;
      offTrackTo = std::max(0, sectorCount - 1);
    }
    SectorView target;
    ts->Describe(back ? back : lastValid, target);
    offTrackReturn = target.racingLine;
  }
  if (!offTrack) return;
  if (!onRoadside) {
    offTrack = false;
  } else if (sectors[kCurrentSector] && ts) {
    SectorView current;
    ts->Describe(sectors[kCurrentSector], current);
    const int32_t i = current.index;
    if (!reversed && offTrackTo >= offTrackFrom)
      offTrack = !(offTrackFrom <= i && i <= offTrackTo);
    else
      offTrack = !(i >= offTrackFrom || i <= offTrackTo);
  }
}

void Player::UpdateDistance() {
  if (!car) return;
  const RigidBody& body = car->Body();
  const Vector3 position = Flat(body.Position());
  if (kind == kLocal && race.gameMode == GM_CAREER && !(lastPosition == Vector3{}))
    if (GameProfile* profile = GameProfile::Instance()) profile->AddDrivenDistance((position - lastPosition).Length());
  lastPosition = position;

  const Matrix4& m = body.transform;
  const Vector3 z = m.Row(2);
  Vector3 ahead = z;
  // Nose up or down: the roof (or the floor) points the way.
  if (std::fabs(z.y) >= 0.99f) ahead = z.y >= 0.0f ? -m.Row(1) : m.Row(1);
  forward = Flat(ahead);
  if (forward.Normalize() == 0.0f) forward = {0.0f, 0.0f, 1.0f};
  side = {forward.z, 0.0f, -forward.x};

  const Vector3 velocity = body.linearVelocity;
  accelerationEstimate = accelerationEstimate * 0.25f + (velocity - lastVelocity) * 75.0f;
  lastVelocity = velocity;
  horizontalSpeed = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
  travelDirection = horizontalSpeed > 1.0f ? Flat(velocity) * (1.0f / horizontalSpeed) : forward;

  const Vector3 wheels = car->Wheel(0).local.Row(2) + car->Wheel(1).local.Row(2);
  steeringDirection = Flat(m.Row(0) * wheels.x + m.Row(1) * wheels.y + m.Row(2) * wheels.z);
  if (steeringDirection.LengthSquared() > 0.00001f)
    steeringDirection.Normalize();
  else
    steeringDirection = forward;
}

void Player::UpdateTrackPosition() {
  if (progressMode == 0) return;
  UpdateSplits();
  ++progressUpdates;
  TrackSectors* ts = trackSectors;
  if (!ts || !car) return;
  RaceTrack* track = RaceTrackNow();
  const int32_t count = track ? track->splitPointCount : 0;
  const SplitPoint* splits = track ? track->splitPoints : nullptr;
  const float lapLength = ts->LapLength();

  // After a split the search starts from the split's sector (or a sector
  // before it that allows a reset) when the car is on none.
  if (splitCounter != hintSplitCounter) {
    hintSplitCounter = splitCounter;
    if (!sectors[kCurrentSector] && count > 0) {
      int32_t e = splitCounter - 1;
      if (e < 0) e = count - 1;
      e = SplitIndex(e, reversed, count);
      const void* s = splits[e].onRoute ? ts->MainRouteSector(splits[e].sector) : ts->MainRouteSector(-1);
      SectorView view;
      for (int steps = 0, n = ts->MainRouteSectorCount(); s && steps < n; ++steps) {
        ts->Describe(s, view);
        if (view.resetAllowed) break;
        s = reversed ? ts->Next(s) : ts->Previous(s);
      }
      if (s) sectors[kLastValidSector] = s;
    }
  }

  // A local player's search reaches as far as its next split.
  float window = kSearchWindow;
  if (kind == kLocal && count > 0) {
    float w = float(lap) * lapLength + splits[SplitIndex(splitCounter, reversed, count)].routeDistance - raceDistance;
    if (w < 0.0f) w += lapLength;
    window = std::max(w, kSearchWindow);
  }
  ts->SetSearchWindow(window);
  const Vector3 pos = car->Body().Position();
  const void* found = ts->FindSector(sectors[kLastValidSector], pos, kSearchBudget);
  if (found && kind == kLocal) ts->MarkVisited(found);
  if (found != sectors[kCurrentSector]) {
    sectors[kPreviousSector] = sectors[kCurrentSector];
    sectors[kCurrentSector] = found;
    if (found) sectors[kLastValidSector] = found;
    sectorTimer = 0;
  }
  if (!found) {
    leftBorderDistance = rightBorderDistance = 0.0f;
    sectorTimer = 0;
    racingLineOffset = 0.0f;
    return;
  }

  SectorView s;
  ts->Describe(found, s);
  const float a = (pos - s.left).Dot(s.startNormal), b = (pos - s.nextRight).Dot(s.nextStartNormal);
  alongFraction = Ratio(a, a - b);
  const float c = (pos - s.left).Dot(s.leftNormal), d = (pos - s.nextRight).Dot(s.rightNormal);
  lateralFraction = Ratio(c, c + d);
  sectorDistance = alongFraction * s.length;
  routePosition = sectorDistance + s.distance;

  if (count > 0) {
    // The lap starts at the last split line.
    float x = routePosition - splits[count - 1].routeDistance;
    if (x > lapLength) x -= lapLength;
    const float lapStart = float(lap) * lapLength;
    const int32_t m = PositiveMod(splitCounter, count);
    const float s0 = lapStart + (m != 0 ? splits[m - 1].routeDistance : 0.0f);
    float s1 = lapStart + splits[PositiveMod(splitCounter + 1, count)].routeDistance;
    if (s1 < s0) s1 += lapLength;
    raceDistance = KeepRaceDistanceContinuous(lapStart + x, raceDistance, lapLength, s0, s1);
  } else {
    raceDistance = routePosition;
  }
  if (lapLength > 0.0f) {
    lapDistance = std::fmod(raceDistance, lapLength);
    if (lapDistance < 0.0f) lapDistance += lapLength;
  } else {
    lapDistance = 0.0f;
  }

  // The car's outermost points towards each border, on the ground.
  const Matrix4& m = car->Body().transform;
  const Car::CollisionBox& box = car->currentBoxes[0];
  const Vector3 centre =
      Flat(m.Translation() + m.Row(0) * box.centre.x + m.Row(1) * box.centre.y + m.Row(2) * box.centre.z);
  auto reach = [&](const Vector3& n) {
    return std::fabs(n.Dot(m.Row(2))) * box.halfExtents.z + std::fabs(n.Dot(m.Row(0))) * box.halfExtents.x;
  };
  const Vector3 leftPoint = centre - s.leftNormal * reach(s.leftNormal);
  const float cl = (leftPoint - Flat(s.left)).Dot(s.leftNormal);
  leftCornerFraction = cl > 0.0f ? Ratio(cl, cl + (leftPoint - Flat(s.nextRight)).Dot(s.rightNormal)) : 0.0f;
  const Vector3 rightPoint = centre - s.rightNormal * reach(s.rightNormal);
  const float dr = (rightPoint - Flat(s.nextRight)).Dot(s.rightNormal);
  const float cr = (rightPoint - Flat(s.left)).Dot(s.leftNormal);
  rightCornerFraction = dr > 0.0f ? Ratio(cr, cr + dr) : 1.0f;

  const float t = s.length > 0.0f ? std::clamp((pos - s.racingLine).Dot(s.racingDirection), 0.0f, s.length) / s.length
                                  : 0.0f;
  racingLineOffset = (Flat(pos) - ts->RacingLineAt(found, t)).Dot(s.racingSide);
  const Vector3& velocity = car->Body().linearVelocity;
  speedAlong = velocity.Dot(s.racingDirection);
  speedAcross = velocity.Dot(s.racingSide);
  leftBorderDistance = (pos - s.left).Dot(s.leftNormal);
  rightBorderDistance = (pos - s.right).Dot(s.rightNormal);
}

void Player::UpdateSplits() {
  if (progressMode != 1 && progressMode != 2) return;
  RaceTrack* track = RaceTrackNow();
  const int32_t count = track ? track->splitPointCount : 0;
  if (count <= 0 || !car) return;
  const SplitPoint& split = track->splitPoints[SplitIndex(splitCounter, reversed, count)];

  const int32_t now = RaceClock();
  if (!ReplayPlayback()) {
    if (lastProgressReportMs == kNoUpdateYet) {
      lastProgressReportMs = now;
    } else if (now - lastProgressReportMs >= kProgressReportMs) {
      lastProgressReportMs = now;
      PostTimedEvent(msg::kProgress, MessageData::Float(raceDistance));
    }
  }

  const Vector3 position = Flat(car->Body().Position());
  if ((position - split.position).Length() > split.halfWidth) {
    nearSplit = false;
    lastSplitDistance = 1.0e9f;
    return;
  }
  const float d = (position - split.position).Dot(split.normal);
  if (std::fabs(d) >= kNearSplit) return;
  // Crossed, or touched from close by: the product of the two distances is
  // at most 0.001.
  if (nearSplit && d * lastSplitDistance <= kCrossing) {
    if (kind == kLocal && !sectors[kCurrentSector] && trackSectors && split.onRoute)
      sectors[kCurrentSector] = sectors[kLastValidSector] = trackSectors->MainRouteSector(split.sector);
    ++splitCounter;
    const int32_t newLap = LapOfSplits(splitCounter, count);
    if (!ReplayPlayback()) PostTimedEvent(msg::kSplitCrossed, MessageData::Int(splitCounter));
    if (newLap != lap) {
      lap = newLap;
      if (progressMode == 2) reversed = !reversed;
      if (!ReplayPlayback()) {
        PostTimedEvent(msg::kLapDone, MessageData::Int(lap));
        SendEvent(msg::kLapTime, MessageData::Int(now - lapStartMs));
        lapStartMs = now;
        if (currentRules && lap == currentRules->laps) PostTimedEvent(msg::kFinished, MessageData::Int(now));
      }
    }
  }
  nearSplit = true;
  lastSplitDistance = d;
}

void Player::UpdateGhostTimer() {
  if (!ghostActive || !car || car->replay.state == kReplayPlaying || kind == kRemote) return;
  if (!(kind == kAi && race.rulesKind != GR_DERBY)) {
    ghostMs -= kGhostStepMs;
    if (ghostMs > 0) return;
  }
  ghostMs = 0;
  // The ghost ends once the car no longer overlaps another.
  uint32_t& flags = car->Body().flags;
  if (!(flags & kOverlapBit)) EndGhost();
  flags &= ~kOverlapBit;
}

void Player::PostDamageChange() {
  if (!car || progressMode < 1 || progressMode > 3) return;
  if (car->totalDamage == lastDamageLevel) return;
  lastDamageLevel = car->totalDamage;
  PostEvent(msg::kDamageLevel, MessageData::Float(lastDamageLevel));
}

void Player::CheckResetRequest() {
  if (kind != kLocal || !input || !input->RawButtonPressed(kResetPosition)) return;
  if (controlsLocked || outOfRace || resetting || !race.running) return;
  bool allowed = false;
  if (resetMode == 1) {
    const bool slow = car && !driverOut && car->Body().linearVelocity.Length() < kManualResetSpeed;
    allowed = lastRaceTime > kManualResetAfterMs && (offTrack || (driverOut && driverOutMs > 0) || slow);
  } else if (resetMode == 2) {
    allowed = resetAllowed;
  }
  if (!allowed) return;
  resetRequested = true;
  PostEvent(msg::kResetRequest);
}

void Player::BeginResetToTrack(const Message& message, int32_t repair) {
  if (kind == kAi) {
    ResetToTrack(1);
    return;
  }
  if (resetting) return;
  for (int32_t& ms : resetFadeMs) ms = kResetFadeMs;
  resetText = message.data;
  resetRepair = repair != 0;
  resetting = true;
  beingReset = true;
  resetAllowed = false;
  if (kind == kLocal)
    if (GameFlow* flow = GameFlow::Instance())
      resetOverlayKey = flow->Overlays().Add(&Player::DrawResetFade, this, kOverlayPriority, "viewport fade");
}

void Player::RemoveResetFade() {
  if (resetOverlayKey == 0) return;
  if (GameFlow* flow = GameFlow::Instance()) flow->Overlays().Remove(resetOverlayKey);
  resetOverlayKey = 0;
}

float Player::ResetFadeLevel() const {
  if (!resetting) return 0.0f;
  if (resetFadeMs[0] > 0)
    return resetFadeMs[2] > 0 ? 1.0f - std::clamp(float(resetFadeMs[0]) / float(resetFadeMs[2]), 0.0f, 1.0f) : 1.0f;
  return resetFadeMs[3] > 0 ? std::clamp(float(resetFadeMs[1]) / float(resetFadeMs[3]), 0.0f, 1.0f) : 0.0f;
}

void Player::ResetToTrack(int32_t) {
  if (!car) return;
  RaceTrack* track = RaceTrackNow();
  const int32_t starts = track ? track->startPointCount : 0;
  TrackSectors* ts = trackSectors;
  // A car fallen from its road goes back onto it, near where it fell, not
  // onto the road below that the sectors found under it.
  const void* s = roadSector ? roadSector : sectors[kLastValidSector];
  roadSector = nullptr;
  roadKnown = false;
  if (resetMode == 2) {
    // Any start point, taken or not.
    if (starts > 0) {
      const StartPoint& start = track->startPoints[MersenneTwister::Program().Next() % uint32_t(starts)];
      car->Teleport(start.position, start.orientation, 0.0f);
    }
  } else if (resetMode == 1 && s && ts) {
    // Back to the racing line of a sector that allows a reset, at or before
    // the last one the car was on.
    SectorView view;
    ts->Describe(s, view);
    for (int steps = 0, n = ts->MainRouteSectorCount(); !view.resetAllowed && steps < n; ++steps) {
      const void* before = reversed ? ts->Next(s) : ts->Previous(s);
      if (!before) break;
      s = before;
      ts->Describe(s, view);
    }
    Vector3 z = Flat(view.racingDirection);
    if (z.Normalize() == 0.0f) z = {0.0f, 0.0f, 1.0f};
    const Vector3 at = view.racingLine + Vector3{view.racingDirection.x * 0.2f, 0.5f, view.racingDirection.z * 0.2f};
    if (reversed) z = -z;
    Matrix4 orientation = Matrix4::Identity();
    orientation.SetRow(0, {z.z, 0.0f, -z.x});
    orientation.SetRow(1, {0.0f, 1.0f, 0.0f});
    orientation.SetRow(2, z);
    car->Teleport(at, orientation, kResetStartSpeed);
    sectors[kCurrentSector] = sectors[kLastValidSector] = s;
  } else if (resetMode == 1 && starts > 0) {
    const StartPoint& start = track->startPoints[PositiveMod(startSlot - 1, starts)];
    car->Teleport(start.position, start.orientation, 0.0f);
  }
  offTrack = wrongWay = false;
  // The thrown driver is back in his seat: the car must no longer report
  // him out, or the next frame takes him for thrown again, no input
  // reaches the car, and his body, left lying off the track, asks for
  // another reset, and another.
  if (car) car->ejection.driverOut = false;
  if (driverOut) {
    if (kind == kLocal && race.gameMode == GM_CAREER)
      if (GameProfile* profile = GameProfile::Instance())
        profile->AddEjectionDistance((car->driver.Segment(0).Position() - ejectionStart).Length());
    PostEvent(msg::kFlightOver);
    driverOut = false;
    driverOutMs = 0;
  }
  vibration = 0.0f;
  steering = 0.0f;
  ClearBonusRecords();
  // The car's own request has been served.
  Participant::resetRequested = false;
}

}  // namespace vv
