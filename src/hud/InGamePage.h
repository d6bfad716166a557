#pragma once

// The base of every full-screen page the in-game flow shows over a race
// (standings, results tables, confirmations): its 300 ms cross-fade, its
// input focus and its clock. The flow's page table (InGameFlow's
// BuildPages, OpenPage ...) brings pages to the front and fades them; the
// pages themselves draw on the 640 x 480 virtual screen with every colour's
// alpha multiplied by the page's opacity. Also the drawing helpers the
// pages share. Main thread only.

#include <cstddef>
#include <cstdint>

#include "hud/InGamePageLayouts.h"
#include "render/Font.h"

namespace vv {

class PageTextList;
class PlayerRecord;
class Renderer;
struct Material;
struct PlayerInfo;

class MenuPage {
 public:
  static constexpr uint32_t kFadeMs = 300;

  explicit MenuPage(const char* pageTitle) : title(pageTitle) {}
  virtual ~MenuPage() = default;
  MenuPage(const MenuPage&) = delete;
  MenuPage& operator=(const MenuPage&) = delete;

  // Hidden, unfocused, its clock at 0; pages reset their selection here.
  virtual void Open();
  virtual void HideNow();
  // Runs the fade's and the page's clocks by the frame; pages then draw.
  virtual void Draw(int32_t ms);
  // Steps the fade; pages then read their buttons (only while focused).
  virtual void Update();
  virtual void FadeOut() { StartFade(0); }
  virtual void FadeIn() { StartFade(1); }
  virtual void SetFocus(bool flag) { focused = flag; }

  const char* title;
  uint32_t clockMs = 0;
  uint32_t fadeMs = 0;
  bool fading = false;
  bool focused = false;
  float fade = 0;
  float fadeFrom = 0;
  float fadeTo = 0;

 private:
  void StartFade(float to);
};

// A colour of the overlay palette (its id masked to 0-255; white without a
// palette) with alpha x opacity as its alpha byte, the alpha clamped to 0-1.
uint32_t PageColour(int32_t paletteId, float alpha, float opacity);

// The 2-D state every page draws in: the renderer in its 2-D batch with an
// identity world, the flow's flat material, and the scale from the virtual
// screen to the device. Null renderer: nothing can be drawn.
struct PageCanvas {
  Renderer* renderer = nullptr;
  float sx = 1, sy = 1;
  static PageCanvas Begin();
  void End();
};

// The rows of a page laid out by a bar layout (the standings, the sound
// options): its title, then per row a left and a right bar, free
// quadrilaterals from the layout's corners (left up, right up, right down,
// left down in drawing order), each row moved right by its adjustment and
// down by the row advance, as are the row's texts.
class PageBarRows {
 public:
  // Adds the title, large and centred in the layout's title colour.
  PageBarRows(const PageBarLayout& layout, PageTextList& texts, int32_t titlePhrase, float fade);
  // The next row's two bars; the row after it moves on.
  void DrawRow(bool selected);
  // A text's place moved on to the next row.
  void Advance(PageVec2& at, const PageVec2& adjust) const {
    at.x += adjust.x;
    at.y += adjust.y + b_.RowAdvance;
  }

 private:
  struct Quad {
    float xs[4], ys[4];
    void Advance(const PageVec4& adjust, float rowAdvance);
  };
  const PageBarLayout& b_;
  float fade_;
  Quad left_, right_;
};

// The flow's untextured material of the pages' bars (null without a flow).
const Material* PageFlatMaterial();

// A font by name with its style saved; restored when the scope ends.
class PageFont {
 public:
  PageFont(const char* name, int alignment, float sx, float sy, uint32_t colour);
  ~PageFont();
  PageFont(const PageFont&) = delete;
  PageFont& operator=(const PageFont&) = delete;
  Font* operator->() const { return font_; }
  explicit operator bool() const { return font_ != nullptr; }
  Font* Get() const { return font_; }
  // The line height at the font's current scale, in device pixels.
  float LineHeight() const;
  // Draws at a virtual place in a colour and alignment.
  void Draw(float x, float y, uint32_t colour, int alignment, const char16_t* text) const;

 private:
  Font* font_ = nullptr;
  TextStyle style_;
  float sx_ = 1, sy_ = 1;
};

// One text a page draws this frame: a phrase (kept by pointer) or a short
// formatted text (kept in the entry), its font, place, colour and
// alignment, and a wrapping width (0: none).
struct PageText {
  enum FontKind { kSmall, kLarge, kMedium };
  static constexpr size_t kUnits = 64;
  FontKind font = kSmall;
  float x = 0, y = 0;
  uint32_t colour = 0;
  int alignment = 0;
  float wrapWidth = 0;
  // Drawn with its button pictures and colour escapes.
  bool withIcons = false;
  const char16_t* text = nullptr;
  char16_t buffer[kUnits] = {};
};

// The texts of a page's frame, gathered while its shapes are drawn and then
// drawn over them font by font. Fixed room: a frame allocates nothing; texts
// past the room are left out.
class PageTextList {
 public:
  static constexpr int kCapacity = 160;
  void Clear() { count_ = 0; }
  // A phrase or a text that outlives the frame.
  PageText* Add(PageText::FontKind font, float x, float y, uint32_t colour, int alignment, const char16_t* text);
  // A text formatted into the entry.
  PageText* Format(PageText::FontKind font, float x, float y, uint32_t colour, int alignment, const char16_t* format,
                   ...);
  // Every text in its font with scale (sx, sy); each font's state is
  // restored afterwards.
  void DrawAll(float sx, float sy) const;
  int Count() const { return count_; }
  const PageText& At(int i) const { return items_[i]; }
  // The first text equal to the one given, or null.
  const PageText* Find(const char16_t* text) const;

 private:
  PageText items_[kCapacity];
  int count_ = 0;
};

// The current rules' records in the order the rules keep them (their
// ranking once they have ranked every record, else slot order); the pages
// never sort. Null past the end or without rules.
int PageRecordCount();
const PlayerRecord* PageRecordAt(int row);
// The game's player information of a record's participant (null: none).
const PlayerInfo* PageInfoOf(const PlayerRecord& record);
// The row of a player on this machine is drawn selected.
bool PageRowSelected(const PlayerRecord& record);
// The participant's name: at most its 16 units, with or without a
// terminator.
PageText* AddPageName(PageTextList& texts, PageText::FontKind font, float x, float y, uint32_t colour,
                      int alignment, const PlayerRecord& record);
// Minutes, seconds and hundredths (truncated) as "%d'%02d''%02d".
void FormatPageTime(char16_t* out, size_t capacity, int32_t ms);

// A phrase of the current language, the table's fallback without one.
const char16_t* PagePhrase(int32_t number);

}  // namespace vv
