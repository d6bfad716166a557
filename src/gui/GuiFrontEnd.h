#pragma once

// The game object's front end: each visit of the menus makes a FrontEnd
// (registered, started, preloaded) and the visit's end tears it down and
// deletes it. It also keeps the test and play-test races of the
// environment: VELVANE_TRACK=N races level N from the first update of each
// visit; VELVANE_CAREER=1 races the career's next race (the cup under way,
// else the profile's active cup or the first open one) as soon as the game
// has started (the main script loads the saves at the first visit, then
// starts the game). The career's own pages (the demo menus' career.qed)
// show what a career race paid and opened, and the standings.

#include <cstdint>
#include <memory>

#include "game/GameFrontEnd.h"

namespace vv {

class FrontEnd;
class GameFlow;

class GuiFrontEnd : public GameFrontEnd {
 public:
  GuiFrontEnd();
  ~GuiFrontEnd() override;
  void Enter() override;
  void Leave() override;
  void Update(int32_t ms) override;
  void Draw(int32_t ms) override;
  int32_t ActiveController() const override { return -1; }
  void SetStarted() override;
  // Advances the running loading screen's current stage.
  void AdvanceLoadingBar(float fraction) override;
  bool SwitchingPages() const override;

  FrontEnd* Menus() const { return frontEnd_.get(); }

  // The level of the next race: VELVANE_TRACK, else the first race level.
  static int32_t RaceLevel();
  // Sets up the next career race; false when the career has none open.
  static bool SetupCareerRace();

 private:
  // The race the environment asks for, once the game has started.
  void StartEnvironmentRace();
  static bool StartTestDrive(GameFlow& game);

  std::unique_ptr<FrontEnd> frontEnd_;
  bool raceAsked_ = false;
  bool testDriveAsked_ = false;
};

}  // namespace vv
