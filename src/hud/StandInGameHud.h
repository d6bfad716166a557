#pragma once

// What a participant's view shows over the race, in the small font: a line
// of position, lap and race time at the top left (a stunt event's attempt
// and score, or the test drive's top speed, instead), the launch meter while it swings, the rules' centre
// messages for a few seconds, the judged attempt's result, the mark of a
// car out of the race, and the results once the event is over for the view.
// Stand-in: the race HUD with its speedometer, minimap, messages and bonus panels.

#include <cstdint>
#include <string>
#include <vector>

#include "hud/NullGameHud.h"

namespace vv {

class Player;

class StandInGameHud : public NullGameHud {
 public:
  // How long a centre message stays at least (the rules ask for a second,
  // too short to read in the small font).
  static constexpr int32_t kShortestMessageMs = 2500;

  explicit StandInGameHud(Player& participant) : participant_(participant) {}
  void Draw() override;
  void ShowCenterMessage(std::u16string_view first, std::u16string_view second, int32_t flag,
                         float seconds) override;
  void Mark() override { marked_ = true; }
  void DrawSmallText(float x, float y, int32_t paletteColour, std::u16string_view text) override;

  // The line drawn: "Pos 2/8   Lap 1/2   0:12.34" (no position before
  // the rules rank the race, the race time from 0), and once the race is
  // over "   R: replay".
  std::u16string Line() const;
  // The test drive's line instead: "Test drive   Top speed 143 km/h   1:02.50".
  std::u16string TestDriveLine() const;

  // One piece of text where Draw puts it on a view of that size.
  struct Text {
    float x = 0.0f, y = 0.0f;
    bool centred = false;
    uint32_t colour = 0xFFFFFFFFu;
    std::u16string text;
  };
  // Everything Draw shows now, in drawing order.
  std::vector<Text> Texts(float width, float height) const;

 private:
  void AddStuntTexts(std::vector<Text>& out, float width, float height) const;
  void AddResults(std::vector<Text>& out, float width, float height) const;

  Player& participant_;
  std::u16string messageFirst_, messageSecond_;
  int32_t messageFrom_ = 0, messageMs_ = 0;
  bool marked_ = false;
};

}  // namespace vv
