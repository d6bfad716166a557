/*
 * Turns raw device values into the input code's range. A poll reads through the device's own
 * `ReadRaw`, then shapes each axis with the stored dead zone and saturation; the scaling of SDL
 * axes and the replacement of square waves stand apart as plain functions.
 */
#include "platform/GameDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vv::platform {

int32_t ShapeAxis(int32_t value, int deadZone, int saturation) {
  int32_t magnitude = std::min<int32_t>(std::abs(value), kAxisLimit);
  int32_t sign = value < 0 ? -1 : 1;
  if (magnitude <= deadZone) return 0;
  if (magnitude >= saturation) return sign * kAxisLimit;
  // deadZone < magnitude < saturation, so the span is positive.
  int64_t scaled = int64_t(magnitude - deadZone) * kAxisLimit / (saturation - deadZone);
  // With dead zone 2000 and saturation 8000, -3500 gives 1500 * 10000 / 6000 = 2500, returned as
  // -2500.
  return sign * int32_t(scaled);
}

int32_t ScaleSdlAxis(int16_t value) {
  // Both ends reach the full range: -32768 and 32767 give -10000 and 10000.
  int32_t v = value == -32768 ? -32767 : value;
  return int32_t(std::lround(v * 10000.0 / 32767.0));
}

bool GameDevice::Poll(DeviceState* state) {
  DeviceState raw;
  if (!ReadRaw(&raw)) return false;
  for (int i = 0; i < kDeviceAxes; ++i) raw.axes[i] = ShapeAxis(raw.axes[i], deadZone_, saturation_);
  *state = raw;
  return true;
}

void GameDevice::SetDeadZone(int value) { deadZone_ = std::clamp(value, 0, kAxisLimit); }

void GameDevice::SetSaturation(int value) { saturation_ = std::clamp(value, 0, kAxisLimit); }

HapticEffect NearestOffered(const HapticEffect& effect, bool squareOffered) {
  if (effect.shape != HapticShape::kSquare || squareOffered) return effect;
  HapticEffect sine = effect;
  sine.shape = HapticShape::kSine;
  // A square of 5000 becomes a sine of 6366; from 7854 up the result is held at 10000.
  sine.magnitude = int(std::lround(std::clamp(effect.magnitude * 4.0 / M_PI, -10000.0, 10000.0)));
  return sine;
}

}  // namespace vv::platform
