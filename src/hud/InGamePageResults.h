#pragma once

// The two lists of a race's participants: the standings during the race
// and the final results with best lap and race time. Rows follow the
// rules' record list with each record's own position; a player on this
// machine has a selected row. Laid out by "Settings.MenuTabs.
// CurrentResults" and ".FinalResults". Neither reads input.

#include "hud/InGamePage.h"

namespace vv {

class StandingsPage : public MenuPage {
 public:
  StandingsPage() : MenuPage("RESULTS") {}
  void Draw(int32_t ms) override;
  PageTextList texts;
};

class FinalResultsPage : public MenuPage {
 public:
  FinalResultsPage() : MenuPage("FINAL RESULTS") {}
  void Draw(int32_t ms) override;
  PageTextList texts;
};

struct FinalResultsLayout;
// The final results' row step for so many rows: the layout's, closed up
// when a line under the rows would otherwise reach the menu's item row.
float FinalResultsRowAdvance(const FinalResultsLayout& layout, int rows, bool lineUnder);

}  // namespace vv
