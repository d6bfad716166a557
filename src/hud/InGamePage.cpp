/*
 * Keeps the fade, clock and focus of a full-screen page and supplies the drawing helpers the pages
 * share. Draw adds up the frame time and Update turns it into an opacity, which goes into the
 * colours through PageColour. Bars are drawn straight away, while texts are gathered in a
 * PageTextList and painted when DrawAll is called, so that they can lie over the shapes. The
 * record helpers read the current rules and game, and give null, zero or false when these are
 * absent.
 */
#include "hud/InGamePage.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <string_view>

#include "app/PhraseTable.h"
#include "core/WideFormat.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceData.h"
#include "game/rules/GameRules.h"
#include "game/rules/PlayerRecord.h"
#include "hud/InGameFlow.h"
#include "hud/InGameWidget.h"
#include "render/FontRegistry.h"
#include "render/Renderer.h"
#include "ui/ButtonIcons.h"

namespace vv {

// Leaves the page fully transparent with no fade running, so a FadeIn that follows starts afresh
// from 0.
void MenuPage::Open() {
  clockMs = 0;
  fade = 0;
  fading = false;
  focused = false;
}

void MenuPage::HideNow() {
  fade = 0;
  fading = false;
  focused = false;
}

void MenuPage::Draw(int32_t ms) {
  // The clocks are unsigned, so a negative frame time is taken as 0 instead of wrapping to a huge
  // step.
  const auto step = uint32_t(std::max(ms, 0));
  if (fading) fadeMs += step;
  clockMs += step;
}

void MenuPage::Update() {
  if (!fading) return;
  // The factor is 1 / kFadeMs: after 150 ms t is 0.5. It has to stay in step with kFadeMs, which
  // StartFade uses to turn a fade round.
  float t = float(fadeMs) * 0.0033333334f;
  if (t >= 1) {
    t = 1;
    fading = false;
  }
  fade = fadeFrom + t * (fadeTo - fadeFrom);
}

void MenuPage::StartFade(float to) {
  fadeTo = to;
  if (fading) {
    // Turned round where it stands: the full fade the other way, already
    // as far along as the opacity is, so that the page goes back from its
    // current opacity in the time it had run.
    fadeFrom = 1 - to;
    fadeMs = fadeMs < kFadeMs ? kFadeMs - fadeMs : 0;
    return;
  }
  // A fresh fade starts at the opposite end, whatever the current opacity: FadeOut expects a page
  // standing at 1 and FadeIn one at 0.
  fadeFrom = 1 - to;
  fadeMs = 0;
  fading = true;
}

uint32_t PageColour(int32_t paletteId, float alpha, float opacity) {
  const GameFlow* game = GameFlow::Instance();
  const uint32_t* palette = game ? game->Palette() : nullptr;
  const uint32_t rgb = palette ? palette[paletteId & 0xFF] & 0xFFFFFFu : 0xFFFFFFu;
  // Clamping would let a NaN through to the rounding, so any value that is not finite, infinity
  // included, counts as 0. With alpha and opacity both 0.5 the alpha byte is 63.75 rounded to 64.
  const float a = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 0.0f;
  const float f = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 0.0f;
  return uint32_t(std::lround(a * f * 255.0f)) << 24 | rgb;
}

PageCanvas PageCanvas::Begin() {
  PageCanvas canvas;
  canvas.renderer = CurrentRenderer();
  // The caller gets a canvas with a null renderer and a scale of 1, and no batch has been opened;
  // End then does nothing.
  if (!canvas.renderer) return canvas;
  VirtualScreenScale(&canvas.sx, &canvas.sy);
  canvas.renderer->Begin2D();
  canvas.renderer->SetWorldIdentity();
  canvas.renderer->SetShaderState(0);
  canvas.renderer->Set2DMaterial(PageFlatMaterial());
  return canvas;
}

// Keeps a reference to the layout, which must outlive this object. The title is just added to the
// list and appears when the list is drawn.
PageBarRows::PageBarRows(const PageBarLayout& layout, PageTextList& texts, int32_t titlePhrase, float fade)
    : b_(layout),
      fade_(fade),
      left_{{layout.LeftBar_LeftUp.x, layout.LeftBar_RightUp.x, layout.LeftBar_RightDown.x, layout.LeftBar_LeftDown.x},
            {layout.LeftBar_LeftUp.y, layout.LeftBar_RightUp.y, layout.LeftBar_RightDown.y, layout.LeftBar_LeftDown.y}},
      right_{{layout.RightBar_LeftUp.x, layout.RightBar_RightUp.x, layout.RightBar_RightDown.x,
              layout.RightBar_LeftDown.x},
             {layout.RightBar_LeftUp.y, layout.RightBar_RightUp.y, layout.RightBar_RightDown.y,
              layout.RightBar_LeftDown.y}} {
  texts.Add(PageText::kLarge, layout.TitleTextPosition.x, layout.TitleTextPosition.y,
            PageColour(layout.TitleTextPaletteId, 1, fade), kTextCentered, PagePhrase(titlePhrase));
}

// The four corners have their own x adjustments but share one y step, so a bar can change its
// slant or width from row to row.
void PageBarRows::Quad::Advance(const PageVec4& adjust, float rowAdvance) {
  for (int i = 0; i < 4; ++i) {
    xs[i] += adjust.v[i];
    ys[i] += rowAdvance;
  }
}

// Draws first and moves on afterwards, so the first call uses the layout's own corners. Rows have
// to be drawn in order, one call for each.
void PageBarRows::DrawRow(bool selected) {
  DrawFlatQuad(left_.xs, left_.ys, b_.LeftBar.Of(selected, fade_), PageFlatMaterial());
  DrawFlatQuad(right_.xs, right_.ys, b_.RightBar.Of(selected, fade_), PageFlatMaterial());
  left_.Advance(b_.LeftBarRowAdjust, b_.RowAdvance);
  right_.Advance(b_.RightBarRowAdjust, b_.RowAdvance);
}

const Material* PageFlatMaterial() {
  const InGameFlow* flow = InGameFlow::Current();
  return flow ? flow->FlatMaterial() : nullptr;
}

void PageCanvas::End() {
  if (renderer) renderer->End2D();
  // Clearing the pointer keeps a second End from closing the batch again.
  renderer = nullptr;
}

PageFont::PageFont(const char* name, int alignment, float sx, float sy, uint32_t colour) : sx_(sx), sy_(sy) {
  const FontRegistry* fonts = FontRegistry::Instance();
  font_ = fonts ? fonts->Find(name) : nullptr;
  if (font_) TextStyle::Save(font_, &style_, alignment, sx, sy, colour);
}

PageFont::~PageFont() {
  if (font_) TextStyle::Restore(&style_);
}

float PageFont::LineHeight() const {
  return font_ ? font_->Data().lineHeight * font_->scaleY * GlobalFontScale() : 0.0f;
}

void PageFont::Draw(float x, float y, uint32_t colour, int alignment, const char16_t* text) const {
  if (!font_ || !text) return;
  font_->color = colour;
  // Replaces just the bits under the mask and keeps the font's other alignment flags. The colour
  // and alignment stay on the font until the destructor restores its style.
  font_->alignment = (font_->alignment & ~kTextAlignMask) | (uint32_t(alignment) & kTextAlignMask);
  font_->DrawText(x * sx_, y * sy_, 0, 0, text);
}

// Stores the pointer, not the characters, so the text must live until DrawAll. The wrap width and
// icon flag are reset because Clear leaves old entries as they were; a caller sets them through
// the returned pointer, which is null when the list is full or the text is null.
PageText* PageTextList::Add(PageText::FontKind font, float x, float y, uint32_t colour, int alignment,
                            const char16_t* text) {
  if (count_ >= kCapacity || !text) return nullptr;
  PageText& t = items_[count_++];
  t.font = font;
  t.x = x;
  t.y = y;
  t.colour = colour;
  t.alignment = alignment;
  t.wrapWidth = 0;
  t.withIcons = false;
  t.text = text;
  return &t;
}

PageText* PageTextList::Format(PageText::FontKind font, float x, float y, uint32_t colour, int alignment,
                               const char16_t* format, ...) {
  if (count_ >= kCapacity) return nullptr;
  // Writes into the next free entry without taking it; Add then takes that same entry and points
  // its text at its own buffer. A copied list would therefore still point into the original's
  // buffers.
  PageText& t = items_[count_];
  va_list args;
  va_start(args, format);
  FormatWideV(t.buffer, PageText::kUnits, format, args);
  va_end(args);
  return Add(font, x, y, colour, alignment, t.buffer);
}

void PageTextList::DrawAll(float sx, float sy) const {
  // Indexed by FontKind, so the order has to match the enum: small, large, medium. Texts are
  // painted in that order too, and in the order they were added within one font.
  static constexpr const char* kFonts[] = {"FontSmall", "FontLarge", "FontMedium"};
  for (int kind = 0; kind < 3; ++kind) {
    bool any = false;
    for (int i = 0; i < count_ && !any; ++i) any = items_[i].font == kind;
    if (!any) continue;
    PageFont font(kFonts[kind], -1, sx, sy, 0xFFFFFFFFu);
    if (!font) continue;
    for (int i = 0; i < count_; ++i) {
      const PageText& t = items_[i];
      if (t.font != kind) continue;
      // Icons take precedence over wrapping: an entry with both set is drawn with its icons and
      // its wrap width is not used.
      if (t.withIcons) {
        font->color = t.colour;
        font->alignment = (font->alignment & ~kTextAlignMask) | (uint32_t(t.alignment) & kTextAlignMask);
        DrawTextWithButtonIcons(font.Get(), t.text, t.x * sx, t.y * sy);
      } else if (t.wrapWidth > 0) {
        font->color = t.colour;
        font->alignment = (font->alignment & ~kTextAlignMask) | (uint32_t(t.alignment) & kTextAlignMask);
        font->DrawTextWrapped(t.text, t.x * sx, t.y * sy, t.wrapWidth * sx);
      } else {
        font.Draw(t.x, t.y, t.colour, t.alignment, t.text);
      }
    }
  }
}

// Compares the characters, not the pointers; the text given must not be null.
const PageText* PageTextList::Find(const char16_t* text) const {
  for (int i = 0; i < count_; ++i)
    if (std::u16string_view(items_[i].text) == text) return &items_[i];
  return nullptr;
}

int PageRecordCount() { return currentRules ? currentRules->RecordCount() : 0; }

const PlayerRecord* PageRecordAt(int row) {
  const GameRules* rules = currentRules;
  if (!rules || row < 0 || row >= rules->RecordCount()) return nullptr;
  const auto& ranking = rules->Ranking();
  // A ranking of another length is not used at all: with six records and four ranked, all six rows
  // come in slot order, so no record shows up twice or goes missing.
  if (int(ranking.size()) == rules->RecordCount()) return ranking[size_t(row)];
  return &rules->Record(row);
}

const PlayerInfo* PageInfoOf(const PlayerRecord& record) {
  const GameFlow* game = GameFlow::Instance();
  return game ? game->RaceDataOf().Player(record.PlayerNumber()) : nullptr;
}

bool PageRowSelected(const PlayerRecord& record) {
  const PlayerInfo* info = PageInfoOf(record);
  return info && info->Type == PLAYERTYPE_LOCAL;
}

PageText* AddPageName(PageTextList& texts, PageText::FontKind font, float x, float y, uint32_t colour, int alignment,
                      const PlayerRecord& record) {
  const PlayerInfo* info = PageInfoOf(record);
  if (!info) return nullptr;
  // The precision stops the read after 16 units, which a name without a terminator needs.
  return texts.Format(font, x, y, colour, alignment, u"%.16s", info->Name);
}

void FormatPageTime(char16_t* out, size_t capacity, int32_t ms) {
  // Works in whole hundredths: 83456 ms gives 8345, shown as 1'23''45. Negative times show as
  // 0'00''00, and minutes run on past 59 as there is no hour field.
  const int32_t h = std::max(ms, 0) / 10;
  FormatWide(out, capacity, u"%d'%02d''%02d", h / 6000, h / 100 % 60, h % 100);
}

const char16_t* PagePhrase(int32_t number) {
  const PhraseTable* phrases = PhraseTable::Instance();
  return phrases ? phrases->Get(number) : PhraseTable::kNoText;
}

}  // namespace vv
