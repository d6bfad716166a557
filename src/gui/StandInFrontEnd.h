#pragma once

// The front end until the menus exist: each visit starts a single race of
// the player and seven computer drivers on the first race level (or the
// level VELVANE_TRACK names)
// in its first frame, and answers the front end's exit (3045) at once with
// its end (1013). Escape and the window's close quit the game meanwhile.
// Stand-in: the front end of menu mode with its menus and loading screens.

#include <cstdint>

#include "game/GameFrontEnd.h"

namespace vv {

struct Message;

class StandInFrontEnd : public GameFrontEnd {
 public:
  ~StandInFrontEnd() override;
  void Enter() override;
  void Leave() override;
  void Update(int32_t ms) override;
  int32_t ActiveController() const override { return -1; }
  void SetStarted() override {}
  void AdvanceLoadingBar(float) override {}

  // The level of the next race: VELVANE_TRACK, else the first race level.
  static int32_t RaceLevel();

 private:
  static void OnMessage(const Message& message, void* user);
  bool entered_ = false;
  bool raceAsked_ = false;
};

}  // namespace vv
