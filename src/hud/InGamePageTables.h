#pragma once

// The results tables laid out by "Settings.MultiplayerResultsUI": the
// stunt event's table (one column per round and a total, by stunt kind)
// and the derby's (columns by derby kind). Rows follow the rules' record
// list with each record's own position; neither page reads input. After a
// stunt race the stunt page also hands the local car over (HUD off, its
// controls locked) and, outside split screen, moves the first view to a
// participant still driving, each once, at the flow's view-race stamps.

#include <cstdint>

#include "hud/InGamePage.h"

namespace vv {

class PlayerRecord;
class StuntPlayerRecord;
class StuntRules;

// The table's frame and per-kind cells; the page draws the title first.
class ResultsTable {
 public:
  // Only under stunt rules (the queries exist only there).
  static void DrawStunt(PageTextList& texts, const StuntRules& rules, float fade);
  // The header bar and its "#" and name titles, the rows' bars, positions
  // and names; the row colour by row.
  static void DrawFrame(PageTextList& texts, float fade, uint32_t (*rowColour)(const PlayerRecord&, float fade));
  static float RowY(int row) { return 137.0f + 20.0f * float(row); }
};

class StuntResultsPage : public MenuPage {
 public:
  StuntResultsPage() : MenuPage("RESULTS") {}
  void Draw(int32_t ms) override;
  PageTextList texts;
  // Whether the last frame drew (the race clock had passed the first stamp
  // under stunt rules).
  bool drawn = false;
};

class DerbyResultsPage : public MenuPage {
 public:
  DerbyResultsPage() : MenuPage("RESULTS") {}
  void Draw(int32_t ms) override;
  PageTextList texts;
};

// A wrecking derby's damage points: the damage dealt past the first
// hundredth, in whole points of the given percent (truncated, never
// negative; 0 points per percent gives 0).
int32_t DerbyDamagePoints(float damageDealt, int32_t percentPerPoint);
// A bowling grade as its symbol: blank, the digit, X, / or 0.
char16_t BowlingSymbol(int32_t grade);

}  // namespace vv
