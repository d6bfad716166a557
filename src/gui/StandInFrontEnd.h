#pragma once

// The front end until the menus exist: each visit starts a single race of
// the player and seven computer drivers on the first race level (or the
// level VELVANE_TRACK names)
// in its first frame, and answers the front end's exit (3045) at once with
// its end (1013). Escape and the window's close quit the game meanwhile.
// With VELVANE_CAREER set it races the career instead: the next race of
// the cup under way, else the profile's active cup or the first open one,
// and after each career race it prints the money, the cup's standings and
// what the race unlocked. At its first visit it first loads the saves:
// player slot 0's profile with the options when that slot holds a save,
// else the options alone, waits for the load to end, and prints the best
// laps of the race level, so that they and the career survive a restart.
// Stand-in: the front end of menu mode with its menus and loading screens.

#include <cstdint>
#include <string>

#include "game/GameFrontEnd.h"

namespace vv {

struct Message;
struct RaceData;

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
  // Sets up the next career race; false when the career has none open.
  static bool SetupCareerRace();
  // Prints what the last career race paid and opened, and the standings.
  static void ReportCareerRace(const RaceData& race);
  // The best laps of a race level, one line a place: rank, name, time.
  static std::string LapTable(int32_t level);

 private:
  static void OnMessage(const Message& message, void* user);
  // Starts the load at the first call; true once it has ended.
  bool LoadSaves();
  bool entered_ = false;
  bool raceAsked_ = false;
  // The saves are loaded once, at the first visit.
  bool loadAsked_ = false, loaded_ = false;
};

}  // namespace vv
