#pragma once

// A game controller (wheel, joystick or gamepad) as an input device: its
// action map binds actions to axis ranges, buttons or keys, its analog
// pedals and steering go through the response curve, and it answers for
// the keyboard's bindings too, so one player can use both. Force feedback
// is handed to the device's effects.

#include <array>
#include <cstdint>

#include "app/DirectInputSystem.h"
#include "app/InputController.h"

namespace vv {

class DirectInputController : public InputController {
 public:
  // The controller for device `index` of the system; `keyboard` is the
  // keyboard device whose bindings it also answers for (may be null).
  DirectInputController(int index, DirectInputSystem* system, InputController* keyboard);

  void ResetState() override;
  void SetMode(int mode) override;
  void EndFrame() override;
  int Poll() override;
  bool ActionPressed(int action) override;
  bool ActionHeld(int action) override;
  bool RawButtonPressed(int position) override;
  bool RawButtonHeld(int position) override;
  bool GetAxis(int kind, float* value) override;
  float GetBrake() override { return Pedal(kButtonDown); }
  float GetAccelerate() override { return Pedal(kButtonUp); }
  float GetSteering() override;
  void ResetActionMap() override;
  void RemapBegin(int row) override;
  int Remap() override;
  void RemapEnd() override { map_.remapRow = -1; }
  void SetOwnInputsOnly(bool on) override { ownOnly_ = on; }
  bool OwnMenuButtonPressed(int button) override;

  void SetForceGain(int percent) override { Forces().SetGain(percent); }
  void SetAutoCenter(bool on) override { Forces().SetAutoCenter(on); }
  void SetSpring(int offset, int saturation, int coefficient) override {
    Forces().SetSpring(offset, saturation, coefficient);
  }
  void SetDirectionalForce(int magnitude, int angle) override { Forces().SetDirectionalForce(magnitude, angle); }
  void SetConstantForce(int magnitude) override { Forces().SetConstantForce(magnitude); }
  void SetDamper(int coefficient) override { Forces().SetDamper(coefficient); }
  void PauseForces() override { Forces().Pause(); }
  void Bump(int magnitude) override { Forces().Bump(magnitude); }
  void PlayPeriodic(int kind, int magnitude, int period) override { Forces().PlayPeriodic(kind, magnitude, period); }
  void StopSpring() override { Forces().StopSpring(); }
  void StopConstantForce() override { Forces().StopConstantForce(); }
  void StopDamper() override { Forces().StopDamper(); }
  void ResumeForces() override { Forces().Resume(); }
  void StopPeriodic() override { Forces().StopPeriodic(); }
  void StopBump() override { Forces().StopBump(); }
  bool IsForcePaused() override { return Forces().Paused(); }
  bool IsSideWinderForce() override { return sideWinder_; }
  bool ForceFeedbackActive() override { return forceFeedback_ && Forces().Active() && Forces().HasActuators(); }

  // Takes the device's name and GUID, loads or resets the map and sets up
  // the curve and the dead zone.
  bool Init(int mode) override;
  void Shutdown() override { active_ = false; }

  int Index() const { return index_; }
  bool HasForceFeedback() const { return forceFeedback_; }
  // A binding's value now: a key or button 1 while down, an axis binding
  // (axis - from) / (to - from), not clamped; empty bindings and axis
  // ranges of no length give 0.
  float BindingValue(const ActionBinding& binding) const;

 private:
  ForceFeedback& Forces() { return system_->Forces(index_); }
  const platform::DeviceState& State() const { return system_->State(index_); }
  bool Valid(int action) const { return action >= 0 && action < kActionCount; }
  // Whether this map binds the keyboard's key for the action to a key of
  // its own, so the keyboard does not answer for it.
  bool ShadowsKeyboard(int action) const;
  bool KeyboardPressed(int action);
  bool KeyboardHeld(int action);
  bool OwnPressed(int action) const;
  bool OwnHeld(int action) const;
  float Pedal(int row) const;
  bool IsAxis(int row) const { return map_.Row(row).kind == kBindingAxis; }
  void ApplyCurveAndDeadZone();
  void ApplyDefaultAssignments();

  int index_;
  DirectInputSystem* system_;
  InputController* keyboard_;
  bool ownOnly_ = false;
  bool forceFeedback_ = false;
  bool sideWinder_ = false;
  std::array<uint8_t, kActionCount> axisHeld_{};
  std::array<uint8_t, kActionCount> axisPressed_{};
  platform::DeviceState snapshot_;
  bool resnapshot_ = false;
};

}  // namespace vv
