#pragma once

// The computer driver: a race participant that drives its own car. Each
// physics sub-step it follows its driving state (start, race, airborne, off
// the route, recovery, derby, parked), asks its behaviour where to go,
// steers there with a PID controller, keeps to the speed the sectors ahead
// allow, and hands the smoothed controls to its car. Its character comes
// from three profile blocks of "Velvane2.Profiles": its own, and the ones
// the race's catch-up switches to far behind (7) or far ahead (8).

#include <cstdint>

#include "ai/driver/AiAvoidanceLanes.h"
#include "ai/driver/AiBehaviour.h"
#include "ai/driver/AiProfile.h"
#include "ai/driver/AiRace.h"
#include "core/Matrix4.h"
#include "core/Vector3.h"
#include "game/race/CatchUpDriver.h"
#include "game/race/Player.h"

namespace vv {

struct AiSector;
class AiTrackData;

class AiPlayer : public Player, public CatchUpDriver {
 public:
  enum State : int32_t {
    kStarting = 0, kIdle = 1, kRacing = 2, kAirborne = 3, kOffRoute = 4, kRecovery = 5, kDerby = 6, kParked = 7,
  };
  static constexpr int32_t kGhostMs = 5000;
  static constexpr float kResetStartSpeed = 20.0f;

  // What the race session tells every computer driver.
  static inline AiRace aiRace;

  AiPlayer(int32_t playerNumber, int32_t profileNumber, int32_t carClass);

  // The participant's operations.
  void ComputeControls(float stepSeconds) override;
  void Update(int32_t raceTime, int32_t frameMs) override;
  void UpdateState(PhysicsWorld& world, bool parity) override;
  void UpdateLanes(PhysicsWorld& world, bool parity) override;
  void StepDriving(PhysicsWorld& world, bool parity) override;
  void StepControls(PhysicsWorld& world, bool parity) override;
  void UpdateAfterStep() override;
  void ResetToTrack(int32_t force) override { PlaceOnTrack(force); }
  void ResetAiState(int32_t) override;
  void SetDerbyFlag(bool on) override { derby = on; }
  void HandleMessage(const Message& message) override;

  // The race's catch-up.
  float AheadFactor(int mode) const override;
  float BehindFactor(int mode) const override;
  float RangeScale() const override { return Profile().handicapMul; }
  float CatchUpScale() const override { return Profile().catchUpMul; }
  float OwnThrottleMax() const override { return Profile().throttleLimit; }
  float BaseTurbo() const override { return Profile().defaultTurbo; }
  int32_t DrivingState() const override { return state; }
  void SetThrottleLimit(float limit) override { throttleCap = limit; }
  void SetTurbo(float value) override { turbo = value; }
  void SetSpeedLimit(float limit) override { speedLimit = limit; }
  void SetProfileBlock(int32_t block) override { profileBlock = block >= 0 && block < 3 ? block : 0; }

  // Puts the car back on the track (see AiReset.cpp): 1 when placed, 0 when
  // nothing happened.
  int32_t PlaceOnTrack(int32_t force);
  // An upright orientation facing along the horizontal unit direction.
  static Matrix4 FacingAlong(const Vector3& dir);

  // The driving step of `ms`.
  void Drive(int32_t ms);
  void LeaveState(int32_t newState);
  void StartDriving();
  void EndOffRoute();
  void BeginRecovery();
  void FilterControls();
  // Whether the car has stayed within 1 unit of one spot for more than
  // `limitMs`.
  bool IsStuck(int32_t limitMs);
  void ResetDrivingState();
  void LoadProfiles();

  // Steering and speed (AiSteering.cpp).
  void SteerToTarget(int32_t dtMs);
  void CorrectSlide();
  void ControlSpeed();
  void CheckBorders();
  void CheckWall();
  void ChooseJunction();

  // The profile block in use.
  const AiProfile& Profile() const { return profiles[profileBlock]; }
  AiSector* CurrentSector() const { return static_cast<AiSector*>(const_cast<void*>(sectors[0])); }
  AiSector* PreviousSector() const { return static_cast<AiSector*>(const_cast<void*>(sectors[1])); }
  AiSector* LastSector() const { return static_cast<AiSector*>(const_cast<void*>(sectors[2])); }
  void SetSectors(AiSector* current, AiSector* previous, AiSector* last) {
    sectors[0] = current;
    sectors[1] = previous;
    sectors[2] = last;
  }
  bool AnyWheelDown() const;
  float Speed() const;
  Vector3 Position() const;

  // The control block, cleared as one.
  struct Controls {
    bool reverse = false;
    float steer = 0.0f, steerCorrection = 0.0f, throttle = 0.0f, brake = 0.0f;
    float filteredSteer = 0.0f, filteredThrottle = 0.0f, filteredBrake = 0.0f;
    float steerHistory[8] = {};
    int32_t historyIndex = 0;
  } controlBlock;

  AiSector* offRouteTarget = nullptr;
  Vector3 targetPoint;
  Vector3 stuckAnchor;
  int32_t stuckMs = 0;
  int32_t recoveryPhase = 0;
  float recoveryLane = 0.5f;
  AiSector* recoverySector = nullptr;
  AiProfile profiles[3];
  int32_t profileBlock = 0;  // set every frame by the race's catch-up
  int32_t profileNumber = 1;
  int32_t carClass = 0;
  int32_t stepWord = 0;      // bit 0 passing on the left, bit 1 on the right
  bool derby = false;
  float throttleCap = 1.0f;  // set every frame by the race's catch-up
  int32_t state = kParked;
  int32_t timeInState = 0;
  int32_t countdown = 0;     // ms of the throttle held at 0.55 after leaving the route
  AiBehaviour behaviour;
  AiAvoidanceLanes lanes;
  AiSector* junctionCheckSector = nullptr;
  int32_t damageLevel = 0;
  float damageTimer = 0.0f;
  float errorHistory[16] = {};
  int32_t errorIndex = 0;
  AiSector* junctionSector = nullptr;
  bool takeJunction = false;
  int32_t startDelayMs = 0;
  int32_t characterType = 0;
  // One-shot requests, taken by the next ComputeControls.
  bool handbrakeRequest = false, nitroRequest = false;
  int32_t racePosition = 1;  // 1-based, from the rules' ranking
  // The catch-up's turbo input and speed limit (m/s, 0 none); the car takes
  // neither yet.
  float turbo = 0.0f, speedLimit = 0.0f;
  bool retired = false;
  int32_t raceTime = 0;

 private:
  void StepStart();
  void StepRace();
  void StepAirborne();
  void StepOffRoute();
  void StepRecovery();
  void StepDerby();
  // The steering, speed, slide and wall work of the driving states.
  void SteerAndControl(bool borders);
};

}  // namespace vv
