/*
 * Answers what the player does on one game controller by reading the states kept in the shared
 * DirectInputSystem through the rows of an action map. The system's own Poll has to refresh those
 * states first; Poll here then derives held and pressed flags for axis rows, while button presses
 * come from comparing the system's current and previous states. The action and raw button queries
 * merge this answer with the keyboard's. Pedals and steering send axis values through the response
 * curve. RemapBegin followed by repeated Remap calls rebinds a single row.
 */
#include "app/DirectInputController.h"

#include <cmath>
#include <cstring>

#include "app/InputManager.h"
#include "app/KeyboardController.h"
#include "app/SettingsStore.h"
#include "platform/VirtualKeys.h"

namespace vv {

namespace {

// A null device is treated as kOther and so gives kControllerTypeNone.
int TypeOf(const platform::GameDevice* device) {
  switch (device ? device->Identity().kind : platform::DeviceKind::kOther) {
    case platform::DeviceKind::kDriving: return kControllerTypeWheel;
    case platform::DeviceKind::kJoystick: return kControllerTypeJoystick;
    case platform::DeviceKind::kGamepad: return kControllerTypeGamepad;
    default: return kControllerTypeNone;
  }
}

// Where a value lies for a remap: -1 at or below -5000, 1 at or above 5000.
int Region(int32_t value) { return value <= -5000 ? -1 : value >= 5000 ? 1 : 0; }

bool KeyDown(int key) { return (KeyboardController::KeyState(key) & KeyboardController::kKeyDown) != 0; }

// The rows that the button actions of the driving genre fill (4-12).
constexpr int kButtonRows[] = {kButtonA,      kButtonB,      kButtonY,      kButtonRightTrigger, kButtonLeftTrigger,
                               kButtonExtra1, kButtonExtra2, kButtonSelect, kButtonExtra4};

}  // namespace

// The base class is built before the members, so the type is read through the system parameter;
// system_ is not yet set at that point.
DirectInputController::DirectInputController(int index, DirectInputSystem* system, InputController* keyboard)
    : InputController(TypeOf(system->Device(index)), ""), index_(index), system_(system), keyboard_(keyboard) {
  if (const platform::GameDevice* device = system->Device(index)) {
    const std::string& name = device->Identity().name;
    forceFeedback_ = device->HasActuators();
    // The three words may stand anywhere in the name, but each must be there.
    sideWinder_ = name.find("Microsoft") != std::string::npos && name.find("SideWinder") != std::string::npos &&
                  name.find("Force") != std::string::npos;
  }
}

bool DirectInputController::Init(int mode) {
  mode_ = mode;
  if (const platform::GameDevice* device = system_->Device(index_)) {
    name_ = device->Identity().name;
    std::memcpy(guid_, device->Identity().guid.data(), kGuidBytes);
  }
  active_ = true;
  LoadOrResetActionMap();
  // Needs the map loaded just above, because the curve and the dead zone are taken from its
  // values.
  ApplyCurveAndDeadZone();
  axisHeld_.fill(0);
  axisPressed_.fill(0);
  return true;
}

void DirectInputController::ApplyCurveAndDeadZone() {
  // The curve is built from the complement of the sensitivity: 80 gives 20.
  system_->Curve(index_).Build(100 - map_.sensitivity);
  system_->SetDeadZone(index_, map_.deadZone);
}

void DirectInputController::ResetState() {
  ControlSettings& control = SettingsStore::Instance()->Control();
  SetLayout(control.controllerLayout);
  SetSensitivity(control.controllerSensitivity);
  SetSaturation(control.controllerSaturation);
  SetDeadZone(control.controllerDeadzone);
  ApplyCurveAndDeadZone();
  EndFrame();
  InputManager* manager = InputManager::Instance();
  // Without a manager the mode is 0, which makes SetMode turn the forces off.
  SetMode(manager ? manager->InputMode() : 0);
}

void DirectInputController::SetMode(int mode) {
  if (!forceFeedback_) return;
  ControlSettings& control = SettingsStore::Instance()->Control();
  // Forces run only when the player's option is on and the mode is not 0; otherwise ForceFeedback
  // goes inactive and the device centres itself.
  Forces().SetMode(control.forceFeedback != 0 && mode != 0, control.forceMagnitude);
}

void DirectInputController::EndFrame() { axisPressed_.fill(0); }

int DirectInputController::Poll() {
  // An absent device keeps its axis flags, but active_ being false makes the own queries ignore
  // them. An axis still held when the device returns is therefore not a new press.
  if (!system_->Present(index_)) {
    active_ = false;
    return 0;
  }
  active_ = true;
  for (int row = 0; row < kActionCount; ++row) {
    if (!IsAxis(row)) {
      // Buttons and keys get their edges elsewhere. Clearing the flags keeps a row that was
      // rebound from an axis from carrying over an old press.
      axisHeld_[row] = axisPressed_[row] = 0;
      continue;
    }
    // An axis counts as held beyond half its range: from 0 to -10000, a position of -6000 gives
    // 0.6. The press flag is set just for the poll in which this becomes true.
    bool held = BindingValue(map_.Row(row)) > 0.5f;
    axisPressed_[row] = held && !axisHeld_[row];
    axisHeld_[row] = held;
  }
  return 1;
}

float DirectInputController::BindingValue(const ActionBinding& b) const {
  // A device that is gone holds nothing down with its last state.
  if (!active_) return 0.0f;
  switch (b.kind) {
    case kBindingKey:
      // With own inputs only, keys bound in this map are ignored too, since they belong to the
      // keyboard.
      return !ownOnly_ && b.code != 0 && KeyDown(b.code) ? 1.0f : 0.0f;
    case kBindingButton:
      return State().ButtonDown(b.code) ? 1.0f : 0.0f;
    case kBindingAxis:
      // A range of no length has no position in it.
      if (b.code < 0 || b.code >= kAxisCount || b.from == b.to) return 0.0f;
      return b.AxisValue(State().axes[b.code]);
    default:
      return 0.0f;
  }
}

bool DirectInputController::ShadowsKeyboard(int action) const {
  // Returning true without a keyboard is what lets KeyboardPressed and KeyboardHeld use keyboard_
  // without a null check of their own.
  if (!keyboard_ || ownOnly_) return true;
  const ActionBinding& theirs = keyboard_->GetBindings().Row(action);
  if (theirs.kind != kBindingKey || theirs.code == 0) return false;
  for (int row = 0; row < kActionCount; ++row) {
    const ActionBinding& mine = map_.Row(row);
    if (mine.kind == kBindingKey && mine.code == theirs.code) return true;
  }
  return false;
}

bool DirectInputController::KeyboardPressed(int action) {
  return !ShadowsKeyboard(action) && keyboard_->ActionPressed(action);
}

bool DirectInputController::KeyboardHeld(int action) {
  return !ShadowsKeyboard(action) && keyboard_->ActionHeld(action);
}

// Finds a new press by the kind of binding: axes use the flag from Poll, buttons must be down now
// and up in the previous state, and keys ask the keyboard code. The caller must have checked the
// action's range.
bool DirectInputController::OwnPressed(int action) const {
  if (!active_) return false;
  const ActionBinding& b = map_.Row(action);
  switch (b.kind) {
    case kBindingAxis:
      return axisPressed_[action] != 0;
    case kBindingButton:
      return State().ButtonDown(b.code) && !system_->PreviousState(index_).ButtonDown(b.code);
    default:
      return !ownOnly_ && b.code != 0 && KeyboardController::WasKeyPressed(b.code);
  }
}

bool DirectInputController::OwnHeld(int action) const {
  if (!active_) return false;
  const ActionBinding& b = map_.Row(action);
  switch (b.kind) {
    case kBindingAxis:
      return axisHeld_[action] != 0;
    case kBindingButton:
      return State().ButtonDown(b.code);
    default:
      return !ownOnly_ && b.code != 0 && KeyDown(b.code);
  }
}

bool DirectInputController::ActionPressed(int action) {
  if (!Valid(action)) return false;
  // Asked before the || so that the keyboard's query runs even when the controller's own input
  // already answers.
  bool keyboard = KeyboardPressed(action);
  return OwnPressed(action) || keyboard;
}

bool DirectInputController::OwnMenuButtonPressed(int button) {
  if (Remapping() || !Valid(button)) return false;
  // A key bound in the controller's own map is still a keyboard key.
  const int kind = map_.Row(button).kind;
  return (kind == kBindingButton || kind == kBindingAxis) && OwnPressed(button);
}

bool DirectInputController::ActionHeld(int action) {
  if (!Valid(action)) return false;
  bool keyboard = KeyboardHeld(action);
  return OwnHeld(action) || keyboard;
}

bool DirectInputController::RawButtonPressed(int position) {
  // The keyboard and the controller may use different layouts, so the same position is turned into
  // an action separately for each. A negative action means that side has nothing there.
  int theirs = keyboard_ ? ControlLayout::ActionAt(keyboard_->GetBindings().layout, position) : -1;
  int mine = ControlLayout::ActionAt(map_.layout, position);
  bool keyboard = theirs >= 0 && KeyboardPressed(theirs);
  return keyboard || (mine >= 0 && OwnPressed(mine));
}

bool DirectInputController::RawButtonHeld(int position) {
  int theirs = keyboard_ ? ControlLayout::ActionAt(keyboard_->GetBindings().layout, position) : -1;
  int mine = ControlLayout::ActionAt(map_.layout, position);
  bool keyboard = theirs >= 0 && KeyboardHeld(theirs);
  return keyboard || (mine >= 0 && OwnHeld(mine));
}

float DirectInputController::Pedal(int row) const {
  if (!active_) return 0.0f;
  float v = BindingValue(map_.Row(row));
  // Only axis values go through the curve; a key or button gives a plain 0 or 1.
  return IsAxis(row) ? system_->Curve(index_).Pedal(v) : v;
}

float DirectInputController::GetSteering() {
  const ResponseCurve& curve = system_->Curve(index_);
  auto part = [&](int row) {
    float v = BindingValue(map_.Row(row));
    return IsAxis(row) ? curve.SteeringPart(v, map_.saturation) : v;
  };
  // Right counts as positive. With two buttons bound, holding both gives 1 - 1 = 0.
  return part(kButtonRight) - part(kButtonLeft);
}

// The value is written in every case; the result tells whether it comes from axis bindings, so
// false can still go with a usable digital value.
bool DirectInputController::GetAxis(int kind, float* value) {
  switch (kind) {
    case 0:
    case 3:
      *value = GetSteering();
      return IsAxis(kButtonLeft) && IsAxis(kButtonRight);
    case 1:
      *value = GetAccelerate();
      return IsAxis(kButtonUp);
    case 2:
      *value = GetBrake();
      return IsAxis(kButtonDown);
    // Accelerator and brake share one signed axis and the stronger wins: 0.3 against 0.6 gives
    // -0.6. A tie goes to the accelerator.
    case 4: {
      float accelerate = GetAccelerate();
      float brake = -GetBrake();
      if (std::fabs(accelerate) >= std::fabs(brake)) {
        *value = accelerate;
        return IsAxis(kButtonUp);
      }
      *value = brake;
      return IsAxis(kButtonDown);
    }
    default:
      *value = 0;
      return false;
  }
}

void DirectInputController::ResetActionMap() {
  // The base reset comes first so that the controller's own values and assignments are laid over
  // it.
  InputController::ResetActionMap();
  if (type_ == kControllerTypeWheel) {
    map_.sensitivity = 90;
    map_.deadZone = 0;
  } else {
    map_.sensitivity = 80;
    map_.deadZone = 50;
  }
  map_.saturation = 90;
  ApplyDefaultAssignments();
  // Comes last, once the default assignments have settled the bindings.
  map_.UpdateAllNames();
}

void DirectInputController::ApplyDefaultAssignments() {
  platform::GameDevice* device = system_->Device(index_);
  // Without a device the rows stay as the base reset left them.
  if (!device) return;
  auto axisRow = [&](int row, int axis, int from, int to) {
    map_.Row(row) = ActionBinding{row, axis, kBindingAxis, int16_t(from), int16_t(to)};
  };
  for (const platform::DefaultAssignment& a : device->DefaultAssignments()) {
    // Object numbers become indexes into the axis or button state, so an assignment outside the
    // range is dropped.
    if (a.axis && (a.object < 0 || a.object >= kAxisCount)) continue;
    if (!a.axis && (a.object < 0 || a.object >= kButtonCount)) continue;
    if (a.action >= 4 && a.action <= 12) {
      if (a.axis) continue;
      // Action 4 is the first entry, so action 5 picks kButtonB.
      int row = kButtonRows[a.action - 4];
      map_.Row(row) = ActionBinding{row, a.object, kBindingButton, 0, 0};
      continue;
    }
    // Steering has no single row, as one axis fills both left and right; -1 marks that. Action 3
    // is the brake row, and the rest fall to the accelerator row.
    int row = a.action == 0 ? -1 : a.action == 3 ? int(kButtonDown) : int(kButtonUp);
    if (!a.axis) {
      // Digital pedals.
      if (a.action == 2 || a.action == 3) map_.Row(row) = ActionBinding{row, a.object, kBindingButton, 0, 0};
      continue;
    }
    switch (a.action) {
      case 0:
        // One axis is split at its centre into two rows that run in opposite directions, here for
        // steering and below for a combined pedal axis.
        axisRow(kButtonLeft, a.object, 0, -10000);
        axisRow(kButtonRight, a.object, 0, 10000);
        break;
      case 1:
        axisRow(kButtonUp, a.object, 0, -10000);
        axisRow(kButtonDown, a.object, 0, 10000);
        break;
      case 2:
      case 3: {
        // A pedal runs from where it rests to the other end.
        int rest = a.restValue < 0 ? -10000 : 10000;
        axisRow(row, a.object, rest, -rest);
        break;
      }
      default:
        break;
    }
  }
}

void DirectInputController::RemapBegin(int row) {
  // Refreshes the state so that later movement is measured from where the axes are now. An invalid
  // row leaves no remap running, and Remap then reports an error.
  system_->Poll();
  map_.remapRow = Valid(row) ? row : -1;
  snapshot_ = State();
  resnapshot_ = false;
}

// Called repeatedly while it returns kRemapPending. A key takes precedence over a button, and a
// button over an axis. Escape ends the remap with kRemapDone but leaves the binding alone.
int DirectInputController::Remap() {
  if (!Remapping()) return kRemapError;
  const int row = map_.remapRow;
  ActionBinding binding{row, 0, kBindingKey, 0, 0};
  if (int key = KeyboardController::AnyKeyPressed()) {
    if (key == platform::kVkEscape) {
      RemapEnd();
      return kRemapDone;
    }
    binding.code = key;
  } else {
    const platform::DeviceState& now = State();
    const platform::DeviceState& before = system_->PreviousState(index_);
    int button = -1;
    // Needs a fresh press, so a button held down since before is passed over; of several, the
    // lowest number wins.
    for (int b = 0; b < kButtonCount && button < 0; ++b)
      if (now.ButtonDown(b) && !before.ButtonDown(b)) button = b;
    if (button >= 0) {
      binding.kind = kBindingButton;
      binding.code = button;
    } else {
      int changed = 0;
      int axis = -1;
      for (int a = 0; a < kAxisCount; ++a) {
        // Comparing regions ignores jitter and small drift: 6000 to 9000 is no change, while 4000
        // to 6000 is.
        if (Region(now.axes[a]) == Region(snapshot_.axes[a])) continue;
        if (changed++ == 0) axis = a;
      }
      if (changed == 0) return kRemapPending;
      // Two axes moving together are ambiguous. The first time, the current positions become the
      // new reference; a second time gives an error.
      if (changed > 1) {
        if (resnapshot_) return kRemapError;
        snapshot_ = now;
        resnapshot_ = true;
        return kRemapPending;
      }
      int start = Region(snapshot_.axes[axis]);
      binding.kind = kBindingAxis;
      binding.code = axis;
      // An axis that began at one end, such as a pedal at 10000, is bound over its full travel to
      // -10000. One that began near the centre keeps from at 0 and runs to the end it was moved
      // towards.
      if (start != 0) {
        binding.from = int16_t(start * 10000);
        binding.to = int16_t(-start * 10000);
      } else {
        binding.to = int16_t(Region(now.axes[axis]) * 10000);
      }
    }
  }
  map_.Row(row) = binding;
  map_.ResolveDuplicates(row);
  RemapEnd();
  return kRemapDone;
}

}  // namespace vv
