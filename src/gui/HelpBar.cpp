/*
 * Fades a row of button hints out and in as its entries change. Deferred entries go to pendingSet_
 * and start a fade-out; Draw advances the clocks and, when the fade-out ends, calls SwitchHelpBar,
 * which moves them to current_. Widths are kept in virtual units and scaled to the screen when
 * drawn.
 */
#include "gui/HelpBar.h"

#include <algorithm>

#include "app/PhraseTable.h"
#include "render/Font.h"
#include "ui/GuiDraw.h"
#include "ui/HelpButtonEntry.h"

namespace vv {

namespace {

std::u16string_view PhraseText(int phrase) {
  if (phrase == 0) return {};
  const PhraseTable* phrases = PhraseTable::Instance();
  return phrases ? phrases->Get(phrase) : PhraseTable::kNoText;
}

// The font at the screen scales, white, left aligned, while it lives.
class HelpFontStyle {
 public:
  explicit HelpFontStyle(Font* font) : font_(font) {
    if (font_)
      TextStyle::Save(font_, &style_, 0, GuiDrawing().scaleX, GuiDrawing().scaleY, 0xFFFFFFFFu);
  }
  ~HelpFontStyle() {
    if (font_) TextStyle::Restore(&style_);
  }
  HelpFontStyle(const HelpFontStyle&) = delete;
  HelpFontStyle& operator=(const HelpFontStyle&) = delete;

 private:
  Font* font_;
  TextStyle style_;
};

}  // namespace

float HelpBar::EntryWidth(const HelpEntry& entry, Font* font) {
  const HelpButtonPair pairs[3] = {{entry.icon, PhraseText(entry.phrase), 1}, {}, {}};
  return MeasureHelpButtonEntry(font, pairs);
}

// Entries of 100 and 60 virtual units add up to 100 + 16 + 60 + 16, and the last gap is taken off
// for 176. A set without used entries stays at 0.
void HelpBar::Measure(Set& set, Font* font) {
  HelpFontStyle style(font);
  const float sx = GuiDrawing().scaleX;
  set.count = 0;
  set.width = 0;
  for (const HelpEntry& entry : set.entries) {
    if (!entry.Used()) continue;
    set.width += EntryWidth(entry, font) / sx + kGap;
    ++set.count;
  }
  if (set.count > 0) set.width -= kGap;
}

void HelpBar::SetHelpEntries(const HelpEntry (&entries)[3], bool deferred, Font* font) {
  const bool defer = deferred && current_.entries[0].phrase != 0;
  if (defer) {
    const bool samePhrases = std::equal(std::begin(entries), std::end(entries), std::begin(current_.entries),
                                        [](const HelpEntry& a, const HelpEntry& b) { return a.phrase == b.phrase; });
    // With another set waiting behind a fade-out the call must go on, or that set would later
    // replace the phrases asked for here.
    if (visible_ && samePhrases && !(FadingOut() && pending_)) return;
    std::copy(std::begin(entries), std::end(entries), pendingSet_.entries);
    Measure(pendingSet_, font);
    pending_ = true;
    StartFadeOut();
  } else {
    std::copy(std::begin(entries), std::end(entries), current_.entries);
    Measure(current_, font);
    to_ = current_.width + kExtentMargin;
  }
}

void HelpBar::StartFadeOut() {
  fade_.running = fade_.outwards = true;
  fade_.time = 0;
}

void HelpBar::SwitchHelpBar(bool animate) {
  widthAnimation_.running = true;
  widthAnimation_.time = 0;
  if (pending_) {
    current_ = pendingSet_;
    pendingSet_ = Set();
    pending_ = false;
    to_ = current_.width + kExtentMargin;
  }
  // The move starts from the present position, so a switch during a running move does not jump.
  from_ = position_;
  if (animate) {
    fade_.running = true;
    fade_.outwards = false;
    fade_.time = 0;
  }
}

void HelpBar::Draw(int ms, Font* font) {
  const float seconds = float(ms) * 0.001f;
  if (widthAnimation_.running) {
    widthAnimation_.time += seconds;
    float f = widthAnimation_.time / kWidthSeconds;
    if (f > 1) {
      f = 1;
      widthAnimation_.running = false;
      // A bar still hidden when the width has settled is shown here and its fade-in starts from
      // zero, even if SwitchHelpBar was called without animate.
      if (!visible_ && !FadingOut()) {
        visible_ = true;
        fade_.running = true;
        fade_.outwards = false;
        fade_.time = 0;
      }
    }
    position_ = from_ + f * (to_ - from_);
  }
  float alpha = 1;
  if (fade_.running) {
    fade_.time += seconds;
    float u = fade_.time / kFadeSeconds;
    // Read before SwitchHelpBar flips the flag, so the last frame of a fade-out still ends at
    // alpha 0.
    const bool outwards = fade_.outwards;
    if (u > 1) {
      u = 1;
      fade_.running = false;
      if (outwards) {
        visible_ = false;
        if (pending_) SwitchHelpBar(true);
      }
    }
    alpha = outwards ? 1 - u : u;
  }
  if (!visible_ || !font) return;
  HelpFontStyle style(font);
  const float sx = GuiDrawing().scaleX, sy = GuiDrawing().scaleY;
  const float y = kBaseline * sy - font->Data().lineHeight * font->scaleY * GlobalFontScale();
  // A width of 176 starts the row at 588 - 176 = 412, which keeps its right end at 588 whatever
  // the entries.
  float x = kRight - current_.width;
  for (const HelpEntry& entry : current_.entries) {
    if (!entry.Used()) continue;
    const HelpButtonPair pairs[3] = {{entry.icon, PhraseText(entry.phrase), alpha}, {}, {}};
    DrawHelpButtonEntry(font, x * sx, y, pairs);
    x += EntryWidth(entry, font) / sx + kGap;
  }
}

}  // namespace vv
