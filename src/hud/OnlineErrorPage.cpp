/*
 * Shows an error text over a dimmed screen and turns the player's buttons into race messages.
 * SetText stores the wrapped text and whether the error is critical, which decides the buttons
 * Update accepts and the answers Draw lists. A critical error offers retry or leave, and leaving
 * first opens a yes/no question on the same page; any other error has a single answer. Closing
 * goes through the current InGameFlow, before the resulting message is posted.
 */
#include "hud/OnlineErrorPage.h"

#include "app/InputController.h"
#include "app/InputManager.h"
#include "game/flow/GameFlow.h"
#include "game/GameMessages.h"
#include "game/flow/RaceData.h"
#include "hud/InGameFlow.h"
#include "hud/InGameMessage.h"
#include "hud/InGamePages.h"

namespace vv {

namespace {


constexpr int32_t kLeavePhrase = 225, kContinuePhrase = 558, kRetryPhrase = 1369;
constexpr int32_t kQuestionPhrase = 714, kQuestionSecondPhrase = 832;
constexpr int32_t kTextColour = 34, kAnswerColour = 33;

// Also false when there is no GameFlow, so callers then take the resume branch.
bool Online() {
  const GameFlow* game = GameFlow::Instance();
  return game && game->RaceDataOf().preRace.Mode == GM_ONLINE_MULTIPLAYER;
}

void Post(int32_t id) { DeliverInGameMessage(id, 0, {}, false); }

}  // namespace

OnlineErrorPage::OnlineErrorPage() : YesNoPage("ONLINE ERROR") {
  messageBox.x = 320;
  messageBox.w = kBoxWidth;
  messageBox.h = kBoxHeight;
  messageBox.align = 1;
  messageBox.SetFont("FontMedium");
}

void OnlineErrorPage::SetText(std::u16string_view text, bool isCritical) {
  messageBox.SetText(text);
  messageBox.WrapText();
  // Measured only after wrapping, since the added line feeds change the height. The bottom edge
  // stays at kTextBottom and longer texts grow upwards, clear of the answers below.
  const GuiPoint size = messageBox.Measure();
  messageBox.x = 320;
  messageBox.y = kTextBottom - size.y;
  critical = isCritical;
}

void InGameFlow::SetOnlineErrorText(const char16_t* text, bool isCritical) {
  // The cast gives null if that page is absent or of another type, and the text is then dropped. A
  // null text becomes an empty one.
  if (auto* page = dynamic_cast<OnlineErrorPage*>(Page(kOnlineErrorPage)))
    page->SetText(text ? std::u16string_view(text) : std::u16string_view(), isCritical);
}

void OnlineErrorPage::Open() {
  MenuPage::Open();
  // Reopening starts at the error itself; the text and the critical flag stay as last set.
  questionOpen = false;
}

void OnlineErrorPage::ClosePagesNow() {
  if (InGameFlow* flow = InGameFlow::Current()) flow->ClosePages();
}

void OnlineErrorPage::Update() {
  MenuPage::Update();
  InputManager* input = InputManager::Instance();
  if (!input) return;
  // Returning here keeps one press from both answering the question and triggering the error's own
  // buttons.
  if (questionOpen) {
    if (focused) QuestionInput(*input);
    return;
  }
  if (!focused) return;
  if (input->IsMenuButtonPressed(kButtonStart)) {
    PlayPageSound(1);
    ClosePagesNow();
    if (critical) {
      Post(msg::kResumed);
      Post(msg::kRaceRestarted);
    } else {
      Post(Online() ? msg::kLeaveOnline : msg::kResumed);
    }
  }
  if (critical && input->IsMenuButtonPressed(kButtonSelect)) {
    PlayPageSound(1);
    // Shown at full opacity at once: no dialog fade.
    wasFocused = focused;
    // Starting on No means a hasty Start only returns to the error.
    choice = kNo;
    dialogFading = false;
    questionOpen = true;
  }
}

void OnlineErrorPage::QuestionInput(InputManager& input) {
  MoveChoice(input);
  const bool start = input.IsMenuButtonPressed(kButtonStart);
  if (start && choice == kYes) {
    ClosePagesNow();
    wasFocused = false;
    dialogFading = false;
    Post(Online() ? msg::kLeaveOnline : msg::kResumed);
    // Start on No, or Select on either choice, drops just the question and leaves the page open.
    PlayPageSound(1);
  } else if (start || input.IsMenuButtonPressed(kButtonSelect)) {
    questionOpen = false;
    PlayPageSound(2);
  }
}

void OnlineErrorPage::Draw(int32_t ms) {
  MenuPage::Draw(ms);
  // Cleared before the branch, so the error's answers don't linger under the question.
  texts.Clear();
  if (questionOpen) {
    const float f = StepDialog(ms);
    if (f >= 0) DrawDialog(f, 1);
    return;
  }
  if (!focused) return;
  // Fully opaque: the page's fade is not applied to the error.
  PageCanvas canvas = PageCanvas::Begin();
  if (!canvas.renderer) return;
  const float xs[4] = {0, 640, 640, 0}, ys[4] = {0, 0, 480, 480};
  // Black at alpha 127 of 255, about half opaque.
  DrawFlatQuad(xs, ys, 127u << 24, PageFlatMaterial());
  messageBox.color = PageColour(kTextColour, 1, 1);
  messageBox.Draw();
  float lineHeight = 0;
  {
    PageFont font("FontMedium", kTextCentered, canvas.sx, canvas.sy, 0xFFFFFFFFu);
    // Device pixels back to virtual units: 40 pixels at a scale of 2 give 20, putting the answers
    // at kTextBottom + 22 and + 42.
    if (font) lineHeight = font.LineHeight() / canvas.sy;
  }
  const uint32_t colour = PageColour(kAnswerColour, 1, 1);
  const auto answer = [&](float y, const char16_t* token, int32_t phrase) {
    if (PageText* t = texts.Format(PageText::kMedium, 320, y, colour, kTextCentered, u"%s%s", token, PagePhrase(phrase)))
      t->withIcons = true;
  };
  if (critical) {
    answer(kTextBottom + lineHeight + 2, u"#OK#", kRetryPhrase);
    answer(kTextBottom + 2 * lineHeight + 2, u"#BACK#", kLeavePhrase);
  } else {
    answer(kTextBottom + lineHeight + 2, u"#OK#", Online() ? kLeavePhrase : kContinuePhrase);
  }
  texts.DrawAll(canvas.sx, canvas.sy);
  canvas.End();
}

void OnlineErrorPage::AddQuestion(float lineHeight, uint32_t colour) {
  texts.Add(PageText::kMedium, 320, kTextBottom - 2 * lineHeight, colour, kTextCentered, PagePhrase(kQuestionPhrase));
  texts.Add(PageText::kMedium, 320, kTextBottom - lineHeight, colour, kTextCentered, PagePhrase(kQuestionSecondPhrase));
}

}  // namespace vv
