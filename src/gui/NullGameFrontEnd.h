#pragma once

// Stand-in: the front end of menu mode with its loading screens.

#include "game/GameFrontEnd.h"

namespace vv {

class NullGameFrontEnd : public GameFrontEnd {
 public:
  void Update(int32_t) override {}
  int32_t ActiveController() const override { return -1; }
  void SetStarted() override {}
  void AdvanceLoadingBar(float) override {}
};

}  // namespace vv
