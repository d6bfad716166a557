#include "hud/HudPanels.h"

#include "hud/StandInHudPanels.h"

namespace vv {

namespace {

std::unique_ptr<HudPanels>& Installed() {
  static std::unique_ptr<HudPanels> panels = std::make_unique<StandInHudPanels>();
  return panels;
}

}  // namespace

HudPanels& HudPanels::Current() { return *Installed(); }

void HudPanels::Install(std::unique_ptr<HudPanels> panels) {
  Installed() = panels ? std::move(panels) : std::make_unique<StandInHudPanels>();
}

}  // namespace vv
