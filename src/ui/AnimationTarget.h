#pragma once

// What an animated thing offers the animated-window manager: getters and
// setters for position, size, alpha and a script value, whether it can be
// animated now, and whether it is gone for good (its animations end then).
// The defaults do nothing, so a target overrides only what it has.

#include <cstdint>

#include "ui/Window.h"

namespace vv {

class AnimatedWindowManager;

class AnimationTarget {
 public:
  AnimationTarget() = default;
  AnimationTarget(const AnimationTarget&) = delete;
  AnimationTarget& operator=(const AnimationTarget&) = delete;

  virtual ~AnimationTarget() = default;
  virtual GuiPoint GetPosition() { return {}; }
  virtual void SetPosition(float /*x*/, float /*y*/) {}
  virtual GuiPoint GetSize() { return {}; }
  virtual void SetSize(float /*width*/, float /*height*/) {}
  virtual uint32_t GetColour() { return 0; }
  virtual void SetColour(uint32_t /*colour*/) {}
  virtual float GetAlpha() { return 0; }
  virtual void SetAlpha(float /*alpha*/) {}
  virtual GuiPoint GetValue() { return {}; }
  virtual void SetValue(float /*x*/, float /*y*/) {}
  // Animated now.
  virtual bool IsValid() { return true; }
  // Its animations are removed at the next step.
  virtual bool IsGone() { return false; }
  // The data word of the animation-finished message: the window's handle,
  // or what the target's listeners know it by.
  virtual uint32_t MessageHandle() const { return 0; }

  AnimatedWindowManager* Manager() const { return manager_; }
  void SetManager(AnimatedWindowManager* manager) { manager_ = manager; }

 private:
  AnimatedWindowManager* manager_ = nullptr;
};

}  // namespace vv
