/*
 * Asks a yes/no question over the dimmed screen and delivers the answer as one in-game message.
 * Update reads the buttons and moves or sends the choice, while Draw steps the fade and rebuilds
 * the texts; they share choice, wasFocused and dialogFading. Nothing here changes the focus
 * itself: StepDialog compares it with the value kept from its last call and starts a fade when
 * they differ. The retry page replaces only the title, the message and the question.
 */
#include "hud/InGamePageConfirm.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/InputController.h"
#include "app/InputManager.h"
#include "game/GameMessages.h"
#include "game/GameSound.h"
#include "hud/InGameFlow.h"
#include "hud/InGameMessage.h"
#include "hud/InGameWidget.h"
#include "render/SpriteAtlas.h"

namespace vv {

namespace {

constexpr int32_t kQuestionPhrase = 714, kQuestionSecondPhrase = 832, kRetryPhrase = 1678;
constexpr int32_t kYesPhrase = 559, kNoPhrase = 560;
constexpr int32_t kNormalColour = 34, kHighlightColour = 33;
constexpr float kRetryWrapWidth = 540;

// The highlight pulses between half and full brightness once a second.
uint32_t Pulsed(uint32_t colour, uint32_t clockMs) {
  const float pi = std::numbers::pi_v<float>;
  // Clock 0 gives 0.75, 250 ms gives 1 and 750 ms gives 0.5. The loop below skips the top byte, so
  // the pulse leaves the alpha as PageColour made it.
  const float p = std::cos(float(clockMs) * 0.002f * pi - pi / 2) * 0.25f + 0.75f;
  uint32_t out = colour & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const float c = float(colour >> shift & 0xFF) * p;
    out |= uint32_t(std::clamp(std::lround(c), 0L, 255L)) << shift;
  }
  return out;
}

}  // namespace

// The pages here use 0 for a moved choice, 1 for yes and 2 for no.
void PlayPageSound(int n) {
  if (gameSound) gameSound->PlayMenuSound(n);
}

ConfirmPage::ConfirmPage(const char* pageTitle, int32_t answerMessage)
    : YesNoPage(pageTitle), messageId(answerMessage) {}

RetryConfirmPage::RetryConfirmPage() : ConfirmPage("RETRY CONFIRMATION", msg::kRetryAnswered) {}

void ConfirmPage::Open() {
  MenuPage::Open();
  // The first focused StepDialog then sees a change and fades in from zero, even if the page was
  // left in mid-fade.
  wasFocused = false;
  choice = kNo;
  dialogFading = false;
}

void ConfirmPage::Update() {
  MenuPage::Update();
  InputManager* input = InputManager::Instance();
  if (!focused || !input) return;
  // Moving comes first, so Start in the same frame sends the choice just moved to.
  MoveChoice(*input);
  if (input->IsMenuButtonPressed(kButtonStart)) {
    if (choice == kYes) {
      // With both flags cleared, losing the focus is no change for StepDialog, which then returns
      // -1 at once. A "no" leaves wasFocused set, so the same loss starts the fade-out.
      wasFocused = false;
      dialogFading = false;
      DeliverInGameMessage(messageId, 1, {}, false);
      PlayPageSound(1);
    } else {
      DeliverInGameMessage(messageId, 0, {}, false);
      PlayPageSound(2);
    }
  } else if (input->IsMenuButtonPressed(kButtonSelect)) {
    DeliverInGameMessage(messageId, 0, {}, false);
    PlayPageSound(2);
  }
}

void YesNoPage::MoveChoice(InputManager& input) {
  int step = 0;
  if (input.IsMenuButtonPressed(kButtonDown)) step = 1;
  if (input.IsMenuButtonPressed(kButtonUp)) step = -1;
  if (step == 0) return;
  PlayPageSound(0);
  choice += step;
  // Up from yes gives -1 and lands on no; Down from no gives 2 and lands on yes.
  if (choice < kYes) choice = kNo;
  if (choice > kNo) choice = kYes;
}

float YesNoPage::StepDialog(int32_t ms) {
  // Losing the focus 50 ms into a fade-in turns dialogMs into 150, and 1 - 0.75 gives the same
  // opacity of 0.25 to go on from.
  if (focused != wasFocused) {
    dialogFadingOut = !focused;
    if (focused) choice = kNo;
    // A fade still running turns round where it stands.
    dialogMs = dialogFading ? kDialogFadeMs - std::min(dialogMs, kDialogFadeMs) : 0;
    dialogFading = true;
  }
  wasFocused = focused;
  float f = 1;
  if (dialogFading) {
    dialogMs += uint32_t(std::max(ms, 0));
    // The factor is 1 / kDialogFadeMs; the two must change together.
    float h = float(dialogMs) * 0.005f;
    if (h >= 1) {
      h = 1;
      dialogFading = false;
    }
    f = dialogFadingOut ? 1 - h : h;
  }
  if (!focused && !dialogFading) return -1;
  return f;
}

void ConfirmPage::Draw(int32_t ms) {
  MenuPage::Draw(ms);
  texts.Clear();
  const float f = StepDialog(ms);
  if (f >= 0) DrawDialog(f, 0);
}

void YesNoPage::DrawDialog(float f, float answerLines) {
  PageCanvas canvas = PageCanvas::Begin();
  if (!canvas.renderer) return;
  const InGameFlow* flow = InGameFlow::Current();
  const float xs[4] = {0, 640, 640, 0}, ys[4] = {0, 0, 480, 480};
  // Black at half opacity at most: f = 1 gives alpha 128.
  DrawFlatQuad(xs, ys, uint32_t(std::lround(f * 127.5f)) << 24, PageFlatMaterial());

  const uint32_t normal = PageColour(kNormalColour, 1, f);
  const uint32_t highlight = Pulsed(PageColour(kHighlightColour, 1, f), clockMs);
  float lineHeight = 0;
  {
    PageFont font("FontMedium", kTextCentered, canvas.sx, canvas.sy, normal);
    // Converts to the layout's 640 by 480 units. Without a font the height stays 0 and both
    // question lines fall on y 240.
    if (font) lineHeight = font.LineHeight() / canvas.sy;
    AddQuestion(lineHeight, normal);
    const struct {
      int32_t phrase;
      float y;
      int32_t choice;
    } answers[] = {{kYesPhrase, 242 + answerLines * lineHeight, kYes}, {kNoPhrase, 268 + answerLines * lineHeight, kNo}};
    for (const auto& a : answers) {
      const char16_t* text = PagePhrase(a.phrase);
      texts.Add(PageText::kMedium, 320, a.y, choice == a.choice ? highlight : normal, kTextCentered, text);
      if (choice != a.choice || !flow) continue;
      float width = 0, height = 0;
      if (font) font->MeasureText(text, &width, &height, false, true);
      width /= canvas.sx;
      const AtlasSprite* left = flow->OptionArrow(0);
      const AtlasSprite* right = flow->OptionArrow(1);
      if (left) {
        const auto size = left->Size();
        // The text is centred on 320, so a width of 40 and a 16 wide sprite put the left arrow at
        // 284 and the right one at 344.
        DrawAtlasSprite(*left, 320 - size[0] - width / 2, a.y + 4, size[0], size[1], nullptr, f);
      }
      if (right) {
        const auto size = right->Size();
        DrawAtlasSprite(*right, 324 + width / 2, a.y + 4, size[0], size[1], nullptr, f);
      }
    }
  }
  texts.DrawAll(canvas.sx, canvas.sy);
  canvas.End();
}

void YesNoPage::AddQuestion(float lineHeight, uint32_t colour) {
  texts.Add(PageText::kMedium, 320, 240 - 4 * lineHeight, colour, kTextCentered, PagePhrase(kQuestionPhrase));
  texts.Add(PageText::kMedium, 320, 240 - 3 * lineHeight, colour, kTextCentered, PagePhrase(kQuestionSecondPhrase));
}

void RetryConfirmPage::AddQuestion(float lineHeight, uint32_t colour) {
  // Add can return null, so the wrap width is set only on a text that was really added.
  if (PageText* t = texts.Add(PageText::kMedium, 320, 240 - 4 * lineHeight, colour, kTextCentered,
                              PagePhrase(kRetryPhrase)))
    t->wrapWidth = kRetryWrapWidth;
}

}  // namespace vv
