/*
 * Wraps the message text once when the box opens, then works from per-frame calls: ReadInput turns
 * one allowed button into an answer, and Draw advances the fade and paints the frame, the text and
 * the button lines. They share the open, animating and closing flags. Close only marks the box;
 * the next Draw clears the text and the open flag, so the caller has to go on drawing after an
 * answer.
 */
#include "gui/MessageBox.h"

#include <algorithm>
#include <cmath>

#include "app/PhraseTable.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/GameSound.h"
#include "gui/BorderedBox.h"
#include "gui/FrontEndView.h"
#include "gui/MenuButtons.h"
#include "render/Font.h"
#include "render/SpriteAtlas.h"
#include "ui/ButtonIcons.h"
#include "ui/GuiDraw.h"
#include "ui/WindowManager.h"

namespace vv {

namespace {

int Action(int tokenEntry) { return ButtonTokenEntry(tokenEntry)->action; }

const char16_t* Phrase(int index) {
  const PhraseTable* phrases = PhraseTable::Instance();
  return phrases ? phrases->Get(index) : PhraseTable::kNoText;
}

// The font at scale 1 while a measure runs.
class UnitScale {
 public:
  // The destructor puts both scales back, so the font must not be null and must outlive this
  // object.
  explicit UnitScale(Font* font) : font_(font), x_(font->scaleX), y_(font->scaleY) { font->scaleX = font->scaleY = 1; }
  ~UnitScale() {
    font_->scaleX = x_;
    font_->scaleY = y_;
  }
  UnitScale(const UnitScale&) = delete;
  UnitScale& operator=(const UnitScale&) = delete;

 private:
  Font* font_;
  float x_, y_;
};

}  // namespace

std::u16string MessageBox::Wrap(std::u16string_view text, Font* font) {
  if (!font) return std::u16string(text);
  UnitScale unit(font);
  std::u16string out;
  out.reserve(text.size());
  size_t lineStart = 0;
  for (const char16_t c : text) {
    // Only a space or tab triggers a measure, so a line ends after the word that took it past the
    // limit. With words 200 wide and spaces of 10, two words (410) run on and three (620) end the
    // line. Text after the last space is not measured.
    if (c == u' ' || c == u'\t') {
      float width = 0;
      MeasureTextWithIcons(font, std::u16string_view(out).substr(lineStart), true, &width, nullptr);
      if (width > kWrapWidth) {
        out += u'\n';
        lineStart = out.size();
        continue;
      }
    }
    out += c;
    if (c == u'\n') lineStart = out.size();
  }
  return out;
}

void MessageBox::Open(std::u16string_view text, int buttons, Font* font) {
  text_ = Wrap(text, font);
  open_ = animating_ = true;
  closing_ = false;
  timer_ = 0;
  buttons_ = buttons;
}

void MessageBox::Close(bool post, int result) {
  if (post)
    if (MessageQueue* queue = MessageQueue::Instance()) queue->PostId(EVENT_MENU_CONFIRMATIONDIALOG_EXIT, result);
  animating_ = closing_ = true;
  timer_ = 0;
}

void MessageBox::ReadInput(MenuButtons& buttons) {
  // Close sets animating_ too, so a second press before the next Draw can't post another answer.
  if (!open_ || animating_) return;
  // Only the buttons of the mask are read: a read accepts the press.
  int choice = 0;
  if ((buttons_ & (kMessageBoxYes | kMessageBoxOk)) && buttons.IsMenuButtonPressed(Action(1)))
    choice = 1;
  else if (((buttons_ & kMessageBoxNo) && buttons.IsMenuButtonPressed(Action(2))) ||
           ((buttons_ & (kMessageBoxGarage | kMessageBoxCarShop)) && buttons.IsMenuButtonPressed(Action(3))))
    choice = 2;
  if (!choice) return;
  if (gameSound) gameSound->PlayMenuSound(choice);
  // The sound takes the choice as 1 or 2, while the event carries 1 or 0.
  Close(true, choice == 1 ? 1 : 0);
}

void MessageBox::Draw(int ms, const FrontEndView& view) {
  if (!open_) return;
  timer_ += float(ms) * 0.001f;
  float alpha = 1;
  if (animating_ && closing_) {
    open_ = animating_ = false;
    text_.clear();
    return;
  }
  if (animating_) {
    // 0.05 s into the fade gives 0.05 / 0.2 = 0.25.
    alpha = std::min(1.0f, timer_ / kFadeSeconds);
    if (alpha >= 1) animating_ = false;
  }
  Font* font = view.boxFont;
  if (!font) return;
  const GuiDrawState& screen = GuiDrawing();
  const float sx = screen.scaleX, sy = screen.scaleY;
  const WindowManager* manager = WindowManager::Current();
  const float globalAlpha = manager ? manager->GlobalAlpha() : 1.0f;

  float textWidth = 0, textHeight = 0;
  {
    UnitScale unit(font);
    MeasureTextWithIcons(font, text_, false, &textWidth, &textHeight);
  }
  TextStyle style;
  // Alpha fills the top byte above the palette's 24-bit colour: 0.5 becomes lround(127.5) = 128,
  // or 0x80.
  const uint32_t colour =
      uint32_t(std::lround(std::clamp(alpha * globalAlpha, 0.0f, 1.0f) * 255.0f)) << 24 | (PaletteColour(view, 34) & 0xFFFFFFu);
  TextStyle::Save(font, &style, kTextCentered, sx, sy, colour);
  const float line = font->Data().lineHeight * font->scaleY * GlobalFontScale();
  ButtonIcons* icons = ButtonIcons::Instance();
  const AtlasSprite* enter = icons ? icons->Icon(kIconEnter) : nullptr;
  const float iconHeight = enter ? enter->Size()[1] * sy : 0.0f;

  float height = line + 40 * sy + textHeight;
  // Each group found in the mask adds one icon height: yes with no (1 | 2 = 3) adds two.
  for (const int group : {kMessageBoxYes | kMessageBoxOk, int(kMessageBoxNo), int(kMessageBoxGarage),
                          int(kMessageBoxCarShop)})
    if (buttons_ & group) height += iconHeight;
  const float width = textWidth + 50 * sx;
  const float top = 240 - height / 2;
  DrawBorderedBox(320 - width / 2, top, width, height, alpha);

  float y = (top + 32) * sy;
  DrawTextWithButtonIcons(font, text_, 320 * sx, y);
  y += textHeight * sy + line;
  struct ButtonLine {
    int bit, phrase;
    float advance;
  };
  // The array's order is the order on screen, whatever the bits' values. An advance is the step to
  // the line after it, so the last entry needs none.
  const ButtonLine lines[] = {{kMessageBoxOk, kPhraseOk, line},
                              {kMessageBoxGarage, kPhraseGarage, iconHeight},
                              {kMessageBoxCarShop, kPhraseCarShop, iconHeight},
                              {kMessageBoxYes, kPhraseYes, iconHeight},
                              {kMessageBoxNo, kPhraseNo, 0}};
  for (const ButtonLine& l : lines) {
    if (!(buttons_ & l.bit)) continue;
    DrawTextWithButtonIcons(font, Phrase(l.phrase), 320 * sx, y);
    y += l.advance;
  }
  TextStyle::Restore(&style);
}

}  // namespace vv
