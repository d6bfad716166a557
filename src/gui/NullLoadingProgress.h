#pragma once

// Stand-in: the loading screen's progress bar; nothing is drawn.

#include "car/LoadingProgress.h"

namespace vv {

class NullLoadingProgress : public LoadingProgress {
 public:
  void Advance(float) override {}
  void Redraw() override {}
};

}  // namespace vv
