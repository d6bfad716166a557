#pragma once

// What the rules show on a participant's race HUD: centre messages, the
// one-time notice of an online race, the mark of a wrecked or abandoned
// view, and the text lines of a mode's own table. One per participant with
// a view; the HUD subsystem implements it.

#include <cstdint>
#include <string_view>

namespace vv {

struct Message;

class GameHud {
 public:
  virtual ~GameHud() = default;
  // A two-line centre message, faded in, up for the HUD's own time:
  // line 1, line 2, whether line 2 is drawn in big numbers, and line 2's
  // scale (1 for every caller today).
  virtual void ShowCenterMessage(std::u16string_view line1, std::u16string_view line2, int32_t bigNumbers,
                                 float scale) = 0;
  // Phrase 2171 ("the other players left"), the first time only.
  virtual void ShowNoticeOnce() = 0;
  // The view's car is out of the race or its race was ended for it: the
  // centre message shown now stays, nothing replaces it.
  virtual void Mark() = 0;
  // One line of the small font on the 640 x 480 virtual screen in a palette
  // colour; the font's colour and scale are the HUD's again afterwards.
  virtual void DrawSmallText(float x, float y, int32_t paletteColour, std::u16string_view text) = 0;
  // The HUD itself over its view, once a drawn frame.
  virtual void Draw() {}
  // The participant's car was put back (a respawn or the race started
  // again): every timed message, queue and meter starts afresh.
  virtual void Reset() {}

  // What the participant shows on its own HUD; a HUD without the feature
  // ignores them.
  // A crash-bonus event for the HUD's event queue.
  virtual void QueueEvent(const Message&) {}
  // The priority message of a kind (1 lap time, 2 fastest lap, 3 record
  // lap) for a lap time in milliseconds: the messages carry the time, never
  // a text.
  virtual void SetPriorityMessage(int32_t /*kind*/, int32_t /*lapTimeMs*/) {}
  // A network notice line at a race time; `kind` 0 a player joined, 1 a
  // player left, 2 a new host (the text is its name), 3 this machine is
  // the new host.
  virtual void AddLine(int32_t /*kind*/, std::u16string_view /*text*/, int32_t /*raceTime*/) {}
  virtual void SetStatusText(std::u16string_view) {}
  virtual void RemoveStatusText() {}
  // The damage meter's car: the other car of a hit, shown at once, and
  // the impact's strength (0..1) that shakes the meter. Both cars' HUDs
  // are told, each with the other car.
  virtual void SetTarget(int32_t /*playerNumber*/, float /*strength*/) {}
  // The stunt launch flag (the driver is thrown: the gauges keep their
  // values until the attempt resets) and the display switch.
  virtual void SetLaunchFlag(bool) {}
  virtual void ToggleDisplay() {}
  // A stunt card-display event {kind, position, points, show time (ms),
  // 0}, of kind 1 the new card, 2 a run, 3 a suit run, 4 a straight, 5 a flush.
  virtual void QueueCardEvent(const int32_t /*event*/[5]) {}
};

}  // namespace vv
