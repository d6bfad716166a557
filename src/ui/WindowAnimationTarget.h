#pragma once

#include "ui/AnimationTarget.h"

namespace vv {

// A registered window, known by its handle: it is looked up again on every
// call, so a removed window is never touched; gone as soon as no registered
// window has the handle. Alpha goes to the window's SetAlpha.
class WindowAnimationTarget : public AnimationTarget {
 public:
  explicit WindowAnimationTarget(Window* window);

  GuiPoint GetPosition() override;
  void SetPosition(float x, float y) override;
  GuiPoint GetSize() override;
  void SetSize(float width, float height) override;
  float GetAlpha() override;
  void SetAlpha(float alpha) override;
  bool IsValid() override { return Find() != nullptr; }
  bool IsGone() override { return Find() == nullptr; }
  uint32_t MessageHandle() const override { return handle_; }

 private:
  Window* Find() const;

  uint32_t handle_;
  Window* window_;
};

}  // namespace vv
