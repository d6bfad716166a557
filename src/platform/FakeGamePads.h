#pragma once

// Game controllers for play-tests on machines without any: with
// VELVANE_FAKE_PADS=N the game finds N pads that exist only in memory, and
// VELVANE_KEYS presses their start buttons ("pad1" to "pad4"), as a player
// who picks up a pad at a split screen's start would.

#include <memory>
#include <vector>

#include "platform/GameDevice.h"

namespace vv::platform {

// The button the fake pads give their pause (start) action.
inline constexpr int kFakePadStartButton = 7;
inline constexpr int kMaxFakePads = 4;

// Makes min(count, limit, 4) fake gamepads, each with its own identity and
// the default assignments of a pad: sticks and triggers to drive, its
// start button to pause.
std::vector<std::unique_ptr<GameDevice>> OpenFakePads(int count, int limit);

// Holds the start button of the fake pad (0-based, in the order made) down
// or lets it go; false when no such pad exists now.
bool SetFakePadStart(int pad, bool down);

}  // namespace vv::platform
