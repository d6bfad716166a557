#pragma once

// A computer driver whose car wears the demo car's body.

#include "DemoCarBody.h"
#include "ai/driver/AiPlayer.h"

namespace vv::test {

class DemoBodyAi : public AiPlayer {
 public:
  using AiPlayer::AiPlayer;

 protected:
  void LoadCarAssets(Car& car, LoadingProgress*) override { BuildDemoBody(car); }
};

}  // namespace vv::test
