#pragma once

// An error over the race (in practice the network's: players lost, the
// session gone) with the buttons that answer it. A plain error has one
// answer: OK leaves the online session, or resumes the race offline. A
// critical one has two: OK resumes and restarts the race, BACK asks
// whether to leave, a yes/no question that works as the quit question
// does. The text can be of any length: it is wrapped to the box and grows
// upwards from the middle of the screen, the answers staying just below.

#include <cstdint>
#include <string_view>

#include "hud/InGamePageConfirm.h"
#include "hud/InGameWidget.h"

namespace vv {

class OnlineErrorPage : public YesNoPage {
 public:
  static constexpr float kBoxWidth = 370, kBoxHeight = 300, kTextBottom = 240;

  OnlineErrorPage();

  // The text wrapped to the box, ending at y 240.
  void SetText(std::u16string_view text, bool isCritical);

  void Open() override;
  void Update() override;
  void Draw(int32_t ms) override;

  TextWidget messageBox;
  bool critical = false;
  bool questionOpen = false;

 protected:
  void AddQuestion(float lineHeight, uint32_t colour) override;

 private:
  void QuestionInput(InputManager& input);
  // Leaving, or going back to the race, takes every page away at once.
  static void ClosePagesNow();
};

}  // namespace vv
