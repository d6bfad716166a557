#pragma once

// The computer driver's picture of the traffic around it, rebuilt every
// physics sub-step: the width of the track cut into 32 lanes, each scored
// from the cars ahead and behind, and a scan of the neighbours that gives
// the lateral limits, the pushes and pass directions the steering follows,
// and the urges to overtake or block. ChooseLane picks the lane to move to.

#include <cstdint>

#include "core/Vector3.h"

namespace vv {

class AiPlayer;
class PhysicsWorld;
class Player;

class AiAvoidanceLanes {
 public:
  static constexpr int kLanes = 32;
  static constexpr float kNoCarAhead = 30.0f;
  static constexpr float kNoClosing = 2.0f;
  // The gap (m) a driver leaves beside a car it passes.
  static constexpr float kPassMargin = 1.0f;
  // A car in the path slower than this (m/s) that the driver closes on at
  // more than this stands; nearer than the reach (m) it is steered round.
  static constexpr float kStandingSpeed = 1.0f;
  static constexpr float kStandingCarReach = 30.0f;

  // What the lanes read of a participant (defined where they read it).
  struct Traffic;

  // Every sub-step: the lanes' scores, then the scan of the neighbours,
  // both from one look at every other participant. With the world, the
  // drivers of one of its steps share that look (the participants stand
  // still while the drivers read them): the first to read takes it for all.
  void Update(AiPlayer& driver);
  void Update(AiPlayer& driver, const PhysicsWorld& world);
  // At construction and every reset to the track.
  void ResetSteeringState();
  void ClearLanes();

  // The lateral fraction to move to, within [lower, upper] and the limits
  // of the cars alongside: the line itself when its lanes are free, else
  // the best-scored lane towards the next turn.
  float ChooseLane(AiPlayer& driver, float lower, float upper, float own, float line, float smallestWidth);
  bool LaneIsFree(int first, int last, float distance) const;
  // The shortest time to reach a car ahead in the lanes the driver's own
  // width covers; kNoClosing when it closes on none within 2 s.
  float OwnLanesTimeToClose(const AiPlayer& driver) const;
  float LaneWindowSum(int halfWidth, int centre) const;
  // While blocking: the lanes the driver's width covers round the line
  // score higher.
  void MarkLanes(const AiPlayer& driver, float line);

  float distanceAhead[kLanes] = {};
  float speedFactor[kLanes] = {};
  float nearness[kLanes] = {};
  float timeToClose[kLanes] = {};
  float rearFactor[kLanes] = {};
  float rearNearness[kLanes] = {};
  float score[kLanes] = {};
  float line = 0.5f, chosen = 0.5f, own = 0.5f;
  float lower = 0.0f, upper = 1.0f;
  bool blocking = false;
  float leftLimit = 0.0f, rightLimit = 1.0f;
  bool leftBlocked = false, rightBlocked = false;
  float leftPush = 0.0f, rightPush = 0.0f;
  Vector3 leftPass, rightPass;  // directions to steer along while passing
  float lookAheadLimit = 100.0f;
  float closingFactor = 0.0f;
  float overtakeUrge = 0.0f, blockUrge = 0.0f;
  float nearestAheadFactor = 0.0f;
  // The nearest solid car ahead whose body overlaps the driver's across the
  // track: the gap from the driver's front to its rear, and how fast the
  // driver closes on it (kNoCarAhead and 0 when there is none).
  float pathGap = kNoCarAhead, pathClosing = 0.0f;
  // That car stands, near enough to be steered round now.
  bool pathStanding = false;
  const Player* standingCar = nullptr;
  // The last window chosen in had room between the cars alongside or
  // closed on, and no car alongside was being passed.
  bool passRoom = true;
  int32_t sideCar = 0;  // -1 alongside on the left, +1 on the right
  float sideCarLane = 0.0f;

 private:
  void UpdateOccupancy(AiPlayer& driver, const Traffic* others, int count);
  // `me` is the driver as the look saw it (null: not seen), or the driver
  // itself when `look` (no look was shared).
  void ScanNeighbours(AiPlayer& driver, const Traffic* others, int count, const Traffic* me, bool look);
};

}  // namespace vv
