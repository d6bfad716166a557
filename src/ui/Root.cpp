/*
 * Hit-tests the root together with its children and draws an optional background behind the tree.
 * The background is a plain pointer filled and cleared through attach and detach, so its resource
 * must be detached before it is destroyed.
 */
#include "ui/Root.h"

#include "ui/GuiDraw.h"
#include "ui/GuiResource.h"

namespace vv {

Root::Root() : Window(kWindowRoot) {
  SetName("Root");
  toolTip_.assign(1, ' ');
  SetHandlerMask(0);
  SetProperty(kPropertyLayer, 0);
}

bool Root::UpdateMouseOver(GuiPoint pointer) {
  if (!IsVisible()) return false;
  const GuiPoint a = GetAbsolutePosition();
  bool over = a.x <= pointer.x && pointer.x <= a.x + width_ && a.y <= pointer.y && pointer.y <= a.y + height_;
  pointerOverChild_ = false;
  // No early exit on a hit: each child has to update its own pointer state.
  for (size_t i = 0; i < children_.size(); ++i)
    if (children_[i]->UpdateMouseOver(pointer)) pointerOverChild_ = true;
  over = over || pointerOverChild_;
  SetStateFlags(kWindowPointerOver, over);
  return over;
}

void Root::AttachResource(GuiResource* resource) {
  if (resource && (resource->Kind() == kResourceBitmap || resource->Kind() == kResourceBitmapLarge))
    background_ = resource;
}

void Root::DetachResource(GuiResource* resource) {
  if (background_ == resource) background_ = nullptr;
}

void Root::Draw(int layer) {
  // Drawn before the base call, so that what the base draws lands on top.
  if (layer == Layer() && background_ && IsVisible()) DrawResourceInWindow(background_, nullptr, true, this);
  Window::Draw(layer);
}

}  // namespace vv
