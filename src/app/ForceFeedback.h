#pragma once

// The force-feedback effects of one game controller: a centring spring, a
// damper and a negative damper, a constant (steering) force, a short jolt
// (bump), two vibrations (rumble and shake) and one periodic effect of a
// chosen shape. Effects are made on first use and then only updated when
// their parameters change. Nothing plays unless force feedback is active
// (in a race with the option on), the device has actuators and the forces
// are not paused.

#include <array>
#include <cstdint>
#include <functional>

#include "app/ForceFeedbackMath.h"
#include "platform/GameDevice.h"

namespace vv {

class ForceFeedback {
 public:
  enum Slot : int {
    kSpring,
    kDamper,
    kNegativeDamper,
    kConstant,
    kBump,
    kRumble,
    kShake,
    kPeriodic,
    kSlotCount,
  };
  // PlayPeriodic kinds beyond the five shapes 0-4.
  static constexpr int kRumbleKind = 5;
  static constexpr int kShakeKind = 6;
  static constexpr int kNegativeDamperKind = 7;
  static constexpr int kMaxPeriodMs = 150;

  using Clock = std::function<int64_t()>;  // milliseconds

  // The device may be null (no forces at all).
  explicit ForceFeedback(platform::GameDevice* device = nullptr, Clock clock = {});
  ~ForceFeedback();
  ForceFeedback(const ForceFeedback&) = delete;
  ForceFeedback& operator=(const ForceFeedback&) = delete;

  bool HasActuators() const { return device_ && device_->HasActuators(); }
  bool Active() const { return active_; }
  bool Paused() const { return paused_; }

  // Leaves every effect stopped; then active or not. Inactive gives the
  // wheel back its own centring; active takes it away and sets the gain
  // (percent).
  void SetMode(bool active, int gainPercent);

  void SetGain(int percent);
  void SetAutoCenter(bool on);
  void SetSpring(int offset, int saturation, int coefficient);
  void SetDirectionalForce(int magnitude, int angleDegrees);
  void SetConstantForce(int magnitude);
  void SetDamper(int coefficient);
  void Pause();
  void Resume();
  void Bump(int magnitude);
  void PlayPeriodic(int kind, int value, int periodMs);
  void StopSpring() { IfEnabled([&] { Stop(kSpring); }); }
  void StopConstantForce() { IfEnabled([&] { Stop(kConstant); }); }
  void StopDamper() { IfEnabled([&] { Stop(kDamper); }); }
  void StopBump() { IfEnabled([&] { Stop(kBump); }); }
  void StopPeriodic();

  // Once per poll: the actuators are off while the device centres itself
  // and on otherwise.
  void ActuatorStep();
  bool AutoCenter() const { return autoCenter_; }

  // Gain back to 100 % and every effect released.
  void Shutdown();

  // The last parameters of a slot and whether it plays, for tests and the
  // car's own checks.
  const platform::HapticEffect& Parameters(Slot slot) const { return slots_[slot].params; }
  bool Playing(Slot slot) const { return slots_[slot].playing; }

 private:
  struct EffectSlot {
    int handle = -1;
    bool playing = false;
    bool restart = false;  // playing when the forces were paused, or put aside by the negative damper
    platform::HapticEffect params;
  };

  bool Enabled() const { return active_ && HasActuators() && !paused_; }
  template <class F>
  void IfEnabled(F f) {
    if (Enabled()) f();
  }
  // Creates or updates the slot's effect and starts it. `always` starts it
  // again even when nothing changed (a bump).
  void Play(Slot slot, const platform::HapticEffect& params, bool always = false);
  void Stop(Slot slot);
  void StartNegativeDamper(int coefficient);
  void StopNegativeDamper();
  void StopAll();
  void SetGainNow(int percent);
  void SetAutoCenterNow(bool on);

  platform::GameDevice* device_;
  Clock clock_;
  bool active_ = false;
  bool paused_ = false;
  int gain_ = 10000;
  bool autoCenter_ = false;
  bool actuatorsOn_ = true;
  std::array<EffectSlot, kSlotCount> slots_{};
  BumpAccumulator bumps_;
};

}  // namespace vv
