#include "hud/InGameFlowLayers.h"

#include "game/flow/GameFlow.h"

namespace vv {

// Stand-in: the pictures of the countdown, the finish banners, the replay
// bar and the split-screen prompt. The layers are registered by name and
// priority and draw nothing yet; the countdown still takes its own layer
// away once it is over, so that restarts do not fill the overlay list.
void DrawCountdownLayer(int32_t, void*) {
  GameFlow* game = GameFlow::Instance();
  if (game && game->GetRaceClock() + 3000 >= 4000) game->Overlays().RemoveByFunction(&DrawCountdownLayer);
}

void DrawFinishBannerLayer(int32_t, void*) {}
void DrawReplayBarLayer(int32_t, void*) {}
void DrawSplitScreenPromptLayer(int32_t, void*) {}

}  // namespace vv
