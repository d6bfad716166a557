#pragma once

// An input device driven by a time table: actions held and axes set over
// spans of race time. The test tells it the time before each frame; an
// action is pressed in the frame it becomes held.

#include <cstdint>
#include <utility>
#include <vector>

#include "app/InputController.h"

namespace vv::test {

class ScriptedInputController : public InputController {
 public:
  struct Span {
    int32_t fromMs, toMs;  // [from, to)
    int action = -1;       // an action held, or
    int axis = -1;         // an axis (0 steering, 1 throttle, 2 brake, 3, 4)
    float value = 1.0f;
  };

  explicit ScriptedInputController(int type = kControllerTypeGamepad, bool manualShift = false)
      : InputController(type, "scripted") {
    // Manual shifting is offered when the actions at the shift positions
    // (5 and 6) are bound.
    ActionMap& map = GetBindings();
    for (int position : {5, 6}) {
      const int action = ControlLayout::ActionAt(map.layout, position);
      map.Row(action) = manualShift ? ActionBinding{action, 100 + action, kBindingButton} : ActionBinding{};
    }
  }

  void Hold(int action, int32_t fromMs, int32_t toMs) { spans.push_back({fromMs, toMs, action, -1, 1.0f}); }
  void Axis(int axis, int32_t fromMs, int32_t toMs, float value) { spans.push_back({fromMs, toMs, -1, axis, value}); }
  // A press and release between two frames: pressed in the frame after
  // it, held in none.
  void Tap(int action, int32_t atMs) { taps.push_back({atMs, action}); }
  void SetTime(int32_t ms) {
    previousMs_ = nowMs_;
    nowMs_ = ms;
  }

  bool ActionHeld(int action) override { return HeldAt(action, nowMs_); }
  bool ActionPressed(int action) override {
    for (const auto& [atMs, tapped] : taps)
      if (tapped == action && previousMs_ < atMs && atMs <= nowMs_) return true;
    return HeldAt(action, nowMs_) && !HeldAt(action, previousMs_);
  }
  bool GetAxis(int kind, float* value) override {
    for (const Span& s : spans)
      if (s.axis == kind && s.fromMs <= nowMs_ && nowMs_ < s.toMs) return *value = s.value, true;
    *value = 0.0f;
    return false;
  }
  // The player reads its controls by position: here positions are the
  // actions themselves.
  bool RawButtonPressed(int position) override { return ActionPressed(position); }
  bool RawButtonHeld(int position) override { return ActionHeld(position); }
  bool Init(int) override { return true; }
  void Shutdown() override {}

  std::vector<Span> spans;
  std::vector<std::pair<int32_t, int>> taps;  // time, action

 private:
  bool HeldAt(int action, int32_t ms) const {
    for (const Span& s : spans)
      if (s.action == action && s.fromMs <= ms && ms < s.toMs) return true;
    return false;
  }
  int32_t nowMs_ = -1000000, previousMs_ = -1000000;
};

}  // namespace vv::test
