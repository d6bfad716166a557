#pragma once

// What the game object needs of the loading screen: it holds the screen for
// its whole life and hands it the list of loading pictures once. The GUI
// subsystem implements it; start-up installs it.

#include "core/RefCounted.h"

namespace vv {

class RaceLoadingScreen;

class GameLoadingScreen : public RefCounted<GameLoadingScreen> {
 public:
  virtual ~GameLoadingScreen() = default;
  // Reads the script that lists the loading pictures.
  virtual void LoadList(const char* listFile) = 0;
  // A race load shows the screen with its progress bar until the progress
  // is released (null: the level loads without a screen).
  virtual RaceLoadingScreen* AcquireProgress() { return nullptr; }
  virtual void ReleaseProgress() {}
};

}  // namespace vv
