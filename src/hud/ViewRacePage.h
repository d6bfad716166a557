#pragma once

// Watching the race after leaving the driving: the first player view shows
// either the track's automatic cameras or the followed car's own cameras.
// X steps through them (track, car camera 0, 1, ... the last, track
// again), LEFT and RIGHT move the view to the previous or next participant
// still racing, and BACK returns to the pause menu. A caption names the
// followed participant with his place; a help panel at the bottom shows
// the buttons, on one line when the texts fit and on two otherwise.

#include <cstdint>
#include <string>

#include "hud/InGamePage.h"

namespace vv {

class CameraDirector;
class PlayerView;

class ViewRacePage : public MenuPage {
 public:
  static constexpr float kRowWidth = 620, kHelpY = 384, kSecondHelpY = 347;

  ViewRacePage() : MenuPage("VIEW RACE") {}

  void Open() override;
  void Update() override;
  void Draw(int32_t ms) override;

  // Where the three help entries of the given widths go, in virtual units,
  // and on how many lines.
  struct HelpLayout {
    float x[3] = {}, y[3] = {};
    int rows = 1;
  };
  static HelpLayout LayOutHelp(float w1, float w2, float w3);

  // The view the page works on: the camera manager's first, or null.
  static PlayerView* FirstView();

  // Opening shows the automatic director (1) or the car cameras (0); every
  // X press turns it round, whatever the press showed.
  int32_t autoView = 1;
  // The help entries' texts, widths and places (virtual units).
  std::u16string help[3];
  float helpWidth[3] = {};
  HelpLayout helpLayout;
  int helpRows = 1;
  // The last frame's texts (the tests read them).
  PageTextList texts;

 private:
  void MeasureHelp();
  void StepCamera(PlayerView& view);
  // The previous (-1) or next (+1) participant neither finished nor out.
  static void StepParticipant(PlayerView& view, int direction);
};

}  // namespace vv
