#pragma once

// One line over the view: the participant's position, lap and the race
// time, in the small font at the top left of the screen.
// Stand-in: the race HUD with its speedometer, minimap, messages and bonus panels.

#include <string>

#include "hud/NullGameHud.h"

namespace vv {

class Player;

class StandInGameHud : public NullGameHud {
 public:
  explicit StandInGameHud(Player& participant) : participant_(participant) {}
  void Draw() override;
  // The line drawn: "Pos 2/8   Lap 1/2   0:12.34" (no position before
  // the rules rank the race, the race time from 0).
  std::u16string Line() const;

 private:
  Player& participant_;
};

}  // namespace vv
