#pragma once

// The race HUD's text drawing: a font found by name, a palette colour with
// an opacity, a scale and an alignment, at a device-pixel position; the
// font's style is put back afterwards. A test may keep a log of every text
// drawn (off by default: the log costs an allocation a text).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vv {

class Font;

enum class HudAlign { kLeft, kCentre, kRight };

struct HudDrawnText {
  std::string font;
  std::u16string text;
  float x = 0, y = 0;  // where the text starts, device pixels
  float width = 0;     // its measured width
  uint32_t colour = 0;
};

// The log tests read; null (the default) keeps none.
inline std::vector<HudDrawnText>* hudTextLog = nullptr;

Font* FindHudFont(const char* name);
// The palette entry with its alpha scaled by the opacity (white without a
// palette).
uint32_t HudColour(int entry, float opacity = 1.0f);
// The text's width in device pixels at the scale (0 without a font).
float MeasureHudText(const char* font, std::u16string_view text, float scaleX, float scaleY);
// Draws and returns the width drawn (0 when nothing was drawn).
float DrawHudText(const char* font, std::u16string_view text, float x, float y, HudAlign align, float scaleX,
                  float scaleY, uint32_t colour);
// The same through the button-icon text (tokens become pictures); a `fit`
// above 0 shrinks a line wider than that many pixels to that width.
void DrawHudIconText(const char* font, std::u16string_view text, float x, float y, HudAlign align, float scaleX,
                     float scaleY, uint32_t colour, float fit = 0.0f);
// Sets a text effect of the in-game flow's list and starts it afresh
// (nothing without a list).
void RestartHudEffect(int effect, int kind, float seconds, int parameter, float delay = 0.0f);
// The same through a text effect of the in-game flow's list (plain when
// there is no list); `wrap` above 0 wraps to that width.
void DrawHudEffectText(int effect, const char* font, const std::u16string& text, float x, float y, HudAlign align,
                       float scaleX, float scaleY, uint32_t colour, float wrap = 0.0f, float spacing = 0.0f);

}  // namespace vv
