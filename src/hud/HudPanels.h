#pragma once

// What the race HUD shows over its own frame once the event is over for
// the view, drawn by a panel of its own: the results and a stunt event's
// judged attempt. One program-wide set; `Install` replaces it.

#include <memory>

namespace vv {

class RaceHud;

class HudPanels {
 public:
  virtual ~HudPanels() = default;
  // Called after the HUD's own frame.
  virtual void DrawOverHud(RaceHud&) {}

  static HudPanels& Current();
  static void Install(std::unique_ptr<HudPanels> panels);
};

}  // namespace vv
