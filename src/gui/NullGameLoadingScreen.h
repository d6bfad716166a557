#pragma once

// Stand-in: the loading screen with its list of loading pictures and its
// progress bar; the bar's stages and shares are counted, nothing is drawn.

#include <algorithm>

#include "game/GameLoadingScreen.h"
#include "game/race/RaceLoadingScreen.h"

namespace vv {

class CountingRaceProgress : public RaceLoadingScreen {
 public:
  void Advance(float share) override { stageDone = std::min(1.0f, stageDone + share); }
  void Redraw() override {}
  void CompleteStage() override {
    ++stagesDone;
    stageDone = 0.0f;
  }
  int stagesDone = 0;
  float stageDone = 0.0f;
};

class NullGameLoadingScreen : public GameLoadingScreen {
 public:
  void LoadList(const char*) override {}
  RaceLoadingScreen* AcquireProgress() override {
    progress = CountingRaceProgress{};
    shown = true;
    return &progress;
  }
  void ReleaseProgress() override { shown = false; }

  CountingRaceProgress progress;
  bool shown = false;
};

}  // namespace vv
