#pragma once

// Game controllers (wheels, joysticks, gamepads) and their force-feedback
// actuators, as the input code sees them: a device's identity, its state
// with eight axes in -10000..10000 and 128 buttons, the dead-zone,
// saturation and auto-centre properties, and effects described in the
// input code's units of 0-10000. `OpenGameDevices` finds the attached
// devices through SDL; tests put a `FakeGameDevice` behind the same face.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vv::platform {

inline constexpr int kDeviceAxes = 8;  // X, Y, Z, Rx, Ry, Rz, two sliders
inline constexpr int kDeviceButtons = 128;
inline constexpr int kAxisLimit = 10000;
inline constexpr uint8_t kButtonDown = 0x80;  // bit of a button byte

// One poll's worth of a device.
struct DeviceState {
  std::array<int32_t, kDeviceAxes> axes{};
  std::array<uint8_t, kDeviceButtons> buttons{};  // kButtonDown while pressed

  bool ButtonDown(int button) const {
    return button >= 0 && button < kDeviceButtons && (buttons[button] & kButtonDown) != 0;
  }
};

// The device-type byte of a device.
enum class DeviceKind : uint8_t {
  kOther = 0,
  kJoystick = 0x14,
  kGamepad = 0x15,
  kDriving = 0x16,
};

struct DeviceIdentity {
  std::string name;
  std::array<uint8_t, 16> guid{};
  DeviceKind kind = DeviceKind::kOther;
  int actuatorAxes = 0;  // force-feedback axes, 0-2
};

// The shapes of force-feedback effect the input code asks for.
enum class HapticShape : int {
  kSpring,
  kDamper,
  kConstant,
  kSine,
  kSquare,
  kTriangle,
  kSawUp,
  kSawDown,
};

inline constexpr int kInfinite = -1;

// One effect in the input code's units: magnitudes, coefficients,
// saturations and offsets 0-10000 (coefficients and offsets may be
// negative), times in milliseconds.
struct HapticEffect {
  HapticShape shape = HapticShape::kConstant;
  int durationMs = kInfinite;
  int magnitude = 0;    // constant and periodic effects
  int periodMs = 0;     // periodic effects
  int fadeMs = 0;       // periodic envelope: fade to zero at the end
  int offset = 0;       // conditions: centre of the spring
  int coefficient = 0;  // conditions, both directions
  int saturation = 10000;  // conditions, both directions
  int deadBand = 0;

  bool operator==(const HapticEffect&) const = default;
};

// A default assignment of the device, in the action order of the driving
// genre: 0 steer, 1 accelerate/brake, 2 accelerate, 3 brake, 4
// handbrake, 5 nitro, 6 change view, 7 shift up, 8 shift down, 9 reverse
// camera, 10 reset, 11 pause, 12 player list.
struct DefaultAssignment {
  int action = 0;
  bool axis = false;   // else a button
  int object = 0;      // axis number 0-7 or button number
  int restValue = 0;   // where the axis rests: 10000 for a pedal, -10000 for a trigger
};

// The property a device's axes take from the dead zone and saturation
// (0-10000 of the half range): inside the dead zone 0, beyond the
// saturation the full value, linear in between. A saturation at or below
// the dead zone makes the axis a switch at the dead zone.
int32_t ShapeAxis(int32_t value, int deadZone, int saturation);
// An SDL axis value (-32768..32767) in -10000..10000.
int32_t ScaleSdlAxis(int16_t value);

class GameDevice {
 public:
  virtual ~GameDevice() = default;

  const DeviceIdentity& Identity() const { return identity_; }
  bool HasActuators() const { return identity_.actuatorAxes > 0; }

  // Reads the device into the state with the dead zone and saturation
  // applied; false (state untouched) when the device cannot be read.
  bool Poll(DeviceState* state);
  // Whether the device is still there.
  virtual bool Attached() const = 0;

  // Axis properties, 0-10000 of the half range.
  void SetDeadZone(int value);
  void SetSaturation(int value);
  int DeadZone() const { return deadZone_; }
  int Saturation() const { return saturation_; }

  // The device's own centring; on devices without it the layer plays a
  // spring of its own while it is on.
  virtual bool SetAutoCenter(bool on) = 0;
  // Whether the actuators may move; false pauses every effect.
  virtual bool SetActuators(bool on) = 0;
  // Overall force gain, 0-10000.
  virtual bool SetGain(int gain) = 0;

  // Effects: create returns a handle (negative on failure).
  virtual int CreateEffect(const HapticEffect& effect) = 0;
  virtual bool UpdateEffect(int handle, const HapticEffect& effect) = 0;
  // Plays the effect once from its start.
  virtual bool StartEffect(int handle) = 0;
  virtual bool StopEffect(int handle) = 0;
  virtual bool EffectPlaying(int handle) = 0;
  virtual void ReleaseEffect(int handle) = 0;

  // The device's default assignments (empty when it gives none).
  virtual std::vector<DefaultAssignment> DefaultAssignments() = 0;

 protected:
  virtual bool ReadRaw(DeviceState* state) = 0;

  DeviceIdentity identity_;

 private:
  int deadZone_ = 0;
  int saturation_ = kAxisLimit;
};

// Opens at most `limit` attached game controllers through SDL, in the
// order SDL lists them. No pads at all when SDL's joystick support cannot
// be started.
std::vector<std::unique_ptr<GameDevice>> OpenGameDevices(int limit);

// Where an effect shape is not offered, the nearest one: a square wave
// plays as the sine of its fundamental (4/pi of the square's magnitude).
HapticEffect NearestOffered(const HapticEffect& effect, bool squareOffered);

}  // namespace vv::platform
