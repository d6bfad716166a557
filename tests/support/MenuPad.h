#pragma once

// A game pad whose menu buttons (by action) the test presses for the frames
// it chooses; no control position is ever pressed.

#include <set>

#include "app/InputController.h"

namespace vv::test {

class MenuPad : public InputController {
 public:
  MenuPad() : InputController(kControllerTypeGamepad, "Menu pad") { active_ = true; }
  bool ActionPressed(int action) override { return pressed.count(action) > 0; }
  bool RawButtonPressed(int) override { return false; }
  bool RawButtonHeld(int) override { return false; }
  bool Init(int) override { return true; }
  void Shutdown() override {}
  std::set<int> pressed;
};

}  // namespace vv::test
