#pragma once

// An on/off option: a tick image (one for on, one for off) followed by the
// window's title, over an optional background image. A click flips it and
// reports the change as a button activation does.

#include "ui/Window.h"

namespace vv {

class GuiResource;

class CheckBox : public Window {
 public:
  CheckBox();

  // BITMAP the background, BITMAP_ACTIVE the checked tick, BITMAP_INACTIVE
  // the unchecked one, FONT the title's font; other kinds are ignored.
  void AttachResource(GuiResource* resource) override;
  void DetachResource(GuiResource* resource) override;
  void Draw(int layer) override;
  // Under the pointer: flips, tells the parent (CallParentOnAction) or
  // queues onAction, then clicks.
  void OnClick(int x, int y) override;

  bool Checked() const { return checked_; }
  // No event: only a click reports a change.
  void SetChecked(bool checked) { checked_ = checked; }

 private:
  bool checked_ = false;
  GuiResource* background_ = nullptr;
  GuiResource* checkedImage_ = nullptr;
  GuiResource* uncheckedImage_ = nullptr;
  GuiResource* font_ = nullptr;
};

ScriptRegistration* CheckBoxMethods();

}  // namespace vv
