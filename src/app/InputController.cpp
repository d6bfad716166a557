/*
 * Supplies the answers devices share: settings clamped to percentages, an action map that is
 * loaded or reset, and a direction merged from buttons and analog values. The virtual readers
 * called here let a device feed its own input into that common logic.
 */
#include "app/InputController.h"

#include <algorithm>
#include <cmath>

namespace vv {

namespace {

// Layout positions of the digital direction.
constexpr int kPositionLeft = 0;
constexpr int kPositionRight = 1;
constexpr int kPositionUp = 12;
constexpr int kPositionDown = 13;

int Percent(int value) { return std::clamp(value, 0, 100); }

}  // namespace

InputController::InputController(int type, const char* name) : type_(type), name_(name) {}

// False while remapRow is 0 or more, whatever the device itself reports.
bool InputController::MenuButtonPressed(int button) { return !Remapping() && ActionPressed(button); }

void InputController::SetLayout(int /*layout*/) { map_.layout = 0; }

bool InputController::GetAxis(int kind, float* value) {
  *value = (kind == 3 || kind == 4) ? DigitalDirection(kind) : 0.0f;
  return kind == 3 || kind == 4;
}

void InputController::ResetActionMap() { map_.SetKeyboardDefaults(); }

void InputController::SetSensitivity(int value) { map_.sensitivity = Percent(value); }
void InputController::SetDeadZone(int value) { map_.deadZone = Percent(value); }
void InputController::SetSaturation(int value) { map_.saturation = Percent(value); }

void InputController::LoadOrResetActionMap() {
  if (!LoadActionMap()) {
    ResetActionMap();
    SaveActionMap();
  }
  map_.UpdateAllNames();
}

float InputController::DigitalDirection(int kind) {
  // Opposite buttons held together cancel to 0, which lets a nonzero analog value win.
  float h = float(RawButtonHeld(kPositionRight)) - float(RawButtonHeld(kPositionLeft));
  float steering = GetSteering();
  if (std::fabs(steering) > std::fabs(h)) h = steering;
  float v = float(RawButtonHeld(kPositionUp)) - float(RawButtonHeld(kPositionDown));
  float vertical = GetVertical();
  if (std::fabs(vertical) > std::fabs(v)) v = vertical;
  float length2 = h * h + v * v;
  // Both at full, h = v = 1, give a squared length of 2 and become about 0.71 each; shorter pairs
  // stay as they are.
  if (length2 > 1.0f) {
    float length = std::sqrt(length2);
    h /= length;
    v /= length;
  }
  return kind == 3 ? h : v;
}

}  // namespace vv
