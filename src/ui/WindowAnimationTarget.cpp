/*
 * Lets an animation read and change a window that may vanish while it runs. Each call goes through
 * Find first; without a window, setters do nothing and getters return zeros, so only IsValid tells
 * a lost window from a real zero.
 */
#include "ui/WindowAnimationTarget.h"
#include "ui/WindowManager.h"

namespace vv {

WindowAnimationTarget::WindowAnimationTarget(Window* window)
    : handle_(window ? window->Handle() : 0), window_(window) {}

Window* WindowAnimationTarget::Find() const {
  const WindowManager* manager = WindowManager::Current();
  if (!manager || !window_) return nullptr;
  // Another window cannot take the handle: handles are never given twice.
  Window* found = manager->FindWindowByHandle(handle_);
  // The pointers are compared before anything is read: window_ is not null here, so a null result
  // fails the comparison and is not dereferenced.
  return found == window_ && found->IsRegistered() ? found : nullptr;
}

GuiPoint WindowAnimationTarget::GetPosition() {
  Window* w = Find();
  return w ? w->GetPosition() : GuiPoint{};
}

void WindowAnimationTarget::SetPosition(float x, float y) {
  if (Window* w = Find()) w->SetPosition(x, y);
}

GuiPoint WindowAnimationTarget::GetSize() {
  Window* w = Find();
  return w ? w->GetSize() : GuiPoint{};
}

void WindowAnimationTarget::SetSize(float width, float height) {
  if (Window* w = Find()) w->SetSize(width, height);
}

float WindowAnimationTarget::GetAlpha() {
  Window* w = Find();
  return w ? w->GetAlpha() : 0.0f;
}

void WindowAnimationTarget::SetAlpha(float alpha) {
  if (Window* w = Find()) w->SetAlpha(alpha);
}

}  // namespace vv
