#pragma once

// What the game object needs of the loading screen: it holds the screen for
// its whole life and hands it the list of loading pictures once. The GUI
// subsystem implements it; start-up installs it.

#include "core/RefCounted.h"

namespace vv {

class GameLoadingScreen : public RefCounted<GameLoadingScreen> {
 public:
  virtual ~GameLoadingScreen() = default;
  // Reads the script that lists the loading pictures.
  virtual void LoadList(const char* listFile) = 0;
};

}  // namespace vv
