#pragma once

// The top of every window tree. It takes no event itself (handler mask 0)
// and passes every event to its children; the front end asks it to draw
// each layer in turn. The window manager owns it.

#include "ui/Window.h"

namespace vv {

class GuiResource;

class Root : public Window {
 public:
  Root();

  // As the base test, without mouse-over text or sounds: whether the pointer
  // is over the root or over any child.
  bool UpdateMouseOver(GuiPoint pointer) override;
  // Kinds BITMAP and BITMAP_LARGE become the background.
  void AttachResource(GuiResource* resource) override;
  void DetachResource(GuiResource* resource) override;
  // On its own layer the background stretched over the root, then the base.
  void Draw(int layer) override;

  GuiResource* Background() const { return background_; }
  bool PointerOverChild() const { return pointerOverChild_; }

 private:
  bool pointerOverChild_ = false;
  GuiResource* background_ = nullptr;
};

}  // namespace vv
