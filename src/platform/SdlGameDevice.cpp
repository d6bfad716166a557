// Game controllers over SDL's joystick, game-controller and haptic
// interfaces.

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/GameDevice.h"

namespace vv::platform {

namespace {

constexpr Uint32 kSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;

// Maps -10000..10000 onto SDL's signed range, so 5000 gives 16384. Values beyond are clamped, and
// the lower limit of -32767 keeps both directions equally strong.
Sint16 ToLevel(int value) {
  return Sint16(std::clamp<long>(std::lround(value * 32767.0 / 10000.0), -32767, 32767));
}

// Maps 0..10000 onto 0..65535, so 5000 gives 32768; a negative value becomes 0.
Uint16 ToUnsigned(int value) {
  return Uint16(std::clamp<long>(std::lround(value * 65535.0 / 10000.0), 0, 65535));
}

// The infinite marker is tested before the clamp, which would otherwise change it if it were
// negative.
Uint32 ToLength(int ms) { return ms == kInfinite ? SDL_HAPTIC_INFINITY : Uint32(std::max(ms, 0)); }

// The type SDL reports wins over the controller database: a wheel with a controller mapping is
// still a driving device. The database decides only for types not listed.
DeviceKind KindOf(SDL_JoystickType type, bool isController) {
  switch (type) {
    case SDL_JOYSTICK_TYPE_WHEEL:
      return DeviceKind::kDriving;
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER:
      return DeviceKind::kGamepad;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
    case SDL_JOYSTICK_TYPE_ARCADE_STICK:
    case SDL_JOYSTICK_TYPE_THROTTLE:
      return DeviceKind::kJoystick;
    default:
      return isController ? DeviceKind::kGamepad : DeviceKind::kJoystick;
  }
}

// Owns the joystick, the controller (null when SDL has no mapping) and the haptic device opened
// from the joystick. Every force-feedback method fails or does nothing while haptic_ is null, so a
// device without motors needs no special care from its user.
class SdlGameDevice final : public GameDevice {
 public:
  SdlGameDevice(SDL_Joystick* joystick, SDL_GameController* controller)
      : joystick_(joystick), controller_(controller) {
    // SDL counts these calls, and the destructor gives this one back. It lets OpenGameDevices drop
    // its own hold while devices are still open.
    SDL_InitSubSystem(kSubsystems);  // held while the device lives
    const char* name = SDL_JoystickName(joystick);
    identity_.name = name ? name : "";
    SDL_JoystickGUID guid = SDL_JoystickGetGUID(joystick);
    std::copy(std::begin(guid.data), std::end(guid.data), identity_.guid.begin());
    identity_.kind = KindOf(SDL_JoystickGetType(joystick), controller != nullptr);
    OpenHaptic();
  }

  ~SdlGameDevice() override {
    // The haptic device was opened from the joystick, so its effects go first, then the haptic
    // device, and the joystick only after both. The centring spring is not in playing_ and needs
    // its own call.
    if (haptic_) {
      for (auto& [id, playing] : playing_) SDL_HapticDestroyEffect(haptic_, id);
      if (centring_ >= 0) SDL_HapticDestroyEffect(haptic_, centring_);
      SDL_HapticClose(haptic_);
      SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    }
    if (controller_) SDL_GameControllerClose(controller_);
    SDL_JoystickClose(joystick_);
    SDL_QuitSubSystem(kSubsystems);
  }

  bool Attached() const override { return SDL_JoystickGetAttached(joystick_) == SDL_TRUE; }

  bool SetAutoCenter(bool on) override {
    if (!haptic_) return false;
    if (features_ & SDL_HAPTIC_AUTOCENTER) return SDL_HapticSetAutocenter(haptic_, on ? 100 : 0) == 0;
    // No centring of its own: a spring towards the middle stands in.
    if (!(features_ & SDL_HAPTIC_SPRING)) return false;
    // With no spring made yet there is nothing to stop, and that counts as success.
    if (!on) return centring_ < 0 || SDL_HapticStopEffect(haptic_, centring_) == 0;
    // The spring is made on first use and kept for later calls. Its id stays out of playing_, so
    // the effect methods do not accept it as a handle.
    if (centring_ < 0) {
      HapticEffect spring;
      spring.shape = HapticShape::kSpring;
      spring.coefficient = 10000;
      SDL_HapticEffect e = ToSdl(spring);
      centring_ = SDL_HapticNewEffect(haptic_, &e);
      if (centring_ < 0) return false;
    }
    return SDL_HapticRunEffect(haptic_, centring_, 1) == 0;
  }

  bool SetActuators(bool on) override {
    if (!haptic_ || !(features_ & SDL_HAPTIC_PAUSE)) return false;
    // Pausing would also silence the spring that stands in for centring.
    if (!on && centring_ >= 0 && !(features_ & SDL_HAPTIC_AUTOCENTER)) return false;
    return (on ? SDL_HapticUnpause(haptic_) : SDL_HapticPause(haptic_)) == 0;
  }

  bool SetGain(int gain) override {
    if (!haptic_ || !(features_ & SDL_HAPTIC_GAIN)) return false;
    // Gain comes in 0..10000 and SDL takes 0..100: 7550 becomes 75, and anything under 100 becomes
    // 0.
    return SDL_HapticSetGain(haptic_, std::clamp(gain / 100, 0, 100)) == 0;
  }

  int CreateEffect(const HapticEffect& effect) override {
    if (!haptic_) return -1;
    SDL_HapticEffect e = ToSdl(Offered(effect));
    int id = SDL_HapticNewEffect(haptic_, &e);
    // Only an effect SDL accepted is recorded; a negative id goes back to the caller as the
    // failure.
    if (id >= 0) playing_[id] = false;
    return id;
  }

  bool UpdateEffect(int handle, const HapticEffect& effect) override {
    if (!Known(handle)) return false;
    SDL_HapticEffect e = ToSdl(Offered(effect));
    return SDL_HapticUpdateEffect(haptic_, handle, &e) >= 0;
  }

  bool StartEffect(int handle) override {
    if (!Known(handle) || SDL_HapticRunEffect(haptic_, handle, 1) != 0) return false;
    playing_[handle] = true;
    return true;
  }

  bool StopEffect(int handle) override {
    if (!Known(handle)) return false;
    // Cleared before SDL is asked, so the flag reads stopped even when the call fails.
    playing_[handle] = false;
    return SDL_HapticStopEffect(haptic_, handle) == 0;
  }

  bool EffectPlaying(int handle) override {
    if (!Known(handle)) return false;
    // Devices that can report status are asked directly. For the others the answer is whether
    // StartEffect or StopEffect succeeded in setting the flag last.
    if (features_ & SDL_HAPTIC_STATUS) return SDL_HapticGetEffectStatus(haptic_, handle) == 1;
    return playing_[handle];
  }

  void ReleaseEffect(int handle) override {
    if (!Known(handle)) return;
    SDL_HapticDestroyEffect(haptic_, handle);
    // Forgetting the id makes later calls with this handle fail in Known instead of reaching SDL
    // with a destroyed effect.
    playing_.erase(handle);
  }

  std::vector<DefaultAssignment> DefaultAssignments() override {
    return controller_ ? ControllerDefaults() : GenericDefaults();
  }

 protected:
  bool ReadRaw(DeviceState* state) override {
    if (!Attached()) return false;
    SDL_JoystickUpdate();
    // Axes and buttons beyond the record's arrays are ignored, and entries the device does not
    // have keep what the caller put there.
    int axes = std::min(SDL_JoystickNumAxes(joystick_), kDeviceAxes);
    for (int i = 0; i < axes; ++i) state->axes[i] = ScaleSdlAxis(SDL_JoystickGetAxis(joystick_, i));
    int buttons = std::min(SDL_JoystickNumButtons(joystick_), kDeviceButtons);
    for (int i = 0; i < buttons; ++i) state->buttons[i] = SDL_JoystickGetButton(joystick_, i) ? kButtonDown : 0;
    return true;
  }

 private:
  // Leaves haptic_ null on any failure. The haptic subsystem stays held only while a device is
  // open, so a failed open must release it here; the destructor releases it otherwise.
  void OpenHaptic() {
    if (SDL_JoystickIsHaptic(joystick_) != 1) return;
    if (SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0) return;
    haptic_ = SDL_HapticOpenFromJoystick(joystick_);
    if (!haptic_) {
      SDL_QuitSubSystem(SDL_INIT_HAPTIC);
      return;
    }
    features_ = SDL_HapticQuery(haptic_);
    // The clamp also turns SDL's negative error result into 0 axes.
    identity_.actuatorAxes = std::clamp(SDL_HapticNumAxes(haptic_), 0, 2);
  }

  bool Known(int handle) const { return haptic_ && playing_.count(handle) != 0; }

  // SDL has no square wave.
  HapticEffect Offered(const HapticEffect& effect) const { return NearestOffered(effect, false); }

  SDL_HapticEffect ToSdl(const HapticEffect& effect) const {
    SDL_HapticEffect e;
    // The effect is a union of structures, so clearing all of it leaves every field not set below
    // at zero, such as delays, triggers and envelopes.
    SDL_memset(&e, 0, sizeof e);
    SDL_HapticDirection direction;
    SDL_memset(&direction, 0, sizeof direction);
    direction.type = SDL_HAPTIC_CARTESIAN;
    // The force acts along the first axis.
    direction.dir[0] = 1;
    switch (effect.shape) {
      case HapticShape::kSpring:
      case HapticShape::kDamper: {
        e.type = effect.shape == HapticShape::kSpring ? SDL_HAPTIC_SPRING : SDL_HAPTIC_DAMPER;
        SDL_HapticCondition& c = e.condition;
        c.direction = direction;
        c.length = ToLength(effect.durationMs);
        // Both axes get the same values, and left and right match, so the condition is symmetric
        // about its centre.
        for (int axis = 0; axis < 2; ++axis) {
          c.right_sat[axis] = c.left_sat[axis] = ToUnsigned(effect.saturation);
          c.right_coeff[axis] = c.left_coeff[axis] = ToLevel(effect.coefficient);
          c.deadband[axis] = ToUnsigned(effect.deadBand);
          c.center[axis] = ToLevel(effect.offset);
        }
        break;
      }
      case HapticShape::kConstant:
        e.type = SDL_HAPTIC_CONSTANT;
        e.constant.direction = direction;
        e.constant.length = ToLength(effect.durationMs);
        e.constant.level = ToLevel(effect.magnitude);
        break;
      // The periodic shapes share one structure and differ only in type; a shape with no case of
      // its own is played as a sine.
      default: {
        switch (effect.shape) {
          case HapticShape::kTriangle: e.type = SDL_HAPTIC_TRIANGLE; break;
          case HapticShape::kSawUp: e.type = SDL_HAPTIC_SAWTOOTHUP; break;
          case HapticShape::kSawDown: e.type = SDL_HAPTIC_SAWTOOTHDOWN; break;
          default: e.type = SDL_HAPTIC_SINE; break;
        }
        SDL_HapticPeriodic& p = e.periodic;
        p.direction = direction;
        p.length = ToLength(effect.durationMs);
        // Without the clamp the 16-bit field would wrap: 70000 ms would become 4464.
        p.period = Uint16(std::clamp(effect.periodMs, 0, 65535));
        p.magnitude = ToLevel(effect.magnitude);
        p.fade_length = Uint16(std::clamp(effect.fadeMs, 0, 65535));
        break;
      }
    }
    return e;
  }

  // The controller database's layout in the driving genre's actions.
  std::vector<DefaultAssignment> ControllerDefaults() {
    std::vector<DefaultAssignment> out;
    // Assignments name raw axis and button numbers, as ReadRaw delivers them, so each controller
    // input is traced back to what it is bound to. A trigger may be wired as a button, which has
    // no rest position. An input bound to a hat, to nothing or beyond the record's arrays gets no
    // assignment.
    auto axis = [&](int action, SDL_GameControllerAxis a, int rest) {
      SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForAxis(controller_, a);
      if (bind.bindType == SDL_CONTROLLER_BINDTYPE_AXIS && bind.value.axis < kDeviceAxes)
        out.push_back({action, true, bind.value.axis, rest});
      else if (bind.bindType == SDL_CONTROLLER_BINDTYPE_BUTTON && bind.value.button < kDeviceButtons)
        out.push_back({action, false, bind.value.button, 0});
    };
    auto button = [&](int action, SDL_GameControllerButton b) {
      SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForButton(controller_, b);
      if (bind.bindType == SDL_CONTROLLER_BINDTYPE_BUTTON && bind.value.button < kDeviceButtons)
        out.push_back({action, false, bind.value.button, 0});
    };
    axis(0, SDL_CONTROLLER_AXIS_LEFTX, 0);
    // A trigger's raw axis rests at its negative end.
    axis(2, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -kAxisLimit);
    axis(3, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -kAxisLimit);
    button(4, SDL_CONTROLLER_BUTTON_A);
    button(5, SDL_CONTROLLER_BUTTON_B);
    button(6, SDL_CONTROLLER_BUTTON_Y);
    button(7, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    button(8, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    button(9, SDL_CONTROLLER_BUTTON_X);
    button(10, SDL_CONTROLLER_BUTTON_BACK);
    button(11, SDL_CONTROLLER_BUTTON_START);
    button(12, SDL_CONTROLLER_BUTTON_RIGHTSTICK);
    return out;
  }

  // A device the database does not know: steering on the first axis,
  // accelerate and brake on the second, the button actions on the first
  // buttons.
  std::vector<DefaultAssignment> GenericDefaults() {
    std::vector<DefaultAssignment> out;
    int axes = SDL_JoystickNumAxes(joystick_);
    if (axes > 0) out.push_back({0, true, 0, 0});
    if (axes > 1) out.push_back({1, true, 1, 0});
    // Nine buttons fill actions 4 to 12, the same range ControllerDefaults uses.
    int buttons = std::min(SDL_JoystickNumButtons(joystick_), 9);
    for (int b = 0; b < buttons; ++b) out.push_back({4 + b, false, b, 0});
    return out;
  }

  SDL_Joystick* joystick_;
  SDL_GameController* controller_;
  SDL_Haptic* haptic_ = nullptr;
  unsigned features_ = 0;
  // The id of the spring that stands in for centring, -1 until SetAutoCenter first makes it.
  int centring_ = -1;
  // The live effects by SDL id, each with whether it was last started or stopped; Known treats an
  // id missing here as invalid.
  std::map<int, bool> playing_;
};

}  // namespace

// Holds the subsystems only while it looks. A joystick that does not open is skipped and does not
// count towards the limit, and one whose controller does not open is kept as a plain joystick.
std::vector<std::unique_ptr<GameDevice>> OpenGameDevices(int limit) {
  std::vector<std::unique_ptr<GameDevice>> devices;
  if (SDL_InitSubSystem(kSubsystems) != 0) return devices;
  int count = SDL_NumJoysticks();
  for (int i = 0; i < count && int(devices.size()) < limit; ++i) {
    SDL_Joystick* joystick = SDL_JoystickOpen(i);
    if (!joystick) continue;
    SDL_GameController* controller = SDL_IsGameController(i) ? SDL_GameControllerOpen(i) : nullptr;
    devices.push_back(std::make_unique<SdlGameDevice>(joystick, controller));
  }
  // Must follow the loop: by now each device has its own hold, so the joysticks stay open. With no
  // devices this gives up the only hold taken here.
  SDL_QuitSubSystem(kSubsystems);
  return devices;
}

}  // namespace vv::platform
