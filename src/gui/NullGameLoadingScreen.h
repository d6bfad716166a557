#pragma once

// Stand-in: the loading screen with its list of loading pictures.

#include "game/GameLoadingScreen.h"

namespace vv {

class NullGameLoadingScreen : public GameLoadingScreen {
 public:
  void LoadList(const char*) override {}
};

}  // namespace vv
