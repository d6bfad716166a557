/*
 * Plays effects on one device through a fixed set of slots, each remembering its device handle and
 * last parameters. Most requests pass through IfEnabled and are dropped while inactive or paused,
 * then reach Play or Stop. SetMode, Resume, ActuatorStep and Shutdown bypass that gate because
 * they must work in those states. The restart flag serves both pausing and the negative damper, so
 * the two have to be kept consistent.
 */
#include "app/ForceFeedback.h"

#include <algorithm>
#include <chrono>

namespace vv {

using platform::HapticEffect;
using platform::HapticShape;

namespace {

// A steady clock does not jump when the system time is changed, so intervals between bumps stay
// true.
int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

HapticEffect Condition(HapticShape shape, int offset, int saturation, int coefficient) {
  HapticEffect e;
  e.shape = shape;
  e.offset = offset;
  e.saturation = saturation;
  e.coefficient = coefficient;
  return e;
}

HapticEffect Periodic(HapticShape shape, int magnitude, int periodMs) {
  HapticEffect e;
  e.shape = shape;
  e.magnitude = magnitude;
  e.periodMs = periodMs;
  return e;
}

constexpr HapticShape kPeriodicShapes[5] = {HapticShape::kSine, HapticShape::kSquare, HapticShape::kTriangle,
                                            HapticShape::kSawUp, HapticShape::kSawDown};

}  // namespace

ForceFeedback::ForceFeedback(platform::GameDevice* device, Clock clock)
    : device_(device), clock_(clock ? std::move(clock) : Clock(SteadyMs)) {}

ForceFeedback::~ForceFeedback() { Shutdown(); }

void ForceFeedback::SetMode(bool active, int gainPercent) {
  if (!HasActuators()) return;
  StopAll();
  paused_ = false;
  // Drops effects remembered from before, so that neither Resume nor StopNegativeDamper brings
  // them back in the new mode.
  for (auto& slot : slots_) slot.restart = false;
  active_ = active;
  if (!active) {
    SetAutoCenterNow(true);
    return;
  }
  SetAutoCenterNow(false);
  SetGainNow(gainPercent);
}

void ForceFeedback::SetGain(int percent) {
  IfEnabled([&] { SetGainNow(percent); });
}

void ForceFeedback::SetAutoCenter(bool on) {
  IfEnabled([&] { SetAutoCenterNow(on); });
}

void ForceFeedback::SetGainNow(int percent) {
  // Percent becomes the device's scale of 10000: 75 gives 7500.
  gain_ = std::clamp(percent, 0, 100) * 100;
  device_->SetGain(gain_);
}

void ForceFeedback::SetAutoCenterNow(bool on) {
  autoCenter_ = on;
  device_->SetAutoCenter(on);
}

// Calls the device only when the wanted state differs from the last one set, so polling does not
// repeat the command.
void ForceFeedback::ActuatorStep() {
  if (!HasActuators()) return;
  if (autoCenter_ && actuatorsOn_) {
    device_->SetActuators(false);
    actuatorsOn_ = false;
  } else if (!autoCenter_ && !actuatorsOn_) {
    device_->SetActuators(true);
    actuatorsOn_ = true;
  }
}

void ForceFeedback::SetSpring(int offset, int saturation, int coefficient) {
  IfEnabled([&] { Play(kSpring, Condition(HapticShape::kSpring, offset, saturation, coefficient)); });
}

void ForceFeedback::SetDirectionalForce(int magnitude, int angleDegrees) {
  // Shares the constant-force slot, so a directional force and a constant force replace each
  // other.
  SetConstantForce(DirectionalForce(magnitude, angleDegrees));
}

void ForceFeedback::SetConstantForce(int magnitude) {
  IfEnabled([&] {
    HapticEffect e;
    e.shape = HapticShape::kConstant;
    e.magnitude = magnitude;
    Play(kConstant, e);
  });
}

void ForceFeedback::SetDamper(int coefficient) {
  IfEnabled([&] { Play(kDamper, Condition(HapticShape::kDamper, 0, 10000, coefficient)); });
}

void ForceFeedback::Pause() {
  IfEnabled([&] {
    for (int s = 0; s < kSlotCount; ++s) {
      EffectSlot& slot = slots_[s];
      // Effects put aside by the negative damper stay remembered.
      if (slot.handle >= 0 && device_->EffectPlaying(slot.handle)) {
        Stop(Slot(s));
        slot.restart = true;
      }
    }
    paused_ = true;
  });
}

void ForceFeedback::Resume() {
  if (!paused_) return;
  paused_ = false;
  // While the negative damper runs, the spring and damper it put aside wait
  // for it to stop.
  bool negative = slots_[kNegativeDamper].restart;
  for (int s = 0; s < kSlotCount; ++s) {
    EffectSlot& slot = slots_[s];
    if (!slot.restart) continue;
    if (negative && (s == kSpring || s == kDamper)) continue;
    slot.restart = false;
    Play(Slot(s), slot.params, true);
  }
}

void ForceFeedback::Bump(int magnitude) {
  IfEnabled([&] {
    // A 150 ms bump with a 75 ms period makes two cycles. It is started even with unchanged
    // parameters, because playing may still be set from a bump that has ended.
    HapticEffect e = Periodic(HapticShape::kSquare, bumps_.Add(magnitude, clock_()), 75);
    e.durationMs = 150;
    e.fadeMs = 20;  // the envelope's 19,999 microseconds
    Play(kBump, e, true);
  });
}

// Rumble, shake, negative damper and the shaped effect exclude one another, so each case stops the
// other three. Rumble and shake use fixed periods and ignore periodMs.
void ForceFeedback::PlayPeriodic(int kind, int value, int periodMs) {
  IfEnabled([&] {
    switch (kind) {
      case kRumbleKind:
        StopNegativeDamper();
        Stop(kShake);
        Stop(kPeriodic);
        Play(kRumble, Periodic(HapticShape::kSine, value, 65));
        break;
      case kShakeKind:
        StopNegativeDamper();
        Stop(kRumble);
        Stop(kPeriodic);
        Play(kShake, Periodic(HapticShape::kSquare, value, 100));
        break;
      case kNegativeDamperKind:
        Stop(kRumble);
        Stop(kShake);
        Stop(kPeriodic);
        // The sign is turned here: a value of 3000 becomes a coefficient of -3000.
        StartNegativeDamper(-value);
        break;
      default:
        // An unknown kind returns before anything is stopped.
        if (kind < 0 || kind > 4) return;
        Stop(kRumble);
        StopNegativeDamper();
        Stop(kShake);
        Play(kPeriodic, Periodic(kPeriodicShapes[kind], value, std::min(periodMs, kMaxPeriodMs)));
        break;
    }
  });
}

void ForceFeedback::StopPeriodic() {
  IfEnabled([&] {
    Stop(kPeriodic);
    StopNegativeDamper();
    Stop(kRumble);
    Stop(kShake);
  });
}

void ForceFeedback::StartNegativeDamper(int coefficient) {
  for (Slot s : {kSpring, kDamper}) {
    // Only effects now playing are put aside. On a repeated call the spring and damper are already
    // stopped, and their flags stay set from the first time.
    if (!slots_[s].playing) continue;
    Stop(s);
    slots_[s].restart = true;
  }
  Play(kNegativeDamper, Condition(HapticShape::kDamper, 0, 10000, coefficient));
}

// Also called when no negative damper runs; with no restart flags set it then starts nothing.
void ForceFeedback::StopNegativeDamper() {
  Stop(kNegativeDamper);
  for (Slot s : {kSpring, kDamper}) {
    if (!slots_[s].restart) continue;
    slots_[s].restart = false;
    Play(s, slots_[s].params, true);
  }
}

void ForceFeedback::Play(Slot s, const HapticEffect& params, bool always) {
  EffectSlot& slot = slots_[s];
  bool changed = slot.handle < 0 || !(params == slot.params);
  // Callers may repeat the same force often; an unchanged effect that is playing needs no device
  // call.
  if (!changed && !always && slot.playing) return;
  if (slot.handle >= 0 && slot.params.shape != params.shape) {
    // A new shape is a new effect.
    device_->ReleaseEffect(slot.handle);
    slot.handle = -1;
    slot.playing = false;
  }
  if (slot.handle < 0) {
    int handle = device_->CreateEffect(params);
    // On a failed create or update the old parameters stay, so the next call still sees a change
    // and tries again.
    if (handle < 0) return;
    slot.handle = handle;
  } else if (changed && !device_->UpdateEffect(slot.handle, params)) {
    return;
  }
  slot.params = params;
  if (device_->StartEffect(slot.handle)) slot.playing = true;
}

// Keeps the handle and the parameters, which lets the effect be started again without being
// created anew.
void ForceFeedback::Stop(Slot s) {
  EffectSlot& slot = slots_[s];
  if (slot.handle < 0) return;
  device_->StopEffect(slot.handle);
  slot.playing = false;
}

void ForceFeedback::StopAll() {
  for (int s = 0; s < kSlotCount; ++s) Stop(Slot(s));
}

void ForceFeedback::Shutdown() {
  if (!device_) return;
  // Uses SetGainNow because SetGain would be ignored while inactive or paused.
  if (HasActuators() && gain_ != 10000) SetGainNow(100);
  for (auto& slot : slots_) {
    if (slot.handle >= 0) device_->ReleaseEffect(slot.handle);
    slot = EffectSlot();
  }
  active_ = false;
  paused_ = false;
  // With the pointer cleared, a second Shutdown, such as the destructor's, returns at once.
  device_ = nullptr;
}

}  // namespace vv
