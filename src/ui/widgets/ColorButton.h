#pragma once

// A colour swatch that can be clicked: a rectangle filled with the window's
// colour, framed in the window style's highlight colour while it is selected
// or under the pointer, with the title on top.

#include "ui/Window.h"

namespace vv {

class GuiResource;

class ColorButton : public Window {
 public:
  ColorButton();

  // The font only; other kinds are ignored.
  void AttachResource(GuiResource* resource) override;
  void DetachResource(GuiResource* resource) override;
  void Draw(int layer) override;
  // Under the pointer: queues its own onAction, whatever CallParentOnAction
  // says, then clicks.
  void OnClick(int x, int y) override;
  // An operation past the window's own that does nothing; classes built on
  // the swatch may give it meaning.
  virtual void SwatchOperation() {}

  GuiResource* FontResource() const { return font_; }

 private:
  GuiResource* font_ = nullptr;
};

}  // namespace vv
