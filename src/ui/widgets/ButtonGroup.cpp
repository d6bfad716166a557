/*
 * Runs a vertical menu over the window's children. OnInput hands keys to TakeMenuKey, which steps
 * the selection, activates the group or queues a script event. current_ is a position and not a
 * pointer, so it can go stale when children leave: Move clamps it, ChildAt checks it, and
 * SetSelectedChild finds it again from the child.
 */
#include "ui/widgets/ButtonGroup.h"

#include <algorithm>

#include "ui/Button.h"
#include "ui/GuiEvent.h"
#include "ui/MenuSound.h"
#include "ui/WindowClass.h"
#include "ui/WindowManager.h"
#include "ui/widgets/WidgetScriptEvents.h"

namespace vv {

ButtonGroup::ButtonGroup(int kind) : Window(kind) { SetHandlerMask(kHandleCommands | kHandleInput); }

int ButtonGroup::Activate() { return PostButtonActivation(*this); }

Window* ButtonGroup::ChildAt(int position) const {
  return position >= 0 && size_t(position) < children_.size() ? children_[size_t(position)] : nullptr;
}

void ButtonGroup::SelectChildAt(int position) {
  // Set even when no child is there, so an empty group can still be shown.
  current_ = position;
  if (Window* child = ChildAt(position)) SetSelectedChild(child);
}

void ButtonGroup::SetSelectedChild(Window* child) {
  if (child) {
    auto at = std::find(children_.begin(), children_.end(), child);
    // A window that is not a child leaves the position alone but still goes to the base class.
    if (at != children_.end()) current_ = int(at - children_.begin());
  }
  Window::SetSelectedChild(child);
}

void ButtonGroup::Move(int step) {
  const int count = int(children_.size());
  if (count == 0) return;
  // Children may have gone since the position was taken.
  const int start = std::clamp(current_, 0, count - 1);
  int at = start;
  do {
    // Adding count keeps the sum from going negative: with 3 children, up from 0 gives (0 - 1 + 3)
    // % 3 = 2. The loop stops on returning to the start, so hidden children cannot make it
    // endless.
    at = (at + step + count) % count;
  } while (at != start && !children_[size_t(at)]->IsVisible());
  SelectChildAt(at);
  PlayGuiMenuSound(kGuiSoundMove);
}

bool ButtonGroup::OnInput(int flag, int code, int) {
  WindowManager* manager = WindowManager::Current();
  // The exclusive group swallows every key.
  if (manager && manager->ExclusiveWindow() == this) return true;
  return TakeMenuKey(flag, code);
}

bool ButtonGroup::TakeMenuKey(int flag, int code) {
  if (flag != 0) return false;
  switch (code) {
    case kGuiButtonStart: Activate(); break;
    case kGuiButtonSelect: PostScriptEvent(this, "onEscape"); break;
    case kGuiButtonUp: OnUpDown(-1); break;
    case kGuiButtonDown: OnUpDown(+1); break;
    case kGuiButtonLeft: PostScriptEvent(this, "onMoveLeft"); break;
    case kGuiButtonRight: PostScriptEvent(this, "onMoveRight"); break;
    default: break;
  }
  return true;
}

void ButtonGroup::Show() {
  // A group already on screen keeps its selection.
  if (IsVisible()) return;
  SelectChildAt(0);
  Window::Show();
}

void ButtonGroup::OnChildAction(Window*) { PostScriptEvent(this, "onChildAction"); }

void ScriptSetSelectedChild(lua_State* L, ClassBind* self) {
  WindowManager* manager = WindowManager::Current();
  // Only a registered window's object names a child; anything else is
  // ignored.
  Window* child = self && manager ? manager->FindWindowByScriptObject(L, 2) : nullptr;
  // The cast needs the caller to have checked self as a ButtonGroup.
  if (child) static_cast<ButtonGroup*>(self)->SetSelectedChild(child);
}

namespace {

int SetSelectedChildMethod(lua_State* L) {
  ScriptSetSelectedChild(L, ClassBind::CheckObjectOrDead(L, 1, ScriptClassDescriptor<ButtonGroup>()));
  return 0;
}

ScriptRegistration g_buttonGroupMethods[] = {
    {"SetSelectedChild", SetSelectedChildMethod, 0},
    kScriptListEnd,
};

}  // namespace

ScriptRegistration* ButtonGroupMethods() { return g_buttonGroupMethods; }

}  // namespace vv
