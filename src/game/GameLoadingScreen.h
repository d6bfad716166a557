#pragma once

// What the game object needs of the loading screen: it holds the screen for
// its whole life, hands it the list of loading screens once and asks for a
// screen on every switch between the menus and a race. The GUI subsystem
// implements it; start-up installs it.

#include "core/RefCounted.h"

namespace vv {

class RaceLoadingScreen;

class GameLoadingScreen : public RefCounted<GameLoadingScreen> {
 public:
  // What is being loaded: it chooses the kind of screen shown.
  enum LoadKind {
    kLoadFrontEnd = -1,  // the menus: the default screen the first time, then a generic one
    kLoadGeneric = 0,
    kLoadRace = 1,
    kLoadStunt = 2,
    kLoadDerby = 3,
  };

  virtual ~GameLoadingScreen() = default;
  // Reads the script that lists the loading screens.
  virtual void LoadList(const char* listFile) = 0;
  // Shows a screen of `stages` stages for a load of that kind (a level's
  // own screens and background where the list names them; -1 no level)
  // until the progress is released. Null: the load runs without a screen.
  virtual RaceLoadingScreen* AcquireProgress(int /*stages*/, LoadKind /*kind*/, int /*level*/) { return nullptr; }
  virtual void ReleaseProgress() {}
};

}  // namespace vv
