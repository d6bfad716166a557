#pragma once

// The small retained widgets of the in-race screens: a sprite, a framed
// box, a textured or flat image and a text, placed on the 640 x 480 virtual
// screen. The in-game flow's animator moves and fades them through the
// animation-target interface; a widget with a parent waits, unanimated,
// until the parent's own animations are over, which is how the menu's
// icons rise only after its bars have arrived. Also the flat drawing
// helpers the in-race pages share. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/AnimationTarget.h"

namespace vv {

struct AtlasSprite;
struct Material;
class Font;

// Device pixels per virtual unit (the back buffer over 640 x 480; 1 and 1
// when no device is drawn on).
void VirtualScreenScale(float* sx, float* sy);

class InGameWidget : public AnimationTarget {
 public:
  InGameWidget();
  ~InGameWidget() override;

  GuiPoint GetPosition() override { return {x, y}; }
  void SetPosition(float px, float py) override {
    x = px;
    y = py;
  }
  GuiPoint GetSize() override { return {w, h}; }
  void SetSize(float width, float height) override {
    w = width;
    h = height;
  }
  uint32_t GetColour() override { return color; }
  // The colour is only ever set from outside, by its RGB bytes.
  void SetColour(uint32_t) override {}
  float GetAlpha() override { return float(color >> 24) / 255.0f; }
  void SetAlpha(float alpha) override;
  // Animated once the parent has settled.
  bool IsValid() override;
  // The animation-finished message names the widget by this handle.
  uint32_t MessageHandle() const override { return handle_; }

  // Enabled, and no animation of its animator runs on it.
  bool IsSettled();
  virtual void Draw() {}

  // The RGB bytes, keeping the alpha byte.
  void SetRgb(uint32_t rgb) { color = (color & 0xFF000000u) | (rgb & 0xFFFFFFu); }

  float x = 0, y = 0, w = 0, h = 0;
  uint32_t color = 0xFFFFFFFFu;
  int align = 0;
  InGameWidget* parent = nullptr;

 private:
  uint32_t handle_;
};

// A menu item: its icon, caption, message and page.
class SpriteWidget : public InGameWidget {
 public:
  void Draw() override;

  const AtlasSprite* sprite = nullptr;
  std::u16string caption;
  int32_t messageId = 0;
  int32_t page = 0;
  int index = 0;
};

// The pieces of the menu box's frame: one texture, twelve rectangles in
// texels, read from "data/menu/ingame_box_pieces.qed".
struct BoxPieces {
  enum Piece {
    kTopLeftSolid,
    kTopSolid,
    kTopRightSolid,
    kLeft,
    kBottomLeft,
    kBottom,
    kBottomRight,
    kRight,
    kCentre,
    kTopLeft,
    kCentreTop,
    kTopRight,
    kCount
  };
  static const char* const kNames[kCount];
  Material* material = nullptr;
  float textureWidth = 1, textureHeight = 1;
  float rects[kCount][4] = {};
};

// The frame of a message: nine pieces stretched around its centre.
class BoxWidget : public InGameWidget {
 public:
  void Draw() override;
  int style = 0;
  const BoxPieces* pieces = nullptr;
};

// The dim panel and the bars: a material over a texture rectangle.
class ImageWidget : public InGameWidget {
 public:
  void Draw() override;
  void SetMaterial(const Material* m) { material = m; }
  void SetTexCoords(float left, float top, float right, float bottom) {
    tex[0] = left;
    tex[1] = top;
    tex[2] = right;
    tex[3] = bottom;
  }
  // Off: not drawn (the view-race page shows the race behind).
  const Material* material = nullptr;
  float tex[4] = {0, 0, 1, 1};
};

class TextWidget : public InGameWidget {
 public:
  void Draw() override;
  void SetText(std::u16string_view text) { text_.assign(text); }
  // The phrase, or the table's "NO_TEXT" without one.
  void SetPhrase(int32_t phrase);
  const std::u16string& GetText() const { return text_; }
  void SetFont(const char* name) { font_ = name ? name : ""; }
  const std::string& FontName() const { return font_; }
  // Line feeds put in place of the blanks after which a line would be
  // wider than the widget; a text without blanks stays as it is.
  void WrapText();
  // The widest line and the height of the lines at the font's own size,
  // button tokens as their pictures and colour escapes as nothing.
  GuiPoint Measure();

 private:
  Font* FindFont() const;
  std::u16string text_;
  std::string font_;
};

// A sprite's current frame at a virtual place and size.
void DrawAtlasSprite(const AtlasSprite& sprite, float x, float y, float w, float h, const uint32_t* color, float alpha);
// A rectangle of the virtual screen with a texture rectangle given in
// texels {x, y, w, h} of a texture of the size.
void DrawTexturedRect(float x, float y, float w, float h, uint32_t color, const Material* material,
                      const float source[4], float textureWidth, float textureHeight);
// A quad of four virtual corners, snapped to whole pixels, in one colour.
void DrawFlatQuad(const float xs[4], const float ys[4], uint32_t color, const Material* flat);
// A bar: the whole rectangle in the back colour, then the fraction (0..1)
// of it from the left in the fill colour.
void DrawFillBar(float x, float y, float w, float h, float fraction, uint32_t backColor, uint32_t fillColor,
                 const Material* flat);

}  // namespace vv
