// The window manager's pointer: the hover test at the pointer each frame,
// clicks delivered to the window under the pointer, and the hover and click
// sounds.

#include "ui/MenuSound.h"
#include "ui/Root.h"
#include "ui/WindowManager.h"

namespace vv {

namespace {

bool Contains(const Window& window, GuiPoint p) {
  const GuiPoint a = window.GetAbsolutePosition();
  return a.x <= p.x && p.x <= a.x + window.GetWidth() && a.y <= p.y && p.y <= a.y + window.GetHeight();
}

// The last window drawn under the point among those that take pointer
// events: a higher layer is drawn later, and within a layer a later child
// over an earlier one and over its parent.
void FindTopmost(Window& window, GuiPoint p, Window** best, int* bestLayer) {
  if (!window.IsVisible()) return;
  if ((window.HandlerMask() & kHandlePointer) && window.IsRegistered() && Contains(window, p) &&
      window.Layer() >= *bestLayer) {
    *best = &window;
    *bestLayer = window.Layer();
  }
  for (size_t i = 0; i < window.Children().size(); ++i) FindTopmost(*window.Children()[i], p, best, bestLayer);
}

}  // namespace

void PlayPointerSound(const float* arguments, Window*, void*) {
  PlayGuiMenuSound(arguments[0] == 1.0f ? kGuiSoundMove : kGuiSoundSelect);
}

Window* WindowManager::TopmostPointerWindow(GuiPoint pointer) const {
  Window* from = exclusive_ ? exclusive_ : root_.get();
  Window* best = nullptr;
  int bestLayer = -1;
  if (from) FindTopmost(*from, pointer, &best, &bestLayer);
  return best;
}

void WindowManager::UpdatePointer(GuiPoint pointer) {
  pointer_ = pointer;
  if (root_) root_->UpdateMouseOver(pointer);
}

Window* WindowManager::ClickAt(GuiPoint pointer) {
  UpdatePointer(pointer);
  // An untargeted click would stop at the first window in the tree that
  // takes pointer events, under the pointer or not.
  Window* target = TopmostPointerWindow(pointer);
  if (target) PostEvent(NewEvent(kGuiPointerClick, pointer.x, pointer.y), target, nullptr);
  return target;
}

}  // namespace vv
