/*
 * Ties property names to byte offsets in the layout records and hands both to the property
 * database. The macros build one mapping table per record; BindPageLayouts passes each table with
 * its record to Bind, which asks Bound whether the database already points into that record and
 * maps it only if not. The records are function statics that the pages read through the accessors,
 * so their addresses stay valid for the database while the program runs.
 */
#include "hud/InGamePageLayouts.h"

#include <cmath>
#include <cstddef>

#include "core/PropertyDb.h"
#include "hud/InGamePage.h"

namespace vv {

namespace {

// The middle argument is the field's size in bytes and has to agree with the record: 4 for int32_t
// and float, 8 for PageVec2, 16 for PageVec4. A wider type than the field would reach into its
// neighbour.
constexpr uint32_t kInt = MakePropertyTypeWord(PROPTYPE_INT, 4, 0);
constexpr uint32_t kFloat = MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0);
constexpr uint32_t kVec2 = MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0);
constexpr uint32_t kVec4 = MakePropertyTypeWord(PROPTYPE_VECTOR4, 16, 0);

// Entries by key name: a field of the record, of a member record at an
// offset, or the four colour keys of a column.
#define VV_KEY(type, base, Record, name) {#name, type, (base) + offsetof(Record, name)}
// The member's name is also the start of the key, so renaming a PageColours member in a record
// changes four property names. Bar, for example, yields BarPaletteId, BarAlpha,
// BarSelectedPaletteId and BarSelectedAlpha, at 0, 4, 8 and 12 bytes from the member's start.
#define VV_COLOURS(base, Record, name)                                                       \
  {#name "PaletteId", kInt, (base) + offsetof(Record, name) + offsetof(PageColours, PaletteId)}, \
  {#name "Alpha", kFloat, (base) + offsetof(Record, name) + offsetof(PageColours, Alpha)},        \
  {#name "SelectedPaletteId", kInt,                                                           \
   (base) + offsetof(Record, name) + offsetof(PageColours, SelectedPaletteId)},               \
  {#name "SelectedAlpha", kFloat, (base) + offsetof(Record, name) + offsetof(PageColours, SelectedAlpha)}
// The base is where the PageBarLayout sits inside the outer record. The keys don't mention the
// nesting: LeftBar_LeftUp is the whole name, though the field is reached through bars. A key added
// here appears in both tables that use the macro.
#define VV_BARS(base)                                                                       \
  VV_KEY(kVec2, base, PageBarLayout, TitleTextPosition),                                   \
  VV_KEY(kInt, base, PageBarLayout, TitleTextPaletteId),                                    \
  VV_KEY(kFloat, base, PageBarLayout, RowAdvance),                                          \
  VV_KEY(kVec2, base, PageBarLayout, LeftBar_LeftUp),                                       \
  VV_KEY(kVec2, base, PageBarLayout, LeftBar_LeftDown),                                     \
  VV_KEY(kVec2, base, PageBarLayout, LeftBar_RightUp),                                      \
  VV_KEY(kVec2, base, PageBarLayout, LeftBar_RightDown),                                    \
  VV_KEY(kVec2, base, PageBarLayout, RightBar_LeftUp),                                      \
  VV_KEY(kVec2, base, PageBarLayout, RightBar_LeftDown),                                    \
  VV_KEY(kVec2, base, PageBarLayout, RightBar_RightUp),                                     \
  VV_KEY(kVec2, base, PageBarLayout, RightBar_RightDown),                                   \
  VV_KEY(kVec4, base, PageBarLayout, LeftBarRowAdjust),                                     \
  VV_KEY(kVec4, base, PageBarLayout, RightBarRowAdjust),                                    \
  VV_COLOURS(base, PageBarLayout, LeftBar), VV_COLOURS(base, PageBarLayout, RightBar)

// Both offsets are 0 while bars is the first member; taking them from offsetof keeps the tables
// right if a member is put before it.
constexpr size_t kCurrentBars = offsetof(CurrentResultsLayout, bars);
constexpr size_t kSoundBars = offsetof(SoundOptionsLayout, bars);

// The bars take 144 bytes, so PositionTextPosition is mapped at byte 144 and its row adjustment at
// 152. No count goes along with the table; the entry with the null name marks its end and must
// stay last.
const PropertyMapping kCurrentResults[] = {
    VV_BARS(kCurrentBars),
    VV_KEY(kVec2, 0, CurrentResultsLayout, PositionTextPosition),
    VV_KEY(kVec2, 0, CurrentResultsLayout, PositionTextRowAdjust),
    VV_COLOURS(0, CurrentResultsLayout, PositionText),
    VV_KEY(kVec2, 0, CurrentResultsLayout, PlayerTextPosition),
    VV_KEY(kVec2, 0, CurrentResultsLayout, PlayerTextRowAdjust),
    VV_COLOURS(0, CurrentResultsLayout, PlayerText),
    {nullptr, 0, 0},
};

// Column positions are single floats here, an x alone, because the rows supply the y.
// PositionTextPosition and PlayerTextPosition are therefore kFloat in this table but kVec2 in
// kCurrentResults, so entries can't be copied between the two without changing the type.
const PropertyMapping kFinalResults[] = {
    VV_KEY(kVec2, 0, FinalResultsLayout, TitleTextPosition),
    VV_KEY(kInt, 0, FinalResultsLayout, TitleTextPaletteId),
    VV_KEY(kFloat, 0, FinalResultsLayout, RowAdvance),
    VV_KEY(kFloat, 0, FinalResultsLayout, RowStartPositionY),
    VV_KEY(kFloat, 0, FinalResultsLayout, PositionTextAdjustX),
    VV_KEY(kFloat, 0, FinalResultsLayout, PlayerTextAdjustX),
    VV_KEY(kFloat, 0, FinalResultsLayout, BestLapTextAdjustX),
    VV_KEY(kFloat, 0, FinalResultsLayout, TimeTextAdjustX),
    VV_KEY(kFloat, 0, FinalResultsLayout, CarTextAdjustX),
    VV_KEY(kFloat, 0, FinalResultsLayout, CupPointsTextAdjustX),
    VV_KEY(kFloat, 0, FinalResultsLayout, TextAdjustY),
    VV_KEY(kFloat, 0, FinalResultsLayout, BarHeight),
    VV_COLOURS(0, FinalResultsLayout, Bar),
    VV_KEY(kInt, 0, FinalResultsLayout, ColumnTitlePaletteId),
    VV_KEY(kFloat, 0, FinalResultsLayout, ColumnTitleAlpha),
    VV_KEY(kFloat, 0, FinalResultsLayout, PositionTextPosition),
    VV_KEY(kFloat, 0, FinalResultsLayout, PlayerTextPosition),
    VV_KEY(kFloat, 0, FinalResultsLayout, BestLapTextPosition),
    VV_KEY(kFloat, 0, FinalResultsLayout, TimeTextPosition),
    VV_KEY(kFloat, 0, FinalResultsLayout, CarTextPosition),
    VV_KEY(kFloat, 0, FinalResultsLayout, CupPointsPosition),
    VV_COLOURS(0, FinalResultsLayout, PositionText),
    VV_COLOURS(0, FinalResultsLayout, PlayerText),
    VV_COLOURS(0, FinalResultsLayout, CarText),
    VV_COLOURS(0, FinalResultsLayout, BestLapText),
    VV_COLOURS(0, FinalResultsLayout, TimeText),
    VV_COLOURS(0, FinalResultsLayout, CupPoints),
    {nullptr, 0, 0},
};

// Three groups follow the shared bars: parameter titles, parameter texts and sliders, each with a
// position and an adjustment per row. The slider has one geometry but two colour sets, for its
// background and its value.
const PropertyMapping kSoundOptions[] = {
    VV_BARS(kSoundBars),
    VV_KEY(kVec2, 0, SoundOptionsLayout, ParameterTitleTextPosition),
    VV_KEY(kVec2, 0, SoundOptionsLayout, ParameterTitleTextRowAdjust),
    VV_COLOURS(0, SoundOptionsLayout, ParameterTitleText),
    VV_KEY(kVec2, 0, SoundOptionsLayout, ParameterTextPosition),
    VV_KEY(kVec2, 0, SoundOptionsLayout, ParameterTextRowAdjust),
    VV_COLOURS(0, SoundOptionsLayout, ParameterText),
    VV_KEY(kVec2, 0, SoundOptionsLayout, SliderPosition),
    VV_KEY(kVec2, 0, SoundOptionsLayout, SliderSize),
    VV_KEY(kVec2, 0, SoundOptionsLayout, SliderRowAdjust),
    VV_COLOURS(0, SoundOptionsLayout, SliderBackground),
    VV_COLOURS(0, SoundOptionsLayout, SliderValue),
    {nullptr, 0, 0},
};

#define VV_MP(type, name) VV_KEY(type, 0, MultiplayerResultsLayout, name)
// Colours are plain pairs of palette id and alpha without a selected variant, so they are listed
// singly and not through VV_COLOURS; the highlighted balk has a pair of its own. Column positions
// are ints here, unlike the floats of the final results.
const PropertyMapping kMultiplayerResults[] = {
    VV_MP(kInt, TitlePaletteId),          VV_MP(kFloat, TitleAlpha),
    VV_MP(kInt, BalkPaletteId),           VV_MP(kFloat, BalkAlpha),
    VV_MP(kInt, BalkHighlightPaletteId),  VV_MP(kFloat, BalkHighlightAlpha),
    VV_MP(kInt, DNFPaletteId),            VV_MP(kFloat, DNFAlpha),
    VV_MP(kInt, LabelPaletteId),          VV_MP(kFloat, LabelAlpha),
    VV_MP(kInt, ListPaletteId),           VV_MP(kFloat, ListAlpha),
    VV_MP(kInt, NumberPaletteId),         VV_MP(kFloat, NumberAlpha),
    VV_MP(kInt, RowAdjustX),              VV_MP(kInt, ResultRowAdjustX),
    VV_MP(kFloat, NumberColAdjustX),      VV_MP(kFloat, NameColAdjustX),
    VV_MP(kInt, NumberColPos),            VV_MP(kInt, NameColPos),
    VV_MP(kInt, CarColPos),               VV_MP(kInt, BestLapColPos),
    VV_MP(kInt, LastColPos),              VV_MP(kInt, WreckingDerby1stColPos),
    VV_MP(kInt, WreckingDerby2ndColPos),  VV_MP(kInt, WreckingDerby3rdColPos),
    VV_MP(kInt, FragDerby1stColPos),      VV_MP(kInt, FragDerby2ndColPos),
    VV_MP(kInt, FragDerby3rdColPos),      VV_MP(kInt, Baseball1stColPos),
    VV_MP(kInt, Basketball1stColPos),     VV_MP(kInt, Bowling1stColPos),
    VV_MP(kInt, Curling1stColPos),        VV_MP(kInt, Darts1stColPos),
    VV_MP(kInt, FieldGoal1stColPos),      VV_MP(kInt, Highjump1stColPos),
    VV_MP(kInt, RingOfFire1stColPos),     VV_MP(kInt, SkiJump1stColPos),
    VV_MP(kInt, Soccer1stColPos),         VV_MP(kInt, StoneSkipping1stColPos),
    VV_MP(kInt, Tollwick1stColPos),       VV_MP(kInt, Tollwick2ndColPos),
    VV_MP(kInt, Tollwick3rdColPos),       {nullptr, 0, 0},
};
#undef VV_MP
#undef VV_BARS
#undef VV_COLOURS
#undef VV_KEY

// True when some property of the table already writes into the record.
bool Bound(PropertyDb& db, const char* path, const void* record, size_t size) {
  // A path without a table counts as not bound, so Bind goes on to AddMappedTable for it.
  PropertyDb* table = db.HasTable(path) ? db.Table(path) : nullptr;
  if (!table) return false;
  // Addresses are compared as integers because ordering pointers into unrelated objects is
  // unspecified in C++. The end is exclusive: for the 208 bytes of CurrentResultsLayout, offset
  // 144 is inside and 208 is not.
  const auto first = reinterpret_cast<uintptr_t>(record), end = first + size;
  for (int i = 0; const PropertyHeader* h = table->GetPropertyHeader(i); ++i) {
    const auto field = reinterpret_cast<uintptr_t>(h->mapped);
    // One property pointing into the record is enough, since Bind maps a table as a whole. A null
    // mapped pointer lies below the range and doesn't count.
    if (field >= first && field < end) return true;
  }
  return false;
}

// The mappings must be the ones built for this Record. The compiler can't check that, and offsets
// from another layout would land on the wrong fields or past the end.
template <typename Record>
int Bind(PropertyDb& db, const char* path, const PropertyMapping* mappings, Record& record) {
  if (Bound(db, path, &record, sizeof record)) return 0;
  db.AddMappedTable(path, mappings, TABLE_PERSISTENT, &record);
  return 1;
}

}  // namespace

// Reads the record at each call and keeps nothing, so a changed palette id or alpha shows in the
// next colour asked for.
uint32_t PageColours::Of(bool selected, float opacity) const {
  return selected ? PageColour(SelectedPaletteId, SelectedAlpha, opacity) : PageColour(PaletteId, Alpha, opacity);
}

// Built at the first call with its fields at zero, which is what a page reads until the table is
// bound. The same holds for the three accessors below.
CurrentResultsLayout& CurrentResultsTabs() {
  static CurrentResultsLayout layout;
  return layout;
}
FinalResultsLayout& FinalResultsTabs() {
  static FinalResultsLayout layout;
  return layout;
}
SoundOptionsLayout& SoundOptionsTabs() {
  static SoundOptionsLayout layout;
  return layout;
}
MultiplayerResultsLayout& MultiplayerResultsUi() {
  static MultiplayerResultsLayout layout;
  return layout;
}

// Each table is checked on its own, so the sum can be anything from 0 to 4. The order in which the
// operands of + run is unspecified, so no binding may come to depend on another. Another database
// maps the same four records again, as Bound looks only into the one it is given.
int BindPageLayouts(PropertyDb& db) {
  return Bind(db, "Settings.MenuTabs.CurrentResults", kCurrentResults, CurrentResultsTabs()) +
         Bind(db, "Settings.MenuTabs.FinalResults", kFinalResults, FinalResultsTabs()) +
         Bind(db, "Settings.MenuTabs.SoundOptions", kSoundOptions, SoundOptionsTabs()) +
         Bind(db, "Settings.MultiplayerResultsUI", kMultiplayerResults, MultiplayerResultsUi());
}

}  // namespace vv
