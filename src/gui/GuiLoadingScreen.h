#pragma once

// The game object's loading screens: the set read from the list at start-up
// and the one loading progress that draws the chosen screen while a mode
// loads. The very first load shows the set's default screen; later loads
// take the next screen of their kind in its shuffled rotation, with the
// level's own background where the list names one.
//
// VELVANE_LOADING_SCREENSHOT=FILE saves, once, the frame a race's loading
// screen draws when its first stage (the track) is complete: the bar then
// stands at a quarter of the load, drawn as 0.1 + 0.9 x 0.25 of its width.

#include <memory>
#include <string>

#include "game/GameLoadingScreen.h"
#include "gui/LoadingScreen.h"

namespace vv {

class LoadingProgressScreen;
class Renderer;

class GuiLoadingScreen : public GameLoadingScreen {
 public:
  GuiLoadingScreen();
  ~GuiLoadingScreen() override;

  // A missing list leaves the default screen empty (its background only).
  void LoadList(const char* listFile) override;
  RaceLoadingScreen* AcquireProgress(int stages, LoadKind kind, int level) override;
  void ReleaseProgress() override;

  LoadingScreen& Screens() { return screens_; }
  // The progress of the running screen, null outside one.
  LoadingProgressScreen* Progress() const;
  // The layout the last acquisition chose.
  const LoadingScreenLayout* LastLayout() const { return lastLayout_; }
  int LoadsShown() const { return loadsShown_; }
  void SetScreenshotPath(std::string path) { screenshot_ = std::move(path); }

 private:
  // After each redraw: the sound system's upkeep, and the screenshot.
  void Tick();

  LoadingScreen screens_;
  std::unique_ptr<LoadingProgressScreen> progress_;
  Renderer* renderer_ = nullptr;
  const LoadingScreenLayout* lastLayout_ = nullptr;
  int loadsShown_ = 0;
  bool raceLoad_ = false;
  std::string screenshot_;
};

}  // namespace vv
