/*
 * Measures and draws HUD text in a font looked up by name, at a given scale, alignment and colour.
 * Each call sets the shared font's style through a Styled object, measures under that style, turns
 * the anchor x into a left edge, draws, and has the style put back on return. A missing font makes
 * the calls do nothing or return 0. RestartHudEffect starts an entry of the current flow's effect
 * list, which DrawHudEffectText later draws by the same index.
 */
#include "hud/HudText.h"

#include <algorithm>
#include <cmath>

#include "game/flow/GameFlow.h"
#include "hud/InGameFlow.h"
#include "render/Font.h"
#include "render/FontRegistry.h"
#include "ui/ButtonIcons.h"
#include "ui/TextEffectList.h"

namespace vv {

namespace {

constexpr size_t kUnits = 512;

// The text with its terminator, cut to the buffer.
struct Terminated {
  // Views need not end in a zero, which the font calls rely on; text past 511 units is dropped.
  explicit Terminated(std::u16string_view text) {
    const size_t n = std::min(text.size(), kUnits - 1);
    std::copy(text.begin(), text.begin() + ptrdiff_t(n), units);
    units[n] = 0;
  }
  char16_t units[kUnits];
};

float Width(Font& font, const char16_t* text) {
  float w = 0, h = 0;
  font.MeasureText(text, &w, &h, false, true);
  // A width that is not finite counts as 0, so that it cannot spoil the alignment.
  return std::isfinite(w) ? w : 0.0f;
}

float AlignedX(float x, float width, HudAlign align) {
  if (align == HudAlign::kCentre) return x - width / 2;
  if (align == HudAlign::kRight) return x - width;
  return x;
}

void Log(const char* font, std::u16string_view text, float x, float y, float width, uint32_t colour) {
  // Records only while a log is attached, with the left edge after alignment rather than the
  // anchor.
  if (hudTextLog) hudTextLog->push_back({font, std::u16string(text), x, y, width, colour});
}

// Sets the style for one text and puts it back when it goes.
class Styled {
 public:
  Styled(Font* font, float sx, float sy, uint32_t colour, float spacing) : font_(font) {
    if (!font_) return;
    TextStyle::Save(font_, &saved_, 0, sx, sy, colour);
    font_->extraSpacing = spacing;
  }
  ~Styled() {
    if (font_) TextStyle::Restore(&saved_);
  }
  // A copy would restore the same saved style a second time.
  Styled(const Styled&) = delete;
  Styled& operator=(const Styled&) = delete;

 private:
  Font* font_;
  TextStyle saved_;
};

}  // namespace

Font* FindHudFont(const char* name) {
  const FontRegistry* fonts = FontRegistry::Instance();
  return fonts ? fonts->Find(name) : nullptr;
}

uint32_t HudColour(int entry, float opacity) {
  const GameFlow* game = GameFlow::Instance();
  const uint32_t* palette = game ? game->Palette() : nullptr;
  // Without a palette, or with an entry outside 0 to 255, the colour is opaque white.
  const uint32_t colour = palette && entry >= 0 && entry < 256 ? palette[entry] : 0xFFFFFFFFu;
  const float a = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 0.0f;
  // The opacity scales the entry's own alpha: an alpha of 128 at 0.5 gives 64.
  const auto alpha = uint32_t(std::lround(float(colour >> 24) * a));
  return (alpha << 24) | (colour & 0xFFFFFFu);
}

float MeasureHudText(const char* fontName, std::u16string_view text, float sx, float sy) {
  Font* font = FindHudFont(fontName);
  if (!font) return 0.0f;
  // The scale must be set before measuring, as it affects the width; the colour stays the font's
  // own because nothing is drawn.
  Styled styled(font, sx, sy, font->color, 0.0f);
  const Terminated t(text);
  return Width(*font, t.units);
}

float DrawHudText(const char* fontName, std::u16string_view text, float x, float y, HudAlign align, float sx,
                  float sy, uint32_t colour) {
  Font* font = FindHudFont(fontName);
  if (!font || text.empty()) return 0.0f;
  Styled styled(font, sx, sy, colour, 0.0f);
  const Terminated t(text);
  const float width = Width(*font, t.units);
  const float left = AlignedX(x, width, align);
  font->DrawString(t.units, left, y);
  Log(fontName, text, left, y, width, colour);
  return width;
}

void DrawHudIconText(const char* fontName, std::u16string_view text, float x, float y, HudAlign align, float sx,
                     float sy, uint32_t colour, float fit) {
  Font* font = FindHudFont(fontName);
  if (!font || text.empty()) return;
  float width = 0, height = 0;
  {
    // The inner scope ends this style before the final one is saved below.
    Styled measuring(font, sx, sy, colour, 0.0f);
    MeasureTextWithIcons(font, text, false, &width, &height);
  }
  // Too wide for its room (a long key name): the line shrinks as a whole,
  // its middle where it was.
  if (fit > 0 && width > fit && std::isfinite(width)) {
    const float k = fit / width;
    sx *= k, sy *= k;
    y += height * (1 - k) / 2;
  }
  Styled styled(font, sx, sy, colour, 0.0f);
  // Measured again because the scale may have shrunk, and the alignment needs the final width.
  MeasureTextWithIcons(font, text, false, &width, &height);
  const float left = AlignedX(x, width, align);
  DrawTextWithButtonIcons(font, text, left, y);
  Log(fontName, text, left, y, width, colour);
}

void RestartHudEffect(int effect, int kind, float seconds, int parameter, float delay) {
  InGameFlow* flow = InGameFlow::Current();
  TextEffectList* effects = flow ? flow->TextEffects() : nullptr;
  if (!effects) return;
  effects->SetEffect(effect, kind, seconds, parameter);
  effects->StopEffect(effect);
  // Started `delay` ahead of the list's clock: until then it draws as at
  // its start.
  const float now = effects->Clock();
  effects->SetClock(now + delay);
  effects->StartEffect(effect);
  // The clock belongs to the whole list, so it goes back at once and the other effects keep their
  // timing.
  effects->SetClock(now);
}

void DrawHudEffectText(int effect, const char* fontName, const std::u16string& text, float x, float y,
                       HudAlign align, float sx, float sy, uint32_t colour, float wrap, float spacing) {
  Font* font = FindHudFont(fontName);
  if (!font || text.empty()) return;
  Styled styled(font, sx, sy, colour, spacing);
  float width = Width(*font, text.c_str());
  // Wrapped text is aligned by its box: 500 wide with a wrap of 400, centred on 320, starts at
  // 120.
  if (wrap > 0) width = std::min(width, wrap);
  const float left = AlignedX(x, width, align);
  InGameFlow* flow = InGameFlow::Current();
  TextEffectList* effects = flow ? flow->TextEffects() : nullptr;
  // An index the list does not know falls through to plain drawing, as does a missing flow or
  // list.
  if (effects && effects->Lookup(effect)) effects->DrawEffect(effect, left, y, text, font, wrap);
  else if (wrap > 0) font->DrawTextWrapped(text.c_str(), left, y, wrap);
  else font->DrawString(text.c_str(), left, y);
  Log(fontName, text, left, y, width, colour);
}

}  // namespace vv
