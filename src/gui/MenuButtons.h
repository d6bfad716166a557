#pragma once

// The front end's per-frame reading of the menu buttons for its modal
// boxes: at most one of the menu actions 0-9 is accepted a frame, by
// whichever box asks first, and the device that pressed it becomes the
// last active controller.

#include <functional>

namespace vv {

class MenuButtons {
 public:
  // The controllers' answer (the input manager's by default) and the
  // device that answered last.
  using PressedQuery = std::function<bool(int action)>;
  using DeviceQuery = std::function<int()>;

  MenuButtons();
  MenuButtons(PressedQuery pressed, DeviceQuery lastDevice)
      : pressed_(std::move(pressed)), lastDevice_(std::move(lastDevice)) {}

  // The start of every frame of the front end.
  void BeginFrame() { consumed_ = false; }
  bool IsMenuButtonPressed(int action);

  bool Consumed() const { return consumed_; }
  // The last device + 1 that pressed an accepted button; -2 until one did.
  int LastActiveController() const { return lastActiveController_; }
  void SetLastActiveController(int controller) { lastActiveController_ = controller; }

 private:
  PressedQuery pressed_;
  DeviceQuery lastDevice_;
  bool consumed_ = false;
  int lastActiveController_ = -2;
};

}  // namespace vv
