#pragma once

// The yes/no questions over the darkened race: leaving the race (the plain
// and the online one) and restarting it. Each answers with one message,
// argument 1 for yes and 0 for no; the in-game flow acts on it and takes
// the focus away. The dialog has its own 200 ms fade that follows the
// focus: every new focus starts on "no", "yes" makes the dialog vanish at
// once, "no" and back fade it out.

#include <cstdint>

#include "hud/InGamePage.h"

namespace vv {

class InputManager;

// What every page that asks yes or no shares: the answer, the dialog's own
// fade, and the drawing of the darkened screen, the question and the two
// answers with the arrows beside the chosen one.
class YesNoPage : public MenuPage {
 public:
  static constexpr uint32_t kDialogFadeMs = 200;
  enum Choice { kYes = 0, kNo = 1 };

  using MenuPage::MenuPage;

  // The dialog's opacity after stepping its fade by the frame, or a
  // negative value when nothing is to be drawn.
  float StepDialog(int32_t ms);

  int32_t choice = kNo;
  uint32_t dialogMs = 0;
  bool wasFocused = false;
  bool dialogFading = false;
  bool dialogFadingOut = false;
  // The last frame's texts (the tests read them).
  PageTextList texts;

 protected:
  // DOWN and UP move the answer round (UP wins), with the move sound.
  void MoveChoice(InputManager& input);
  // The darkening, the question and the answers at opacity f; the answers
  // stand `answerLines` font lines lower than the plain question's.
  void DrawDialog(float f, float answerLines);
  // The question's lines at the top of the dialog; lineHeight in virtual
  // units.
  virtual void AddQuestion(float lineHeight, uint32_t colour);
};

class ConfirmPage : public YesNoPage {
 public:
  ConfirmPage(const char* pageTitle, int32_t answerMessage);

  void Open() override;
  void Update() override;
  void Draw(int32_t ms) override;

  int32_t messageId;
};

class RetryConfirmPage : public ConfirmPage {
 public:
  RetryConfirmPage();

 protected:
  void AddQuestion(float lineHeight, uint32_t colour) override;
};

// The menus' sound by number (nothing without a sound system).
void PlayPageSound(int n);

}  // namespace vv
