#pragma once

// What the race HUD shows over its frame, in the small font: a stunt
// event's judged attempt until the next try or the results, and, once the
// event is over for the view, the results list.
// Stand-in: the attempt's result display and the results page.

#include <string>
#include <vector>

#include "hud/HudPanels.h"

namespace vv {

class Player;

class StandInHudPanels : public HudPanels {
 public:
  void DrawOverHud(RaceHud& hud) override;

  // One line where the panels put it on a view of that size.
  struct Text {
    float x = 0.0f, y = 0.0f;
    bool centred = false;
    uint32_t colour = 0xFFFFFFFFu;
    std::u16string text;
  };
  // The judged attempt's lines and the results the participant's view
  // shows now.
  static std::vector<Text> StuntTexts(const Player& participant, float width, float height);
  static std::vector<Text> ResultTexts(const Player& participant, float width, float height);
};

}  // namespace vv
