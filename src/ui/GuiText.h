#pragma once

// Window text with colour escapes, shared by the GUI and the in-race
// screens: "##" is one "#", "#" and decimal digits switch to that entry of
// the overlay palette keeping the opacity, any other "#" is itself.

#include <cstdint>
#include <string>
#include <string_view>

namespace vv {

class Font;

// The palette entry of an escape at text[at] ("#" then digits below 256)
// and its length; -1 when there is none.
int ParseColourEscape(std::u16string_view text, size_t at, size_t* length);

// The widest line and the height of the lines at the font's scales.
void MeasureTextWithEscapes(const std::u16string& text, Font* font, bool firstLineOnly, float* width,
                            float* height);

// Character by character from (x, y), each line placed by the font's
// alignment and one line height lower than the last, plus `lineOffset`
// (a window's text line adjust); `palette` null takes the application's
// overlay palette.
void DrawTextWithEscapes(Font* font, float x, float y, const std::u16string& text,
                         const uint32_t* palette = nullptr, float lineOffset = 0);

// Text at the box's position (virtual screen) with the font at scale x the
// GUI scale, in the colour under the global alpha; the font is put back.
void DrawStaticText(float x, float y, Font* font, uint32_t color, const std::u16string& text, float scale,
                    int alignment);

// One pass of escape-aware drawing with a font: the palette (the
// application's overlay palette when none is given), the font's colour and
// alignment kept to be put back when the pass ends, the alignment cleared
// so that each line is placed by the pass itself, and one batch for the
// whole text, so its glyphs go to the renderer together.
class EscapedTextPass {
 public:
  EscapedTextPass(Font* font, const uint32_t* palette);
  ~EscapedTextPass();
  EscapedTextPass(const EscapedTextPass&) = delete;
  EscapedTextPass& operator=(const EscapedTextPass&) = delete;

  const uint32_t* palette;
  const uint32_t savedColor;
  const uint32_t savedAlignment;
  // Where a line of this width starts for the kept alignment about x.
  float LineX(float x, float lineWidth) const;

 private:
  Font* font_;
};

// A copy with line breaks where the previous space of a too-wide line
// stood; a word longer than the width stays on its line.
std::u16string WrapText(Font* font, const std::u16string& text, float width);

}  // namespace vv
