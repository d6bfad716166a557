/*
 * Lays out and draws the help row in one left-to-right walk over its three pairs, with spacings in
 * GUI units multiplied by the screen scale. Measuring and drawing repeat the same advances, so a
 * spacing changed in one has to change in the other, or centred and right-aligned rows shift.
 * Drawing borrows the font's colour and alignment and puts both back before it returns.
 */
#include "ui/HelpButtonEntry.h"

#include <algorithm>
#include <cmath>

#include "render/Font.h"
#include "render/Renderer.h"
#include "render/SpriteAtlas.h"
#include "ui/ButtonIcons.h"
#include "ui/GuiDraw.h"

namespace vv {

namespace {

// Null for a negative index or while no ButtonIcons instance exists; the width then counts as 0.
const AtlasSprite* Picture(int icon) {
  ButtonIcons* icons = ButtonIcons::Instance();
  return icon >= 0 && icons ? icons->Icon(icon) : nullptr;
}

float PictureWidth(int icon) {
  const AtlasSprite* sprite = Picture(icon);
  return sprite ? sprite->Size()[0] * GuiDrawing().scaleX : 0.0f;
}

float TextWidth(Font* font, std::u16string_view text) {
  float width = 0;
  MeasureTextWithIcons(font, text, false, &width, nullptr);
  return width;
}

// Scales the alpha byte and keeps the colour bits: alpha 128 at 0.5 becomes 64.
uint32_t WithAlpha(uint32_t color, float alpha) {
  const float a = float(color >> 24) * std::clamp(alpha, 0.0f, 1.0f);
  return uint32_t(std::lround(a)) << 24 | (color & 0xFFFFFFu);
}

}  // namespace

// At scale 1, two pairs with pictures 20 wide and texts 50 and 40 wide give (20 + 4 + 50 + 32) +
// (20 + 4 + 40) = 170.
float MeasureHelpButtonEntry(Font* font, const HelpButtonPair (&pairs)[3]) {
  const float sx = GuiDrawing().scaleX;
  float width = 0;
  for (int i = 0; i < 3; ++i) {
    if (pairs[i].icon != -1) width += PictureWidth(pairs[i].icon) + 4 * sx;
    if (!pairs[i].text.empty()) {
      width += TextWidth(font, pairs[i].text);
      if (i + 1 < 3 && pairs[i + 1].icon != -1) width += 32 * sx;
    }
  }
  return width;
}

void DrawHelpButtonEntry(Font* font, float x, float y, const HelpButtonPair (&pairs)[3]) {
  if (!font) return;
  const float sx = GuiDrawing().scaleX, sy = GuiDrawing().scaleY;
  const uint32_t savedColor = font->color, savedAlignment = font->alignment;
  if (savedAlignment & (kTextCentered | kTextRightAligned)) {
    const float width = MeasureHelpButtonEntry(font, pairs);
    // A row 170 wide at x 400 starts at 315 when centred and at 230 when right-aligned; centring
    // wins if both bits are set.
    x -= savedAlignment & kTextCentered ? width / 2 : width;
  }
  // x is now the row's left edge, so the texts are drawn with neither bit set.
  font->alignment = savedAlignment & ~uint32_t(kTextCentered | kTextRightAligned);
  const float lineHeight = font->Data().lineHeight * font->scaleY * GlobalFontScale();
  for (int i = 0; i < 3; ++i) {
    const HelpButtonPair& pair = pairs[i];
    float pictureHeight = 0;
    if (pair.icon != -1) {
      if (const AtlasSprite* sprite = Picture(pair.icon)) {
        const auto size = sprite->Size();
        pictureHeight = size[1] * sy;
        const uint32_t white = WithAlpha(0xFFFFFFFFu, pair.alpha);
        if (Renderer* renderer = CurrentRenderer()) {
          renderer->Begin2D();
          renderer->Set2DMaterial(sprite->material);
          SpriteAtlas::Draw2DQuadClipped(sprite, x, y, size[0] * sx, pictureHeight, &white);
          renderer->End2D();
        }
      }
      x += PictureWidth(pair.icon) + 4 * sx;
    }
    if (!pair.text.empty()) {
      const float textY = pictureHeight > lineHeight ? y + (pictureHeight - lineHeight) / 2 : y;
      font->color = WithAlpha(savedColor, pair.alpha);
      DrawTextWithButtonIcons(font, pair.text, x, textY);
      font->color = savedColor;
      x += TextWidth(font, pair.text);
      if (i + 1 < 3 && pairs[i + 1].icon != -1) x += 32 * sx;
    }
  }
  font->alignment = savedAlignment;
}

}  // namespace vv
