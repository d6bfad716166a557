#pragma once

// A game pad for the game object's controller checks: connected or not,
// and a start button (control position 11) pressed this frame or not.

#include "app/InputController.h"

namespace vv::test {

class FakePad : public InputController {
 public:
  FakePad() : InputController(kControllerTypeGamepad, "Pad") { active_ = true; }
  void SetConnected(bool connected) { active_ = connected; }
  bool RawButtonPressed(int position) override { return position == 11 && startPressed; }
  bool RawButtonHeld(int) override { return false; }
  bool Init(int) override { return true; }
  void Shutdown() override {}
  bool startPressed = false;
};

}  // namespace vv::test
