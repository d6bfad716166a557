#pragma once

// Where the computer driver wants its car to be: which lane of the track to
// hold, how boldly to corner and brake, when to overtake, block, bump or
// fire nitro, and in a derby which car to attack or ram and where to escape
// to. Each step gives a target point for the steering and two weights for
// the speed control. Draws come from the program's generator.

#include <cstdint>

#include "core/Vector3.h"

namespace vv {

class AiPlayer;
class Player;
struct AiSector;

class AiBehaviour {
 public:
  enum Mode : int32_t {
    kNone = 0, kStart = 1, kFollow = 2, kOvertake = 3, kBlock = 4, kBump = 5,
    kDerbyAttack = 6, kDerbyRam = 7, kDerbyExit = 8, kNoTarget = 9,
  };

  void Init(AiPlayer& owner);
  // Resets the mode's clock and prepares the mode (the caller stores it).
  void EnterMode(int32_t newMode);
  // Enters the mode and stores it, unless already in it.
  void Switch(int32_t newMode);
  void Step(int32_t ms);

  // The look-ahead distance for the driver's speed and mode.
  float LookAheadDistance() const;
  // The view along the track from the car like a funnel: the sector where a
  // view of `distance` ends (or where the racing line leaves the funnel),
  // the narrowest width passed and the fraction into the sector.
  AiSector* LookAhead(float distance, float& smallestWidth, float& fraction) const;

  // Race steps.
  void EnterStart();
  void StepStart();
  void StepRace();
  void FollowTarget();
  void ChooseMode();
  void EnterBump();
  void DecideNitro();

  // Derby steps.
  void EnterDerbyAttack();
  void StepDerbyAttack();
  void StepDerbyRam();
  void StepExit();
  void SetExitPoint();
  void AimAtTarget();
  void SteerAroundCars();
  Player* FindRamTarget();
  Player* ChooseDerbyTarget(float radius);
  Player* RandomTarget();

  bool aimed = false;
  AiPlayer* owner = nullptr;
  int32_t mode = kNone;
  int32_t timeInMode = 0;
  int32_t modeDuration = 0;
  int32_t bumpCooldown = 0;
  int32_t startTurn = 0;
  float corneringWeight = 0.5f, brakingWeight = 0.5f;
  float corneringDrift = 0.0f, brakingDrift = 0.0f;
  float corneringTarget = 0.5f, brakingTarget = 0.5f;
  bool fixedLane = false;
  float laneTarget = 0.5f, lane = 0.5f;
  Player* targetCar = nullptr;
  Vector3 targetPoint;
  Vector3 aimPoint;
  bool nitroFired = false;
  float nitroCooldown = 0.0f;
};

}  // namespace vv
