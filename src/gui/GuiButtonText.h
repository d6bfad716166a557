#pragma once

// The game's overlays draw lines with button pictures through this: it
// hands them to the GUI toolkit's table of button icons.

#include "game/GameButtonText.h"
#include "ui/ButtonIcons.h"

namespace vv {

class GuiButtonText : public GameButtonText {
 public:
  void DrawTextWithButtonIcons(Font& font, std::u16string_view text, float x, float y) override {
    vv::DrawTextWithButtonIcons(&font, text, x, y);
  }
  const AtlasSprite* ButtonIcon(int index) override {
    ButtonIcons* icons = ButtonIcons::Instance();
    return icons ? icons->Icon(index) : nullptr;
  }
};

}  // namespace vv
