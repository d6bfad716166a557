#pragma once

// A window that wraps a value range and tells its script when the value
// changes (onChange). The range lives in a control the slider makes with
// itself, lies under it and feeds with its own events and drawing.

#include <memory>

#include "ui/Window.h"
#include "ui/widgets/ValueRangeControl.h"

namespace vv {

class Slider : public Window {
 public:
  Slider();
  ~Slider() override;

  // The control stays at the slider's origin, with its size.
  void SetPosition(float x, float y) override;
  void SetSize(float width, float height) override;
  bool UpdateMouseOver(GuiPoint pointer) override;
  // The window's handling, then the control's.
  int HandleEvent(GuiEvent& event, Window* source) override;
  void Draw(int layer) override;

  ValueRangeControl* Control() const { return control_.get(); }

 private:
  std::unique_ptr<ValueRangeControl> control_;
};

ScriptRegistration* SliderMethods();

}  // namespace vv
