#pragma once

// A row of up to three button pictures each followed by a short text, as
// the menus' help bar and the in-race pages show them ("[ENTER] SELECT
// [ESC] BACK"). Positions are screen pixels; the pictures take the GUI's
// screen scales.

#include <string_view>

namespace vv {

class Font;

struct HelpButtonPair {
  int icon = -1;              // button icon index, -1 for none
  std::u16string_view text;   // empty for none
  float alpha = 1;
};

// The row's width: per picture its width and 4 units, per text its width,
// and 32 units between a text and a picture after it.
float MeasureHelpButtonEntry(Font* font, const HelpButtonPair (&pairs)[3]);

// Draws the row from (x, y), placed by the font's alignment; pictures in
// white and texts in the font's colour, each at its pair's alpha. A text
// beside a picture taller than the line is centred on the picture.
void DrawHelpButtonEntry(Font* font, float x, float y, const HelpButtonPair (&pairs)[3]);

}  // namespace vv
