// The flight judging of a stunt attempt: after every physics step of the
// participant's car the driver's third rag-doll body (the reference point)
// is followed from its previous position, scored against the arena's
// targets of the kind, and the attempt ends when the flight is decided,
// has come to rest or has fallen out of the world.

#include <algorithm>
#include <cmath>

#include "car/Car.h"
#include "car/Participant.h"
#include "car/TrackServices.h"
#include "core/Geometry.h"
#include "game/GameCameras.h"
#include "game/GameSound.h"
#include "game/flow/RaceData.h"
#include "game/GameMessages.h"
#include "game/rules/ReplicatedStuntScores.h"
#include "game/rules/RulesParticipant.h"
#include "game/rules/StuntJudging.h"
#include "game/rules/StuntRules.h"
#include "game/rules/StuntText.h"
#include "physics/PhysicsWorld.h"
#include "world/DynamicObject.h"
#include "world/ObjectParticles.h"
#include "world/ParticleSystem.h"

namespace vv {

using stunt_text::Format;
using stunt_text::Phrase;

namespace {

constexpr int kReferenceBody = 2;
// A reference point below this height has fallen out of the world, which ends the attempt for
// every kind.
constexpr float kFallHeight = -20.0f;
constexpr float kRestDistance = 1.0f;
constexpr int32_t kRestMs = 2000, kBowlingRestMs = 4000;
constexpr int32_t kGoalkeeperFirst = 282, kGoalkeeperBodies = 12;

// The segment from `start` along the unit `dir` crosses the plane within
// `moved`: 0 < s <= moved.
bool Crosses(const StuntPlane& plane, const Vector3& start, const Vector3& dir, float moved, Vector3& hit) {
  // A plane the arena does not provide is never crossed, so its target cannot score.
  if (!plane.valid) return false;
  const float s = SegmentPlaneHit(dir, start, plane, hit);
  // The start is excluded and the end included, so a hit exactly on the border between two steps
  // counts once, in the earlier step. A step without movement crosses nothing.
  return s > 0.0f && s <= moved;
}

bool CrossesDisk(const StuntDisk& disk, const Vector3& start, const Vector3& dir, float moved, Vector3& hit,
                 float& distance) {
  if (!disk.valid) return false;
  StuntPlane plane;
  plane.normal = disk.normal;
  plane.distance = disk.distance;
  plane.valid = true;
  // The plane is tested first, then how far the hit lies from the centre; distance is written only
  // once the plane has been crossed.
  if (!Crosses(plane, start, dir, moved, hit)) return false;
  distance = (hit - disk.centre).Length();
  return distance <= disk.radius;
}

float HorizontalDistance(const Vector3& a, const Vector3& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

// The fraction along the edge a-b of the point's closest point on it.
float EdgeFraction(const Vector3& p, const Vector3& a, const Vector3& b) {
  const float length = (b - a).Length();
  // An edge without length would divide by zero below.
  if (length <= 0.0f) return 0.0f;
  Vector3 closest;
  ClosestPointOnSegment(closest, p, Segment{a, b - a});
  return (closest - a).Length() / length;
}

}  // namespace

void StuntPlayerRecord::ArmGoalCamera(const Vector3& goal, int32_t soccerSpot) const {
  RulesParticipant* owner = GetParticipant();
  Car* car = owner ? owner->GetCar() : nullptr;
  if (GameCameras* cameras = GameCameras::Instance(); cameras && car)
    cameras->ArmGoalCamera(&car->driver, goal, soccerSpot);
}

void StuntPlayerRecord::OnCarStep(Participant& participant, TrackServices& track, int32_t t, int32_t stepMs) {
  StuntRules& rules = stunt_;
  // While the props wait for their reset, neither the moving targets nor the judging advance.
  if (rules.PropsNeedReset) return;
  const int32_t kind = rules.Kind();
  // The moving targets are stepped before the replay and remote checks below, so they also move in
  // a replay and while a remote attempt is watched.
  if (kind == STUNT_TOLLWICK) MoveCardSlots(*this, stepMs);
  if (kind == STUNT_FIELDGOAL) rules.MovePuppets(t);
  if (kind == STUNT_SOCCER) rules.MoveGoalkeeper(t, stepMs);
  if (rules.ReplayPlayback()) return;
  if (rules.Online() && rules.Environment().race) {
    // Once the online race has either of these results, no further step is judged.
    const int32_t result = rules.Race().postRace.Result;
    if (result == 1 || result == 2) return;
  }
  (void)track;
  // Online, an attempt judged on its own machine: the replicated results
  // decide it, whatever the flight does here.
  if (IsReplicatedAttempt(*this)) {
    // JudgeRemoteAttempt fills in the results before it reports the end, so EndAttempt runs on the
    // copied values; a round already finished is not ended twice.
    if (JudgeRemoteAttempt(*this, t) && !Current().RoundFinished) EndAttempt(t);
    return;
  }
  Car* car = participant.car;
  // The reference body has index 2, so the driver needs at least three segments and must be in the
  // world before it is read.
  if (!car || !car->driver.InWorld() || car->driver.SegmentCount() <= kReferenceBody) return;
  const RigidBody& reference = car->driver.Segment(kReferenceBody);
  JudgeFlight(reference.Position(), reference.linearVelocity.y, t, stepMs);
}

// Judges one step of the flight. JudgeSegment scores the way from the previous position, then the
// rest and fall checks may end the attempt as well. EndAttempt is called in one place at the
// bottom, after the scores of this step are written.
void StuntPlayerRecord::JudgeFlight(const Vector3& pos, float verticalSpeed, int32_t t, int32_t stepMs) {
  StuntRules& rules = stunt_;
  const int32_t kind = rules.Kind();
  StuntRound& round = Current();
  if (round.RoundFinished) return;
  // The first step of a flight only sets where it comes from.
  if (previousPosition == Vector3()) {
    // The zero vector means that no position is known yet, so this step has no segment to score.
    previousPosition = pos;
    return;
  }
  bool over = JudgeSegment(previousPosition, pos, verticalSpeed, stepMs);

  // Distance is measured from the last anchor and not from the previous step, so slow sliding
  // still counts as movement: at 0.3 a step the fourth step reaches 1.2, moves the anchor and
  // restarts the clock.
  if ((pos - lastMovingPosition).Length() <= kRestDistance) {
    int32_t limit = kRestMs;
    const RulesParticipant* owner = GetParticipant();
    const int32_t ball = rules.Turn;
    // In bowling the wait is doubled to 4000 ms while the flight is marked over but the current
    // ball is not yet marked thrown.
    if (kind == STUNT_BOWLING && owner && owner->FlightOver() && ball >= 1 && ball <= 3 &&
        !round.ballThrown[ball - 1])
      limit = kBowlingRestMs;
    if (t - lastMovingTime > limit) {
      over = true;
      // Resting short of the bar is no jump.
      if (kind == STUNT_HIGHJUMP && !round.RoundFinished) round.FloatScore = 0.0f;
    }
  } else {
    lastMovingPosition = pos;
    lastMovingTime = t;
  }
  if (pos.y < kFallHeight) over = true;
  // Must come after JudgeSegment, since JudgeFieldGoal reads this member as the start of the
  // segment.
  previousPosition = pos;
  if (over && !round.RoundFinished) EndAttempt(t);
}

// Returns true when the kind itself decides the end, such as crossing the bar or a dart's hit.
// Kinds that return false keep a running score in the round and leave the end to the rest and fall
// checks in JudgeFlight.
bool StuntPlayerRecord::JudgeSegment(const Vector3& prev, const Vector3& pos, float verticalSpeed, int32_t stepMs) {
  StuntRules& rules = stunt_;
  const StuntTargets& targets = rules.Targets();
  const StuntSettings& settings = rules.Settings();
  StuntRound& round = Current();
  const float moved = (pos - prev).Length();
  // Without movement the direction stays the zero vector, which avoids a division by zero.
  const Vector3 dir = moved > 0.0f ? (pos - prev) * (1.0f / moved) : pos - prev;
  Vector3 hit;
  switch (rules.Kind()) {
    case STUNT_CURLING:
    case STUNT_BULLSEYE:
      ScoreDiskTarget(pos, targets.curling, targets.curlingX, targets.curlingD, settings.CurlingMaxPoints, round);
      return false;
    case STUNT_HIGHJUMP:
      if (!targets.highJumpBar.valid) return false;
      // The present height is only provisional; the crossing below replaces it with the height at
      // the bar itself.
      round.FloatScore = pos.y - targets.highJumpBase;
      if (Crosses(targets.highJumpBar, prev, dir, moved, hit)) {
        round.FloatScore = hit.y - targets.highJumpBase;
        return true;
      }
      return false;
    case STUNT_STONESKIPPING: {
      const RulesParticipant* owner = GetParticipant();
      if (owner && owner->Sinking()) return true;
      if (!targets.pool.valid) return false;
      const float d = targets.pool.SignedDistance(pos);
      // Behind the plane nothing is written, so the last positive distance stands. A distance of
      // 12.6 with a skip bonus of 5 scores 13 + 5 = 18.
      if (d > 0.0f) {
        round.FloatScore = d;
        round.IntScore = int32_t(std::lround(d)) + round.skipBonus;
      }
      return false;
    }
    case STUNT_RINGOFFIRE:
      return JudgeRings(prev, pos, dir, moved, stepMs);
    case STUNT_DARTS:
      return TargetHit != 0;
    case STUNT_SKIJUMP:
      // Once TargetHit is set the distance is frozen. Until then it follows the driver and falls
      // to 0 outside the side planes.
      if (!TargetHit && targets.skiFront.valid && targets.skiRight.valid && targets.skiLeft.valid) {
        const float d = targets.skiFront.SignedDistance(pos);
        round.FloatScore = d > 0.0f && targets.skiRight.SignedDistance(pos) > 0.0f &&
                                   targets.skiLeft.SignedDistance(pos) > 0.0f
                               ? d
                               : 0.0f;
      }
      return false;
    case STUNT_FIELDGOAL:
      return JudgeFieldGoal(pos, dir, moved);
    case STUNT_BASKETBALL:
      JudgeBaskets(prev, dir, moved, verticalSpeed);
      return false;
    case STUNT_BASEBALL:
      JudgeBaseball(pos);
      return false;
    case STUNT_SOCCER:
      JudgeSoccer(prev, pos, dir, moved);
      return false;
    default:
      // Breakdown, the cards and bowling are judged by contacts and the
      // rules; only the rest and fall checks end their attempts.
      return false;
  }
}

// Scores the rings and the cooling bonus, and keeps the steam rising. It never ends the attempt,
// so further rings can still be passed.
bool StuntPlayerRecord::JudgeRings(const Vector3& prev, const Vector3& pos, const Vector3& dir, float moved,
                                   int32_t stepMs) {
  StuntRules& rules = stunt_;
  const StuntSettings& settings = rules.Settings();
  StuntRound& round = Current();
  (void)pos;
  // The loop does not stop at the first hit: a fast step may pass several rings, each paying once
  // a round.
  for (int k = 0; k < 10; ++k) {
    Vector3 hit;
    float d = 0.0f;
    if (round.ringPassed[k] || !CrossesDisk(rules.Targets().rings[k], prev, dir, moved, hit, d)) continue;
    // Set before the text is built, because CountRingsPassed is given this record and should find
    // the ring marked.
    round.ringPassed[k] = 1;
    const int32_t points = RingPoints(d, rules.Targets().rings[k].radius, settings);
    Text(Format(u"+%d %s\n%d %s", points, Phrase(533).c_str(), CountRingsPassed(rules.Round, *this),
                Phrase(2005).c_str()));
    round.IntScore += points;
    rules.Post(k == 0 ? msg::kCrowdStrong : msg::kCrowdGood, 0, Message::kCurrentPlayer);
    rules.Post(msg::kRingPassed, 0, Message::kCurrentPlayer);
  }
  // Through the water below a ring: the cooling bonus, once a round.
  if (!round.steamBonus && prev.y < -0.5f) {
    // The flag is set at once, so staying under water does not pay the bonus again.
    round.steamBonus = 1;
    rules.Post(msg::kSteam, 0, Message::kCurrentPlayer);
    Text(Format(u"+%d %s\n%s", settings.RingOfFireCooldownBonus, Phrase(533).c_str(), Phrase(2006).c_str()));
    round.IntScore += settings.RingOfFireCooldownBonus;
    // The steam rises where he went in for as long as its hiss lasts.
    steamTimeLeft = gameSound ? std::max(0, gameSound->StuntSoundLengthMs(msg::kSteam)) : 0;
    steamPosition = prev;
  }
  // Counts down by the step length and emits vapor in each step: 1000 ms at 10 ms a step gives 100
  // emissions, starting in the step of entry. Without sound the time is 0 and no vapor rises.
  if (steamTimeLeft >= 1) {
    steamTimeLeft = std::max(0, steamTimeLeft - stepMs);
    if (ParticleSystem* particles = ParticleSystem::Instance()) EmitVapor(*particles, steamPosition);
  }
  return false;
}

bool StuntPlayerRecord::JudgeFieldGoal(const Vector3& pos, const Vector3& dir, float moved) {
  StuntRules& rules = stunt_;
  const StuntTargets& targets = rules.Targets();
  StuntRound& round = Current();
  Vector3 launch{round.launchPosition[0], round.launchPosition[1], round.launchPosition[2]};
  // The zero vector marks a launch not yet recorded. The first judged segment only stores its end
  // position, which later measures the length of the kick.
  if (launch == Vector3()) {
    round.launchPosition[0] = pos.x;
    round.launchPosition[1] = pos.y;
    round.launchPosition[2] = pos.z;
    return false;
  }
  Vector3 hit;
  if (!Crosses(targets.goalLine, previousPosition, dir, moved, hit)) return false;
  // Posts and crossbar are tested at the step's end position, not at the point where the line was
  // crossed.
  const bool good = targets.leftPost.valid && targets.rightPost.valid && targets.leftPost.SignedDistance(pos) > 0.0f &&
                    targets.rightPost.SignedDistance(pos) > 0.0f && pos.y > targets.crossbar;
  if (good) {
    // A kick from the wrong side of the line is good but scores nothing.
    const float f = targets.goalLine.SignedDistance(launch);
    if (f > 0.0f) {
      round.FloatScore = f;
      round.IntScore = FieldGoalTime(rules.raceTime);
    }
    rules.Post(msg::kCrowdGood, 0, Message::kCurrentPlayer);
    Text(Format(u"%s", Phrase(2007).c_str()));
  } else {
    rules.Post(msg::kCrowdPoor, 0, Message::kCurrentPlayer);
    Text(Phrase(2008));
  }
  // The crossing decides the attempt whether the kick was good or not.
  return true;
}

void StuntPlayerRecord::JudgeBaskets(const Vector3& prev, const Vector3& dir, float moved, float verticalSpeed) {
  StuntRules& rules = stunt_;
  const StuntSettings& settings = rules.Settings();
  StuntRound& round = Current();
  // One basket counts per round.
  if (round.basket != 0) return;
  for (int32_t k = 1; k <= 18; ++k) {
    Vector3 hit;
    float d = 0.0f;
    if (!CrossesDisk(rules.Targets().baskets[k - 1], prev, dir, moved, hit, d)) continue;
    // basketScored belongs to the record and not to the round, so a basket used in an earlier
    // round pays nothing. round.basket stays 0 here, so another basket may still count later in
    // the flight.
    if (basketScored[k - 1]) {
      rules.Post(msg::kCrowdPoor, 0, Message::kCurrentPlayer);
      Text(Phrase(2009));
      return;
    }
    round.basket = k;
    basketScored[k - 1] = 1;
    int32_t points = BasketPoints(k);
    const float vertical = std::fabs(verticalSpeed);
    bool dunk = false;
    // Tested from the last speed down, and the first one exceeded wins, so only one bonus is paid.
    // Index 2 posts message 4024, index 0 posts 4022.
    for (int i = 2; i >= 0 && !dunk; --i) {
      if (vertical <= settings.BasketballDunkVel[i]) continue;
      const int32_t bonus = settings.BasketballDunkPts[i];
      Text(Format(u"%d+%d %s\n%s", points, bonus, Phrase(533).c_str(), Phrase(2010 + i).c_str()));
      rules.Post(msg::kBasket + 1 + i, 0, Message::kCurrentPlayer);
      points += bonus;
      dunk = true;
    }
    if (!dunk) {
      Text(Format(u"%d %s\n", points, Phrase(533).c_str()));
      rules.Post(msg::kBasket, 0, Message::kCurrentPlayer);
    }
    round.IntScore += points;
    // The crowd reacts to the total with the dunk bonus: 6 points and a bonus of 3 make 9, which
    // is strong.
    rules.Post(points <= 0   ? msg::kCrowdPoor
               : points >= 8 ? msg::kCrowdStrong
                             : msg::kCrowdGood,
               0, Message::kCurrentPlayer);
    rules.GoalCameraPending = 1;
    ArmGoalCamera(rules.Targets().baskets[k - 1].centre, 0);
    return;
  }
}

void StuntPlayerRecord::JudgeBaseball(const Vector3& pos) {
  StuntRules& rules = stunt_;
  const StuntTargets& targets = rules.Targets();
  StuntRound& round = Current();
  // Measured over the ground from home and beyond the infield; outside the field the distance is
  // 0.
  float d = InBaseballField(pos, targets)
                ? HorizontalDistance(pos, Vector3{targets.homeX, 0.0f, targets.homeZ}) - targets.infieldRadius
                : 0.0f;
  if (!TargetHit) return;
  // Inside the infield the difference is negative and counts as 0.
  d = std::max(d, 0.0f);
  round.FloatScore = d;
  // Worked out afresh in each step instead of added up, so a bonus counts once. With 80.4 and a
  // bat bonus of 10 it is 90; after a home run the next step gives 140 at the same distance.
  round.IntScore = int32_t(std::lround(d)) + round.batBonus + round.homeRunBonus;
  if (round.homeRunBonus == 0 && d > 50.0f && HorizontalDistance(pos, targets.homeRunCentre) > targets.homeRunRim &&
      pos.y > targets.homeRunHeight) {
    round.homeRunBonus = 50;
    Text(Format(u"+%d %s\n%s", 50, Phrase(533).c_str(), Phrase(2014).c_str()));
    rules.Post(msg::kCrowdHomeRun, 0, Message::kCurrentPlayer);
  }
}

void StuntPlayerRecord::JudgeSoccer(const Vector3& prev, const Vector3& pos, const Vector3& dir, float moved) {
  StuntRules& rules = stunt_;
  const StuntTargets& targets = rules.Targets();
  const StuntSettings& settings = rules.Settings();
  StuntRound& round = Current();
  // A goal leaves points in the round, which stops the judging of later steps.
  if (round.IntScore != 0) return;
  // The goalkeeper moves towards where the flight meets his line.
  float s = -1.0f, u = 0.0f;
  // Works in the ground plane: x and z are passed as the two coordinates and the height is
  // ignored.
  IntersectSegments2D({pos.x, pos.z, 0.0f}, {targets.goalkeeperLeft.x, targets.goalkeeperLeft.z, 0.0f},
                      {targets.goalkeeperRight.x, targets.goalkeeperRight.z, 0.0f}, {dir.x, dir.z, 0.0f}, s, u);
  // The goalkeeper reacts only while the meeting point lies ahead and nearer than his reaction
  // distance; the clamp keeps his target between the two ends of his line.
  if (s >= 0.0f && s < settings.GoalieReactDistance) {
    rules.goalkeeperTarget = std::clamp(u, 0.0f, 1.0f);
    TargetHit = 1;
  }
  Vector3 hit;
  if (!Crosses(targets.soccerGoal, prev, dir, moved, hit)) return;
  const bool goal = targets.soccerLeftPost.valid && targets.soccerRightPost.valid &&
                    targets.soccerLeftPost.SignedDistance(pos) > 0.0f &&
                    targets.soccerRightPost.SignedDistance(pos) > 0.0f && pos.y < targets.soccerCrossbar;
  // Whether goal or miss, the goalkeeper's target returns to the middle of his line.
  rules.goalkeeperTarget = 0.5f;
  if (!goal) {
    rules.Post(msg::kCrowdPoor, 0, Message::kCurrentPlayer);
    Text(Phrase(2016));
    return;
  }
  int32_t corner = 1;
  float nearest = 999.0f;
  for (int32_t c = 1; c <= 4; ++c) {
    const float d = (hit - targets.soccerCorners[c - 1]).Length();
    if (d < nearest) {
      nearest = d;
      corner = c;
    }
  }
  // The corner's flag must be read before the next line sets it, or each goal would count as a
  // repeat. Like basketScored, the flags are kept on the record across rounds.
  const int32_t points = SoccerGoalPoints(corner, nearest, cornerScored[corner - 1] != 0, settings);
  cornerScored[corner - 1] = 1;
  round.IntScore = points;
  // Stores the hit as two fractions, measured from the first corner along its edges to the second
  // and the third.
  round.goalPosition[0] = EdgeFraction(hit, targets.soccerCorners[0], targets.soccerCorners[1]);
  round.goalPosition[1] = EdgeFraction(hit, targets.soccerCorners[0], targets.soccerCorners[2]);
  rules.Post(msg::kCrowdStrong, 0, Message::kCurrentPlayer);
  Text(Format(u"%d %s\n%s", points, Phrase(533).c_str(), Phrase(2015).c_str()));
  rules.GoalCameraPending = 1;
  ArmGoalCamera(hit, corner - 1);
  // The beaten goalkeeper doll falls.
  if (PhysicsWorld* world = currentTrackServices ? currentTrackServices->GetPhysicsWorld() : nullptr)
    for (int32_t i = 0; i < kGoalkeeperBodies; ++i)
      if (DynamicObject* part = rules.Prop(kGoalkeeperFirst + i)) world->EnableBody(part->body);
}

}  // namespace vv
