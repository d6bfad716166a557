#pragma once

// A window whose children form one vertical menu: up and down move the
// selection from child to child (wrapping, skipping hidden children, with
// the Move sound), the action key activates the group, back, left and right
// reach its script as onEscape, onMoveLeft and onMoveRight. Buttons whose
// parent is a group take their active colour when selected.

#include "ui/Window.h"

namespace vv {

class ButtonGroup : public Window {
 public:
  ButtonGroup() : ButtonGroup(kWindowButtonGroup) {}

  bool IsGroup() const override { return true; }
  // The button activation: the child action to the parent, else onAction.
  int Activate() override;
  bool OnInput(int flag, int code, int extra) override;
  // Starts at the first child whenever the group is shown again.
  void Show() override;
  void OnChildAction(Window* child) override;
  // A child of the group becomes the current one and the selected one.
  void SetSelectedChild(Window* child) override;

  // The next or previous visible child becomes current and selected; the
  // Move sound plays even when the selection stays.
  void MoveNext() { Move(+1); }
  void MovePrevious() { Move(-1); }
  // The position of the current child among the children.
  int CurrentChild() const { return current_; }

 protected:
  explicit ButtonGroup(int kind);
  // The menu keys once the input is the group's: action, back, up, down,
  // left and right; every input with a zero flag is consumed.
  bool TakeMenuKey(int flag, int code);
  // Up (-1) and down (+1).
  virtual void OnUpDown(int step) { Move(step); }
  // The child at a position, or null.
  Window* ChildAt(int position) const;
  // The current child becomes the child at the position and is selected
  // (when there is such a child).
  void SelectChildAt(int position);

  int current_ = 0;

 private:
  void Move(int step);
};

ScriptRegistration* ButtonGroupMethods();

// SetSelectedChild for the group (or null for a dead object) the caller
// took from argument 1: the window at argument 2 when it is one.
void ScriptSetSelectedChild(lua_State* L, ClassBind* self);

}  // namespace vv
