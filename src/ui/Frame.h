#pragma once

// The plain container scripts use to group and lay out widgets and to show
// a background (an image or a colour) and a title in a font.

#include "ui/Window.h"

namespace vv {

class GuiResource;

class Frame : public Window {
 public:
  Frame();

  // BITMAP and COLOR become the background, FONT the font.
  void AttachResource(GuiResource* resource) override;
  void DetachResource(GuiResource* resource) override;
  // The background, else the filled colour when asked for, then the title
  // in the font; then the base (callback and children).
  void Draw(int layer) override;

  // Places the children of kind Button one after another from (x, y): each
  // step is twice the gap, plus the child's extent along a non-zero gap.
  void AlignChild(float x, float y, float gapX, float gapY);

  GuiResource* Background() const { return background_; }
  GuiResource* FontResource() const { return font_; }

 private:
  GuiResource* background_ = nullptr;
  GuiResource* font_ = nullptr;
};

// The Frame class's own script methods.
ScriptRegistration* FrameMethods();

}  // namespace vv
