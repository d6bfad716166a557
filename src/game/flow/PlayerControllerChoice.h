#pragma once

// The player's controller chosen by its START: the race's start box and
// the front end's press-start screen make a device the player's, in the
// control settings too.

#include <cstdint>

namespace vv {

class GameFlow;

void ChoosePlayerController(GameFlow& game, int32_t index);

}  // namespace vv
