#pragma once

// What the race's catch-up reads and sets of a computer driver: the
// factors of its profile, its driving state, and the throttle cap, turbo,
// speed limit and profile block the catch-up chooses every frame. The
// computer driver implements it beside its participant base.

#include <cstdint>

namespace vv {

class CatchUpDriver {
 public:
  // Catch-up modes: racing, off the track, the reference driver thrown out.
  static constexpr int kRacing = 0, kOffTrack = 1, kAirborne = 2;
  // Profile blocks.
  static constexpr int32_t kProfileNormal = 0, kProfileCatchUp = 1, kProfileHandicap = 2;
  static constexpr int32_t kDrivingRace = 2;

  virtual ~CatchUpDriver() = default;
  // "HandicapRacing", "HandicapOffTrack", "HandicapAirborne" by mode.
  virtual float AheadFactor(int mode) const = 0;
  // "CatchUpRacing", "CatchUpOffTrack", "CatchUpAirborne" by mode.
  virtual float BehindFactor(int mode) const = 0;
  virtual float RangeScale() const = 0;      // "HandicapMul"
  virtual float CatchUpScale() const = 0;    // "CatchUpMul"
  virtual float OwnThrottleMax() const = 0;  // "ThrottleLimit"
  virtual float BaseTurbo() const = 0;       // "DefaultTurbo"
  virtual int32_t DrivingState() const = 0;

  virtual void SetThrottleLimit(float limit) = 0;
  // The car's turbo input.
  virtual void SetTurbo(float turbo) = 0;
  // The car's speed limit in m/s.
  virtual void SetSpeedLimit(float limit) = 0;
  virtual void SetProfileBlock(int32_t block) = 0;
};

}  // namespace vv
