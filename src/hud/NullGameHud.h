#pragma once

#include "game/GameHud.h"

namespace vv {

// Shows nothing.
// Stand-in: the race HUD of a participant's view.
class NullGameHud : public GameHud {
 public:
  void ShowCenterMessage(std::u16string_view, std::u16string_view, int32_t, float) override {}
  void ShowNoticeOnce() override {}
  void Mark() override {}
  void DrawSmallText(float, float, int32_t, std::u16string_view) override {}
};

}  // namespace vv
