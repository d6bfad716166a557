/*
 * Draws the in-race widgets (sprites, boxes, images and text) and offers free functions for
 * rectangles, quads and bars. Positions are in units of a virtual screen; the code that adds
 * rectangles or quads to the renderer itself scales them to the back buffer by VirtualScreenScale.
 * Each drawing path for pictures first sets its material through Begin, since the vertices that
 * follow use it. Text goes through a font whose style is saved, changed and restored around each
 * use.
 */
#include "hud/InGameWidget.h"

#include <algorithm>
#include <cmath>

#include "app/PhraseTable.h"
#include "render/Font.h"
#include "render/FontRegistry.h"
#include "render/RenderTypes.h"
#include "render/Renderer.h"
#include "render/SpriteAtlas.h"
#include "ui/AnimatedWindowManager.h"
#include "ui/ButtonIcons.h"

namespace vv {

namespace {

// Handles of their own range, so that an animation-finished message of a
// GUI window is never taken for a widget's.
uint32_t g_nextHandle = 0x7E000000u;

// Null when there is no current renderer; callers then draw nothing.
Renderer* Begin(const Material* material) {
  Renderer* renderer = CurrentRenderer();
  if (renderer) renderer->Set2DMaterial(material);
  return renderer;
}

}  // namespace

const char* const BoxPieces::kNames[kCount] = {
    "ingame_top_left_solid", "ingame_top_solid", "ingame_top_right_solid", "ingame_left",
    "ingame_bottom_left",    "ingame_bottom",    "ingame_bottom_right",    "ingame_right",
    "ingame_centre",         "ingame_top_left",  "ingame_centre_top",      "ingame_top_right"};

// The axes scale apart, so a picture stretches with the screen's shape: for a 640 x 480 virtual
// screen, 1920 x 1080 gives 3 and 2.25. A size of 0 gives a scale of 1.
void VirtualScreenScale(float* sx, float* sy) {
  int width = 0, height = 0;
  BackBufferSize(&width, &height);
  *sx = width > 0 ? float(width) / kVirtualScreenWidth : 1.0f;
  *sy = height > 0 ? float(height) / kVirtualScreenHeight : 1.0f;
}

InGameWidget::InGameWidget() : handle_(g_nextHandle++) {}

InGameWidget::~InGameWidget() {
  // An animation must never step a widget that is gone.
  if (AnimatedWindowManager* animator = Manager()) animator->RemoveAnimations(0, this);
}

// Replaces the top byte and keeps the other colour bits. 0.5 gives 127.5, rounded to 128; a value
// that is not finite gives 0, since clamp would let NaN through.
void InGameWidget::SetAlpha(float alpha) {
  const float a = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 0.0f;
  color = (color & 0xFFFFFFu) | uint32_t(std::lround(a * 255.0f)) << 24;
}

// IsValid and IsSettled call each other up the chain of parents, so a widget is valid only when
// every ancestor has stopped animating. The chain must not loop.
bool InGameWidget::IsValid() { return !parent || parent->IsSettled(); }

// Adds the widget's own animation to the test; without an animation manager nothing can be moving.
bool InGameWidget::IsSettled() {
  if (!IsValid()) return false;
  const AnimatedWindowManager* animator = Manager();
  return !animator || !animator->Animates(this);
}

void SpriteWidget::Draw() {
  if (!sprite) return;
  Renderer* renderer = Begin(sprite->material);
  if (!renderer) return;
  const auto uv = sprite->TextureRect();
  Draw2DQuad(x, y, 1.0f, {w, h}, {uv[0], uv[1]}, {uv[2], uv[3]}, &color);
}

void BoxWidget::Draw() {
  if (!pieces) return;
  const BoxPieces& p = *pieces;
  const auto W = [&](int piece) { return p.rects[piece][2]; };
  const auto H = [&](int piece) { return p.rects[piece][3]; };
  // Style 0 takes the solid top row; any other style takes the second set. The sides, bottom and
  // centre are common to both.
  const int t0 = style == 0 ? BoxPieces::kTopLeftSolid : BoxPieces::kTopLeft;
  const int t1 = style == 0 ? BoxPieces::kTopSolid : BoxPieces::kCentreTop;
  const int t2 = style == 0 ? BoxPieces::kTopRightSolid : BoxPieces::kTopRight;
  // x and y are the box's centre, unlike ImageWidget, where they are the top left corner.
  const float L = x - w / 2, T = y - h / 2;
  // The sides fill what the top and bottom corners leave: a height of 100 with corners of 20 and
  // 10 leaves 70. The box must be larger than its corners for the pieces between them to have a
  // size. The right side borrows the left piece's width and the bottom left corner the bottom
  // right's size, so opposite pieces need to match.
  const float side = h - H(t0) - H(BoxPieces::kBottomLeft);
  const float bottomY = T + h - H(BoxPieces::kBottomRight);
  struct Placed {
    int piece;
    float x, y, w, h;
  } placed[] = {
      {t0, L, T, W(t0), H(t0)},
      {t1, L + W(t0), T, w - 2 * W(t0), H(t0)},
      {t2, L + w - W(t2), T, W(t2), H(t2)},
      {BoxPieces::kLeft, L, T + H(t0), W(BoxPieces::kLeft), side},
      {BoxPieces::kRight, L + w - W(BoxPieces::kLeft), T + H(t0), W(BoxPieces::kLeft), side},
      {BoxPieces::kBottomRight, L + w - W(BoxPieces::kLeft), bottomY, W(BoxPieces::kBottomRight),
       H(BoxPieces::kBottomRight)},
      {BoxPieces::kBottomLeft, L, bottomY, W(BoxPieces::kBottomRight), H(BoxPieces::kBottomRight)},
      {BoxPieces::kBottom, L + W(BoxPieces::kBottomRight), bottomY, w - 2 * W(BoxPieces::kBottomRight),
       H(BoxPieces::kBottomRight)},
      {BoxPieces::kCentre, L + W(BoxPieces::kLeft), T + H(t0), w - 2 * W(BoxPieces::kLeft),
       h - H(BoxPieces::kBottomRight) - H(t0)},
  };
  for (const Placed& q : placed)
    DrawTexturedRect(q.x, q.y, q.w, q.h, color, p.material, p.rects[q.piece], p.textureWidth, p.textureHeight);
}

// tex already holds texture coordinates for the two corners, so no texture size is needed here.
void ImageWidget::Draw() {
  Renderer* renderer = Begin(material);
  if (!renderer) return;
  float sx = 1, sy = 1;
  VirtualScreenScale(&sx, &sy);
  renderer->AddRect({x * sx, y * sy, (x + w) * sx, (y + h) * sy, tex[0], tex[1], tex[2], tex[3], color});
}

// Keeps the phrase's original line breaks; WrapText has to run again after a new phrase.
void TextWidget::SetPhrase(int32_t phrase) {
  const PhraseTable* phrases = PhraseTable::Instance();
  text_ = phrases ? phrases->Get(phrase) : PhraseTable::kNoText;
}

// Looks the font up by name at each use, so the widget holds no pointer that could outlive the
// font.
Font* TextWidget::FindFont() const {
  const FontRegistry* fonts = FontRegistry::Instance();
  return fonts && !font_.empty() ? fonts->Find(font_.c_str()) : nullptr;
}

void TextWidget::Draw() {
  Font* font = FindFont();
  if (!font) return;
  float sx = 1, sy = 1;
  VirtualScreenScale(&sx, &sy);
  // Only the low two bits count: 1 centres, 2 aligns right, and 0 and 3 align left.
  const int alignment = (align & 3) == 1 ? int(kTextCentered) : (align & 3) == 2 ? int(kTextRightAligned) : 0;
  TextStyle style;
  TextStyle::Save(font, &style, alignment, sx, sy, color);
  DrawTextWithButtonIcons(font, text_, x * sx, y * sy);
  TextStyle::Restore(&style);
}

// Lines are measured in virtual units, as the widget's width is: measured
// in device pixels they would break at a fraction of the width on any
// screen larger than 640 x 480.
void TextWidget::WrapText() {
  Font* font = FindFont();
  if (!font) return;
  TextStyle style;
  TextStyle::Save(font, &style, -1, 1.0f, 1.0f, 0xFFFFFFFFu);
  // Measures with icons, as Draw does, so that button icons count towards the line's width.
  const auto tooWide = [&](size_t from, size_t to) {
    float width = 0;
    MeasureTextWithIcons(font, std::u16string_view(text_).substr(from, to - from), false, &width, nullptr);
    return width > w;
  };
  size_t lineStart = 0;
  bool hasBreak = false;
  size_t lastBreak = 0;
  // A line is tested at each blank, and when it is too wide the blank before becomes the line
  // break. If five letters fit, "aa bb cc" passes at the first two blanks and fails at the end,
  // giving "aa bb" and "cc". Blanks are replaced in place, so the length and the indices hold.
  for (size_t i = 0; i < text_.size(); ++i) {
    const char16_t c = text_[i];
    if (c != u' ' && c != u'\t' && c != u'\n') continue;
    // The last blank must lie in the current line; a single word wider than the widget stays
    // whole.
    if (tooWide(lineStart, i) && hasBreak && lastBreak >= lineStart) {
      text_[lastBreak] = u'\n';
      lineStart = lastBreak + 1;
    }
    hasBreak = true;
    lastBreak = i;
    if (c == u'\n') lineStart = i + 1;
  }
  // The last word has no blank after it, so its line is tested here.
  if (hasBreak && lastBreak >= lineStart && tooWide(lineStart, text_.size())) text_[lastBreak] = u'\n';
  TextStyle::Restore(&style);
}

// Measured at a scale of 1, so the size is in virtual units whatever the screen. Without a font it
// is zero.
GuiPoint TextWidget::Measure() {
  Font* font = FindFont();
  if (!font) return {};
  TextStyle style;
  TextStyle::Save(font, &style, -1, 1.0f, 1.0f, font->color);
  float width = 0, height = 0;
  MeasureTextWithIcons(font, text_, false, &width, &height);
  TextStyle::Restore(&style);
  return {width, height};
}

// source is x, y, width and height in texels: x 16 and width 32 in a texture 64 wide give
// coordinates from 0.25 to 0.75. A texture side that is 0, negative or NaN draws nothing.
void DrawTexturedRect(float x, float y, float w, float h, uint32_t color, const Material* material,
                      const float source[4], float textureWidth, float textureHeight) {
  Renderer* renderer = Begin(material);
  if (!renderer || !(textureWidth > 0) || !(textureHeight > 0)) return;
  float sx = 1, sy = 1;
  VirtualScreenScale(&sx, &sy);
  renderer->AddRect({x * sx, y * sy, (x + w) * sx, (y + h) * sy, source[0] / textureWidth, source[1] / textureHeight,
                     (source[0] + source[2]) / textureWidth, (source[1] + source[3]) / textureHeight, color});
}

void DrawAtlasSprite(const AtlasSprite& sprite, float x, float y, float w, float h, const uint32_t* color, float alpha) {
  Renderer* renderer = Begin(sprite.material);
  if (!renderer) return;
  const auto uv = sprite.TextureRect();
  Draw2DQuad(x, y, alpha, {w, h}, {uv[0], uv[1]}, {uv[2], uv[3]}, color);
}

void DrawFlatQuad(const float xs[4], const float ys[4], uint32_t color, const Material* flat) {
  Renderer* renderer = Begin(flat);
  if (!renderer) return;
  float sx = 1, sy = 1;
  VirtualScreenScale(&sx, &sy);
  // The corners must come in the order top left, top right, bottom right, bottom left to match
  // these coordinates.
  const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
  Vertex2D v[4];
  // Corners are rounded to whole pixels after scaling, so quads that share a corner meet on the
  // same pixel.
  for (int i = 0; i < 4; ++i)
    v[i] = {std::floor(xs[i] * sx + 0.5f), std::floor(ys[i] * sy + 0.5f), 1.0f, color, us[i], vs[i]};
  renderer->AddQuad(v);
}

// The fill is drawn second, over the background, and grows from the left: a fraction of 0.25 of a
// bar 100 wide covers 25. A fraction that is not finite shows an empty bar.
void DrawFillBar(float x, float y, float w, float h, float fraction, uint32_t backColor, uint32_t fillColor,
                 const Material* flat) {
  const float whole[4] = {0, 0, 1, 1};
  const float f = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
  DrawTexturedRect(x, y, w, h, backColor, flat, whole, 1, 1);
  DrawTexturedRect(x, y, w * f, h, fillColor, flat, whole, 1, 1);
}

}  // namespace vv
