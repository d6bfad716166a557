#pragma once

// The draw routines of the in-game flow's layers of the game object's
// overlay list, by name: "Race countdown", "Finished", "replaybuttons" and
// "replay", "splitscreen start".

#include <cstdint>

namespace vv {

void DrawCountdownLayer(int32_t ms, void* data);
void DrawFinishBannerLayer(int32_t ms, void* record);
void DrawReplayBarLayer(int32_t ms, void* flow);
void DrawSplitScreenPromptLayer(int32_t ms, void* data);

}  // namespace vv
