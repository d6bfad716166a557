#pragma once

// The panels the race HUD calls at their places in its frame but that are
// drawn by panels of their own: the speedometer and its split-screen and
// derby forms, the minimap, the damage meter and the derby's damage
// markers, the stunt meter, flight controls and stunt panel, and the
// player list. Positions are virtual units of the HUD area's corner the
// layout names. One program-wide set; `Install` replaces it.

#include <memory>

namespace vv {

class Player;
class RaceHud;

class HudPanels {
 public:
  virtual ~HudPanels() = default;
  virtual void DrawSpeedometer(RaceHud&, float /*x*/, float /*y*/) {}
  virtual void DrawSplitScreenNitro(RaceHud&, float /*x*/, float /*y*/) {}
  virtual void DrawDerbyMeter(RaceHud&, float /*x*/, float /*y*/) {}
  // The minimap of the current track; `circular` selects the turning form.
  virtual void DrawMinimap(RaceHud&, float /*x*/, float /*y*/, float /*w*/, float /*h*/, float /*iconSize*/,
                           float /*viewDistance*/, bool /*circular*/) {}
  virtual void DrawDamageMeter(RaceHud&, float /*x*/, float /*y*/) {}
  virtual void DrawDamageMarkers(RaceHud&) {}
  virtual void DrawStuntMeter(RaceHud&, float /*x*/, float /*y*/) {}
  virtual void DrawFlightControls(RaceHud&, float /*x*/, float /*y*/) {}
  virtual void DrawStuntPanel(RaceHud&) {}
  virtual void DrawPlayerList(RaceHud&, float /*x*/, float /*y*/) {}
  // What the HUD shows over everything once the event is over for the
  // view (the results), after its own frame.
  virtual void DrawOverHud(RaceHud&) {}

  static HudPanels& Current();
  static void Install(std::unique_ptr<HudPanels> panels);
};

}  // namespace vv
