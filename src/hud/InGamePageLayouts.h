#pragma once

// The layout tables of the in-race pages, bound from the property database
// onto these records ("Settings.MenuTabs.CurrentResults", ".FinalResults",
// ".SoundOptions", "Settings.MultiplayerResultsUI"): once bound, the record
// is the property's storage, so a later change of the property reaches the
// pages at once. A table is bound the first time the pages are built over
// its database and never again for that database; a missing table is
// fatal. Positions are virtual-screen units; palette ids and alphas are
// data and are bounded where they are drawn. Main thread only.

#include <cstdint>

namespace vv {

class PropertyDb;

struct PageVec2 {
  float x = 0, y = 0;
};
struct PageVec4 {
  float v[4] = {};
};

// A column's colours, normal and for a local player's row.
struct PageColours {
  int32_t PaletteId = 0;
  float Alpha = 0;
  int32_t SelectedPaletteId = 0;
  float SelectedAlpha = 0;
  uint32_t Of(bool selected, float opacity) const;
};

// The bars and title the standings and the sound options share: the first
// row's left and right bars as free quadrilaterals.
struct PageBarLayout {
  PageVec2 TitleTextPosition;
  int32_t TitleTextPaletteId = 0;
  float RowAdvance = 0;
  PageVec2 LeftBar_LeftUp, LeftBar_LeftDown, LeftBar_RightUp, LeftBar_RightDown;
  PageVec2 RightBar_LeftUp, RightBar_LeftDown, RightBar_RightUp, RightBar_RightDown;
  PageVec4 LeftBarRowAdjust, RightBarRowAdjust;
  PageColours LeftBar, RightBar;
};

struct CurrentResultsLayout {
  PageBarLayout bars;
  PageVec2 PositionTextPosition, PositionTextRowAdjust;
  PageColours PositionText;
  PageVec2 PlayerTextPosition, PlayerTextRowAdjust;
  PageColours PlayerText;
};

struct FinalResultsLayout {
  PageVec2 TitleTextPosition;
  int32_t TitleTextPaletteId = 0;
  float RowAdvance = 0, RowStartPositionY = 0;
  float PositionTextAdjustX = 0, PlayerTextAdjustX = 0, BestLapTextAdjustX = 0, TimeTextAdjustX = 0;
  float CarTextAdjustX = 0, CupPointsTextAdjustX = 0;
  float TextAdjustY = 0, BarHeight = 0;
  PageColours Bar;
  int32_t ColumnTitlePaletteId = 0;
  float ColumnTitleAlpha = 0;
  float PositionTextPosition = 0, PlayerTextPosition = 0, BestLapTextPosition = 0, TimeTextPosition = 0;
  float CarTextPosition = 0, CupPointsPosition = 0;
  PageColours PositionText, PlayerText, CarText, BestLapText, TimeText, CupPoints;
};

struct SoundOptionsLayout {
  PageBarLayout bars;
  PageVec2 ParameterTitleTextPosition, ParameterTitleTextRowAdjust;
  PageColours ParameterTitleText;
  PageVec2 ParameterTextPosition, ParameterTextRowAdjust;
  PageColours ParameterText;
  PageVec2 SliderPosition, SliderSize, SliderRowAdjust;
  PageColours SliderBackground, SliderValue;
};

struct MultiplayerResultsLayout {
  int32_t TitlePaletteId = 0;
  float TitleAlpha = 0;
  int32_t BalkPaletteId = 0;
  float BalkAlpha = 0;
  int32_t BalkHighlightPaletteId = 0;
  float BalkHighlightAlpha = 0;
  int32_t DNFPaletteId = 0;
  float DNFAlpha = 0;
  int32_t LabelPaletteId = 0;
  float LabelAlpha = 0;
  int32_t ListPaletteId = 0;
  float ListAlpha = 0;
  int32_t NumberPaletteId = 0;
  float NumberAlpha = 0;
  int32_t RowAdjustX = 0, ResultRowAdjustX = 0;
  float NumberColAdjustX = 0, NameColAdjustX = 0;
  int32_t NumberColPos = 0, NameColPos = 0, CarColPos = 0, BestLapColPos = 0, LastColPos = 0;
  int32_t WreckingDerby1stColPos = 0, WreckingDerby2ndColPos = 0, WreckingDerby3rdColPos = 0;
  int32_t FragDerby1stColPos = 0, FragDerby2ndColPos = 0, FragDerby3rdColPos = 0;
  int32_t Baseball1stColPos = 0, Basketball1stColPos = 0, Bowling1stColPos = 0, Curling1stColPos = 0;
  int32_t Darts1stColPos = 0, FieldGoal1stColPos = 0, Highjump1stColPos = 0, RingOfFire1stColPos = 0;
  int32_t SkiJump1stColPos = 0, Soccer1stColPos = 0, StoneSkipping1stColPos = 0;
  int32_t Tollwick1stColPos = 0, Tollwick2ndColPos = 0, Tollwick3rdColPos = 0;
};

// The program's records.
CurrentResultsLayout& CurrentResultsTabs();
FinalResultsLayout& FinalResultsTabs();
SoundOptionsLayout& SoundOptionsTabs();
MultiplayerResultsLayout& MultiplayerResultsUi();

// Binds each table not yet bound over this database; returns how many were
// bound now (0 on a second race load).
int BindPageLayouts(PropertyDb& db);

}  // namespace vv
