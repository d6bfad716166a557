/*
 * Runs a yes/no question as a small state machine over three flags and one timer. Open starts the
 * fade-in, Draw advances the timer and alone ends an animation, and ReadInput acts only between
 * animations, so an open dialog that is not drawn never takes an answer. Close posts the result
 * and starts the fade-out, after which Draw marks the dialog closed. Presses that come too early
 * wait in a small array until ReadInput replays them.
 */
#include "gui/ConfirmationDialog.h"

#include <algorithm>
#include <cmath>

#include "app/PhraseTable.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/GameSound.h"
#include "gui/FrontEndView.h"
#include "gui/MenuButtons.h"
#include "render/Font.h"
#include "render/Renderer.h"
#include "render/SpriteAtlas.h"
#include "ui/ButtonIcons.h"
#include "ui/GuiDraw.h"
#include "ui/WindowManager.h"

namespace vv {

namespace {

constexpr float kRate = 1.0f / ConfirmationDialog::kFadeSeconds;
// The band's top and bottom and the bar's top, virtual units.
constexpr float kBandTop = 343, kBandBottom = 387, kBarTop = 333;
// The question's and the answers' lines in the band, and the answers'
// centres, virtual units.
constexpr float kQuestionY = 355, kAnswersY = 377, kYesX = 290, kNoX = 350;
constexpr int kYesPhrase = 559, kNoPhrase = 560;
constexpr int kLeftAction = 12, kRightAction = 13, kUpAction = 10, kDownAction = 11;
constexpr int kTextColour = 32, kDimAlpha = 0x70;

// Entry 1 serves as confirm and entry 2 as back; the action is looked up at each use.
int Action(int tokenEntry) { return ButtonTokenEntry(tokenEntry)->action; }

}  // namespace

void ConfirmationDialog::Open(std::u16string_view text, int firstChoice) {
  text_ = text;
  choice_ = firstChoice != 0 ? 1 : 0;
  open_ = animating_ = true;
  closing_ = false;
  timer_ = 0;
  // Presses kept for an earlier question must not answer this one.
  keptCount_ = 0;
}

void ConfirmationDialog::Close(int result) {
  if (MessageQueue* queue = MessageQueue::Instance()) queue->PostId(EVENT_MENU_CONFIRMATIONDIALOG_EXIT, result);
  // Setting animating_ also shuts ReadInput out, so the same question is not answered twice during
  // the fade.
  animating_ = closing_ = true;
  timer_ = 0;
  keptCount_ = 0;
}

void ConfirmationDialog::Keep(int action) {
  // Presses beyond the eighth are dropped.
  if (open_ && !closing_ && keptCount_ < kKept) kept_[keptCount_++] = action;
}

int ConfirmationDialog::Answer(int action) {
  if (action == kLeftAction || action == kRightAction || action == kUpAction || action == kDownAction) {
    // With two choices each arrow, whatever its direction, is a toggle.
    choice_ = 1 - choice_;
    if (gameSound) gameSound->PlayMenuSound(0);
    return -1;
  }
  if (action == Action(1)) return choice_;
  return action == Action(2) ? 0 : -1;
}

void ConfirmationDialog::ReadInput(MenuButtons& buttons) {
  if (!open_ || animating_) return;
  int result = -1;
  // Stops at the first press that answers; the later ones are discarded. With YES lit, a kept left
  // and then confirm gives 0.
  for (int i = 0; i < keptCount_ && result < 0; ++i) result = Answer(kept_[i]);
  keptCount_ = 0;
  if (result < 0) {
    // One arrow at most acts per frame, since two toggles would cancel out. It comes before
    // confirm, so both in one frame answer with the new choice.
    for (const int arrow : {kLeftAction, kRightAction, kUpAction, kDownAction})
      if (buttons.IsMenuButtonPressed(arrow)) {
        Answer(arrow);
        break;
      }
    if (buttons.IsMenuButtonPressed(Action(1))) result = choice_;
    else if (buttons.IsMenuButtonPressed(Action(2))) result = 0;
  }
  if (result < 0) return;
  if (gameSound) gameSound->PlayMenuSound(result == 1 ? 1 : 2);
  Close(result);
}

void ConfirmationDialog::Draw(int ms, const FrontEndView& view) {
  if (!open_) return;
  float bandAlpha = 1, textAlpha = 1;
  if (animating_) {
    timer_ += float(ms) * 0.001f;
    if (closing_) {
      const float t = timer_ * kRate;
      if (t >= 1) {
        open_ = animating_ = false;
        // The text stays until here because the fade-out still draws it.
        text_.clear();
        return;
      }
      bandAlpha = textAlpha = 1 - t;
    } else if (timer_ < kFadeSeconds) {
      textAlpha = 0;
      bandAlpha = timer_ * kRate;
    } else {
      // The text waits for the band: at 0.225 s the band is full and the text at one half. Input
      // opens once the text is full.
      textAlpha = std::min(1.0f, (timer_ - kFadeSeconds) * kRate);
      if (textAlpha >= 1) animating_ = false;
    }
  }
  const GuiDrawState& screen = GuiDrawing();
  const float sx = screen.scaleX, sy = screen.scaleY;

  const WindowManager* manager = WindowManager::Current();
  const Material* flat = view.flat ? view.flat : manager ? &manager->BlankMaterial() : nullptr;
  const float texture[4] = {0, 0, 1, 1};
  // The band is black and at most half opaque.
  DrawQuad({0, kBandTop * sy, screen.screenWidth, (kBandBottom - kBandTop) * sy}, texture, flat,
           uint32_t(std::lround(bandAlpha * 0.5f * 255.0f)) << 24);

  // A bar one unit wide would give tiles a step of zero.
  if (const AtlasSprite* bar = view.purchaseBar; bar && bar->Size()[0] > 1) {
    const float w = bar->Size()[0];
    // Neighbours overlap by one unit, hence the extra tile: a bar 64 wide needs 11, reaching 694.
    const int tiles = int(std::lround(640.0f / w)) + 1;
    if (Renderer* renderer = CurrentRenderer()) {
      renderer->Begin2D();
      renderer->Set2DMaterial(bar->material);
      for (int i = 0; i < tiles; ++i) SpriteAtlas::DrawSprite(bar, float(i) * (w - 1), kBarTop, bandAlpha, 1, nullptr);
      renderer->End2D();
    }
  }

  Font* font = view.boxFont;
  // Must leave before the style is saved, as Save and Restore have to stay paired.
  if (!font || textAlpha <= 0) return;
  TextStyle style;
  const uint32_t rgb = PaletteColour(view, kTextColour) & 0xFFFFFFu;
  const uint32_t colour = uint32_t(std::lround(textAlpha * 255.0f)) << 24 | rgb;
  TextStyle::Save(font, &style, kTextCentered, sx, sy, colour);
  // Subtracted from each y so that the constants name the middle of a line.
  const float halfLine = font->Data().lineHeight * font->scaleY * GlobalFontScale() * 0.5f;
  DrawTextWithButtonIcons(font, text_, 320 * sx, kQuestionY * sy - halfLine);
  // The answers: the highlighted one bright, the other dimmed.
  const PhraseTable* phrases = PhraseTable::Instance();
  const int answers[2] = {kYesPhrase, kNoPhrase};
  const float xs[2] = {kYesX, kNoX};
  for (int i = 0; i < 2; ++i) {
    // Slot 0 is YES but choice 1 is YES, so the two numberings run opposite ways.
    const bool lit = (i == 0) == (choice_ == 1);
    const uint32_t alpha = uint32_t(std::lround(textAlpha * float(lit ? 255 : kDimAlpha)));
    font->color = alpha << 24 | rgb;
    const char16_t* answer = phrases ? phrases->Get(answers[i]) : (i == 0 ? u"YES" : u"NO");
    DrawTextWithButtonIcons(font, answer, xs[i] * sx, kAnswersY * sy - halfLine);
  }
  TextStyle::Restore(&style);
}

}  // namespace vv
