#pragma once

// What the front end lends the parts it draws with: the flat material of
// untextured rectangles, the garage's bar sprite, its fonts and the overlay
// palette. The screen scales are the GUI's (GuiDrawing()).

#include <cstdint>

namespace vv {

class Font;
struct AtlasSprite;
struct Material;

struct FrontEndView {
  const Material* flat = nullptr;            // null: the window manager's blank material
  const AtlasSprite* purchaseBar = nullptr;  // null: no bar under the confirmation line
  Font* boxFont = nullptr;    // the modal boxes' font (small or medium by language)
  Font* helpFont = nullptr;   // the help bar's font (medium)
  const uint32_t* palette = nullptr;   // null: the application's overlay palette
};

// The overlay palette's entry, or white without a palette.
uint32_t PaletteColour(const FrontEndView& view, int entry);

}  // namespace vv
