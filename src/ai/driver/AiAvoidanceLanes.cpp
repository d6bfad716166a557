#include "ai/driver/AiAvoidanceLanes.h"

#include <algorithm>
#include <cmath>

#include "ai/driver/AiPlayer.h"
#include "ai/trackdata/AiTrackData.h"
#include "car/Car.h"
#include "core/SafeFloat.h"
#include "physics/PhysicsWorld.h"

namespace vv {

struct AiAvoidanceLanes::Traffic {
  const Player* player = nullptr;
  const AiSector* sector = nullptr;
  float lapDistance = 0.0f;
  float lateral = 0.5f, leftEdge = 0.0f, rightEdge = 1.0f;  // across the sector
  float trackSpeed = 0.0f, lateralSpeed = 0.0f;             // along and across the racing direction
  Vector3 travel;
  float front = 0.0f, rear = 0.0f;  // along the car from its reference point
  bool localHuman = false;
  // Its lanes, first to last + 1.
  int firstLane = 0, endLane = 0;
};

namespace {

using Traffic = AiAvoidanceLanes::Traffic;

int Round(float x) { return int(std::floor(x + 0.5f)); }

bool See(const Player& p, Traffic& t) {
  if (!p.car || !p.sectors[0]) return false;
  t.player = &p;
  t.sector = static_cast<const AiSector*>(p.sectors[0]);
  t.lapDistance = p.lapDistance;
  t.lateral = p.lateralFraction;
  t.leftEdge = p.leftCornerFraction;
  t.rightEdge = p.rightCornerFraction;
  t.trackSpeed = p.speedAlong;
  t.lateralSpeed = p.speedAcross;
  t.travel = p.travelDirection;
  const Car::CollisionBox& box = p.car->collisionFull;
  t.front = box.centre.z + box.halfExtents.z;
  t.rear = box.centre.z - box.halfExtents.z;
  t.localHuman = p.kind == Player::kLocal;
  t.firstLane = std::max(Round(32.0f * t.leftEdge), 0);
  t.endLane = std::min(Round(32.0f * t.rightEdge), AiAvoidanceLanes::kLanes);
  return true;
}

// O's distance ahead of the driver along the lap, within half a lap.
float Ahead(const Traffic& o, const AiPlayer& driver) {
  const AiTrackData* data = AiTrackData::Instance();
  const float lap = data ? data->lapLength : 0.0f;
  float h = o.lapDistance - driver.lapDistance;
  if (lap > 0.0f) {
    if (h > lap * 0.5f) h -= lap;
    if (h < -lap * 0.5f) h += lap;
  }
  return h;
}

// Whether O lies on the inside of a turn of direction `turn` (-1 left).
bool Inside(int turn, const Traffic& o, const AiPlayer& driver) {
  return turn < 0 ? o.lateral < driver.lateralFraction : o.lateral > driver.lateralFraction;
}

// Every listed participant as the drivers see it in one step of one world.
struct StepTraffic {
  uint64_t world = 0, step = 0;
  const Player* listed[AiRace::kMaxParticipants] = {};
  int count = 0;
  Traffic traffic[AiRace::kMaxParticipants];
  bool seen[AiRace::kMaxParticipants] = {};
};
// The drivers, like the race they read (AiPlayer::aiRace), belong to the
// simulation's one thread.
StepTraffic stepTraffic;

}  // namespace

float AiAvoidanceLanes::OwnLanesTimeToClose(const AiPlayer& driver) const {
  const int first = std::max(Round(32.0f * driver.leftCornerFraction), 0);
  const int end = std::min(Round(32.0f * driver.rightCornerFraction), kLanes);
  float t = kNoClosing;
  for (int k = first; k < end; ++k) t = std::min(t, timeToClose[k]);
  return t;
}

void AiAvoidanceLanes::ResetSteeringState() {
  leftLimit = 0.0f;
  rightLimit = 1.0f;
  leftBlocked = rightBlocked = false;
  leftPush = rightPush = 0.0f;
  closingFactor = 0.0f;
  overtakeUrge = blockUrge = 0.0f;
  nearestAheadFactor = 0.0f;
  sideCar = 0;
  pathGap = kNoCarAhead;
  pathClosing = 0.0f;
  pathStanding = false;
  standingCar = nullptr;
}

void AiAvoidanceLanes::ClearLanes() {
  for (int k = 0; k < kLanes; ++k) {
    distanceAhead[k] = kNoCarAhead;
    timeToClose[k] = kNoClosing;
    speedFactor[k] = nearness[k] = rearFactor[k] = rearNearness[k] = 0.0f;
  }
}

void AiAvoidanceLanes::Update(AiPlayer& driver) {
  // The other participants stand still while the drivers read them.
  Traffic others[AiRace::kMaxParticipants];
  int count = 0;
  for (Player* p : AiPlayer::aiRace.Participants())
    if (p && p != &driver && See(*p, others[count])) ++count;
  UpdateOccupancy(driver, others, count);
  ScanNeighbours(driver, others, count, nullptr, true);
}

void AiAvoidanceLanes::Update(AiPlayer& driver, const PhysicsWorld& world) {
  const std::span<Player* const> list = AiPlayer::aiRace.Participants();
  StepTraffic& shared = stepTraffic;
  bool same = shared.world == world.serial && shared.step == world.stepsTaken && shared.count == int(list.size());
  for (int i = 0; same && i < shared.count; ++i) same = shared.listed[i] == list[i];
  if (!same) {
    shared.world = world.serial;
    shared.step = world.stepsTaken;
    shared.count = int(list.size());
    for (int i = 0; i < shared.count; ++i) {
      shared.listed[i] = list[i];
      shared.seen[i] = list[i] && See(*list[i], shared.traffic[i]);
    }
  }
  Traffic others[AiRace::kMaxParticipants];
  int count = 0;
  const Traffic* me = nullptr;
  bool listed = false;
  for (int i = 0; i < shared.count; ++i) {
    if (shared.listed[i] == &driver) {
      listed = true;
      if (shared.seen[i]) me = &shared.traffic[i];
    } else if (shared.seen[i]) {
      others[count++] = shared.traffic[i];
    }
  }
  UpdateOccupancy(driver, others, count);
  ScanNeighbours(driver, others, count, me, !listed);
}

void AiAvoidanceLanes::UpdateOccupancy(AiPlayer& driver, const Traffic* others, int count) {
  ClearLanes();
  if (!driver.CurrentSector()) return;
  const float ownSpeed = driver.speedAlong;
  for (int i = 0; i < count; ++i) {
    const Traffic& o = others[i];
    const float h = Ahead(o, driver), u = o.trackSpeed - ownSpeed;
    bool closing = false;
    if (h > 3.0f && h < 60.0f && u - 1.0f < 0.0f) {
      const float w = (h - 3.0f) / (1.0f - u);
      if (w < 2.0f) {
        for (int k = o.firstLane; k < o.endLane; ++k) timeToClose[k] = std::min(timeToClose[k], w);
        closing = true;
      }
    }
    if (h <= -20.0f || h >= 40.0f) continue;
    const float c = u - 2.0f > 0.0f ? (u - 2.0f) * 0.125f : (u - 2.0f) * 0.2f;
    if (h > 0.0f) {
      const float d = std::clamp(c, -1.0f, 1.0f), e = (40.0f - h) * 0.025f;
      for (int k = o.firstLane; k < o.endLane; ++k) {
        distanceAhead[k] = std::min(distanceAhead[k], h);
        const float sn = speedFactor[k] * nearness[k];
        if (sn == 0.0f || sn > (closing ? -1.0f : e * d)) {
          nearness[k] = e;
          speedFactor[k] = closing ? -1.0f : d;
        }
      }
    } else if (u + 1.0f > 0.0f) {
      const float b = (u + 1.0f) * 0.2f, a = (h + 20.0f) * 0.05f;
      for (int k = o.firstLane; k < o.endLane; ++k) {
        if (a > rearNearness[k]) {
          rearNearness[k] = a;
          rearFactor[k] = b;
        }
      }
    }
  }
  for (int k = 0; k < kLanes; ++k) {
    const float ahead = speedFactor[k] * nearness[k];
    score[k] = ahead;
    if (blocking && ahead >= 0.0f) score[k] += rearFactor[k] * rearNearness[k];
  }
}

void AiAvoidanceLanes::ScanNeighbours(AiPlayer& driver, const Traffic* others, int count, const Traffic* seenMe,
                                      bool look) {
  leftLimit = 0.0f;
  rightLimit = 1.0f;
  leftBlocked = rightBlocked = false;
  leftPush = rightPush = 0.0f;
  nearestAheadFactor = 0.0f;
  closingFactor = 0.0f;
  lookAheadLimit = 100.0f;
  sideCar = 0;
  pathGap = kNoCarAhead;
  pathClosing = 0.0f;
  const Vector3& heading = driver.forward;
  leftPass = {-heading.z, 0.0f, heading.x};
  rightPass = {heading.z, 0.0f, -heading.x};
  const AiSector* mine = driver.CurrentSector();
  Traffic me;
  const bool seen = look ? See(driver, me) : seenMe != nullptr;
  if (seen && !look) me = *seenMe;
  if (!mine || !seen) {
    pathStanding = false;
    standingCar = nullptr;
    return;
  }
  const Car::CollisionBox& box = driver.car->collisionFull;
  const float front = box.centre.z + box.halfExtents.z;
  bool ahead = false, slowerAhead = false, behind = false;
  Traffic pathCar;
  float smallest = 1.0e9f, bestSide = 0.0f;
  // The side a car is passed on: the one it lies to, or, when the driver
  // is straight behind it (a car standing on the grid ahead in the same
  // column), the one with more room between it and the lane band's edge.
  auto limitBy = [&](const Traffic& o) {
    const bool straightBehind = me.lateral >= o.leftEdge && me.lateral <= o.rightEdge;
    const bool passRight = straightBehind ? mine->upperFraction - o.rightEdge > o.leftEdge - mine->lowerFraction
                                          : o.lateral < me.lateral;
    if (passRight) leftLimit = std::max(leftLimit, o.rightEdge);
    else rightLimit = std::min(rightLimit, o.leftEdge);
  };
  for (int i = 0; i < count; ++i) {
    const Traffic& o = others[i];
    if (o.sector->route != mine->route) continue;
    const float h = Ahead(o, driver), u = o.trackSpeed - me.trackSpeed;
    if (h > 0.0f && h < 18.0f) {
      ahead = true;
      if (h < 15.0f && u < 0.0f) slowerAhead = true;
    }
    if (h > -15.0f && h < -3.0f && u > -1.0f) behind = true;
    if (h > 3.0f && h < 60.0f && u - 1.0f < 0.0f) {
      const float t = (h - 3.0f) / (1.0f - u);
      if (t < 2.0f) {
        // Where both will be across the track when the gap has closed.
        const float mineMove = me.lateralSpeed / std::max(mine->width, 0.01f) * t;
        const float theirMove = o.lateralSpeed / std::max(o.sector->width, 0.01f) * t;
        if (o.leftEdge + theirMove < me.rightEdge + mineMove && me.leftEdge + mineMove < o.rightEdge + theirMove) {
          limitBy(o);
          smallest = std::min(smallest, t);
        }
      }
    }
    const float g = h - front + o.rear;
    if (g < -0.1f && h > -2.0f) limitBy(o);
    // A ghost is driven through; any other car in the driver's path is not.
    if (h > 0.0f && g >= -0.1f && g < pathGap && !o.player->ghostActive && o.leftEdge < me.rightEdge &&
        me.leftEdge < o.rightEdge) {
      pathGap = g;
      pathClosing = -u;
      pathCar = o;
    }
    if (h > -1.0f && h < 0.0f &&
        std::fabs(o.lateral * o.sector->width - me.lateral * mine->width) < 6.0f) {
      const float difference = std::fabs(o.lateral - me.lateral);
      if (difference > bestSide) {
        bestSide = difference;
        sideCar = o.lateral < me.lateral ? -1 : 1;
        sideCarLane = o.lateral;
      }
    }
    if (me.leftEdge - o.rightEdge > 0.07f || o.leftEdge - me.rightEdge > 0.07f) continue;
    if (g >= -0.3f && g < 1.0f) nearestAheadFactor = std::max(nearestAheadFactor, g < 0.0f ? 1.0f : 1.0f - g);
    if (u > 0.0f && g > 0.2f) continue;
    const float r = front - o.rear;
    if (!(h > -3.5f && h < r + 1.0f)) continue;
    if (h > 0.0f) {
      const float reach = o.localHuman ? 0.0f : front;
      if (h <= reach && o.sector->turnDirection != 0 && !Inside(o.sector->turnDirection, o, driver)) continue;
    } else {
      if (mine->turnDirection == 0 || h <= -o.front || !Inside(mine->turnDirection, o, driver)) continue;
    }
    if (me.travel.Dot(o.travel) < 0.0f) continue;
    const float k = std::min(1.0f - std::fabs(h) / r, 1.0f);
    const float lateralDifference = o.lateralSpeed - me.lateralSpeed;
    if (o.lateral < me.lateral) {
      leftPush = std::max(leftPush, k);
      if (leftPass.Cross(o.travel).y > 0.0f && lateralDifference > -1.0f) {
        leftPass = o.travel;
        leftBlocked = true;
      }
    } else {
      rightPush = std::max(rightPush, k);
      if (rightPass.Cross(o.travel).y < 0.0f && lateralDifference < 0.5f) {
        rightPass = o.travel;
        rightBlocked = true;
      }
    }
  }
  // A car standing in the driver's path (left on the grid, or stopped after
  // a crash) is steered round from afar, long before the driver would
  // otherwise close on it within its closing time: by then it is too near
  // to get round without stopping. Once seen standing, it stays so while it
  // stands, however slowly the driver creeps up to it.
  const bool stands = pathGap < kStandingCarReach && std::fabs(pathCar.trackSpeed) < kStandingSpeed;
  pathStanding = stands && (pathClosing > kStandingSpeed || (pathStanding && pathCar.player == standingCar));
  standingCar = pathStanding ? pathCar.player : nullptr;
  if (pathStanding) limitBy(pathCar);
  if (slowerAhead) overtakeUrge = std::min(overtakeUrge + 0.01f, 1.0f);
  else overtakeUrge = std::max(overtakeUrge - (ahead ? 0.0025f : 0.01f), 0.0f);
  if (behind) blockUrge = std::min(blockUrge + 0.04f, 1.0f);
  else blockUrge = std::max(blockUrge - 0.005f, 0.0f);
  if (smallest < 2.0f) {
    lookAheadLimit = me.trackSpeed * smallest;
    closingFactor = 1.0f - 0.5f * smallest;
  }
}

void AiAvoidanceLanes::MarkLanes(const AiPlayer& driver, float centre) {
  const float half = (driver.rightCornerFraction - driver.leftCornerFraction) * 0.5f;
  // A car's corners out of all reason (or NaN) mark no lane.
  const int first = ClampToInt(std::floor(32.0f * (centre - half)), 0, kLanes);
  const int last = ClampToInt(std::floor(32.0f * (centre + half)), -1, kLanes - 1);
  for (int k = first; k <= last; ++k) score[k] = std::min(score[k] + 0.25f, 1.0f);
}

bool AiAvoidanceLanes::LaneIsFree(int first, int last, float distance) const {
  for (int k = std::max(first, 0); k <= std::min(last, kLanes - 1); ++k)
    if ((distanceAhead[k] < distance && score[k] < 0.0f) || timeToClose[k] < 1.0f) return false;
  return true;
}

float AiAvoidanceLanes::LaneWindowSum(int halfWidth, int centre) const {
  float sum = 0.0f;
  for (int k = std::max(centre - halfWidth, 0); k <= std::min(centre + halfWidth, kLanes - 1); ++k) sum += score[k];
  return sum;
}

float AiAvoidanceLanes::ChooseLane(AiPlayer& driver, float l, float h, float o, float d, float w) {
  if (blocking) MarkLanes(driver, d);
  // The window between the cars alongside or closed on. The limits are
  // their edges: the driver's centre keeps its own half width and a margin
  // off them, so that it passes clear instead of clipping the car. Only
  // when that leaves no room between them does the window open to where
  // the driver is.
  const float half = 0.5f * std::max(driver.rightCornerFraction - driver.leftCornerFraction, 0.0f);
  const AiSector* here = driver.CurrentSector();
  const float clear = half + kPassMargin / std::max(here ? here->width : w, 0.01f);
  const float leftClear = leftLimit > 0.0f ? leftLimit + clear : leftLimit;
  const float rightClear = rightLimit < 1.0f ? rightLimit - clear : rightLimit;
  float a = leftBlocked ? o : leftClear, b = rightBlocked ? o : rightClear;
  passRoom = a <= b && !leftBlocked && !rightBlocked;
  if (a > b) {
    a = leftBlocked ? o : std::min(leftLimit, o);
    b = rightBlocked ? o : std::max(rightLimit, o);
  }
  if (a > h) {
    lower = upper = h;
  } else if (b < l) {
    lower = upper = l;
  } else {
    lower = std::max(l, a);
    upper = std::min(h, b);
  }
  line = d;
  own = o;
  d = std::clamp(d, lower, upper);
  const float r = (driver.car ? driver.car->collisionFull.halfExtents.x : 0.9f) / std::max(w, 0.01f);
  if (!blocking && LaneIsFree(std::max(Round(32.0f * (d - r - 1.0f)), 0), std::min(Round(32.0f * (d + r + 1.0f)), 31), 15.0f))
    return chosen = d;

  const int t = std::max(Round(r + 1.0f), 1);
  const int L = Round(32.0f * lower), U = Round(32.0f * upper);
  const int P = std::clamp(Round(32.0f * d), L, U), O = std::clamp(Round(32.0f * o), L, U);
  const AiSector* s = driver.CurrentSector();
  const int T = s ? s->nextTurn : 0;
  float best = -1000.0f;
  int bestPenalty = 33, bestLane = L;
  auto consider = [&](int k) {
    const float sum = LaneWindowSum(t, k);
    const int penalty = std::abs(k - O) / 2 + std::abs(k - P) / 2;
    if (sum > best || (sum == best && penalty < bestPenalty)) {
      best = sum;
      bestPenalty = penalty;
      bestLane = k;
    }
  };
  // Towards the turn first, then away from it.
  if (T != 0) {
    for (int step : {T, -T}) {
      const int stop = step > 0 ? U : L - 1;
      for (int k = P; k != stop && k >= L - 1 && k <= U; k += step) consider(k);
    }
  }
  return chosen = (float(bestLane) + 0.5f) * 0.03125f;
}

}  // namespace vv
