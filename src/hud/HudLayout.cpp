/*
 * Keeps the one HUD layout that the drawing code reads, and ties it to a table of the property
 * database. A list of mappings pairs property names with a type word and the byte offset of a
 * field; Load passes that list and the layout's address to the database, so values are addressed
 * by offset and not copied field by field here. Load first works out whether the present binding
 * still holds, and only then clears and binds again. Get returns the same object whatever Load
 * answered, so a caller that needs current values has to run Load first.
 */
#include "hud/HudLayout.h"

#include <cstddef>
#include <cstring>

#include "core/PropertyDb.h"
#include "game/race/TableBinding.h"

namespace vv {

namespace {

// Load uses this path twice, to look the table up and to register the mapping. Both must name the
// same table: if they differed, the check for an existing binding would examine one table while
// the fields were bound to another, and Load could no longer tell whether its work was done.
constexpr const char* kTablePath = "Settings.HUD";

// The mapping receives this object's address, so the layout has to stay at one place for as long
// as a database may refer to it; static storage gives that. Its fields must remain plain numbers
// and arrays or structs of them, because Load clears it byte by byte and the mappings reach it
// through offsetof. A member with a constructor, such as a string, would be broken by the
// clearing.
HudLayout g_layout;
// Bound to a database without the table: nothing to bind until another
// database comes.
const PropertyDb* g_boundWithoutTable = nullptr;

// The number in a type word is the field's size in bytes: 4 for an int or float, 8 for a VECTOR2,
// 16 for a VECTOR4. With PROP_ARRAY it is the size of the whole array, so 24 means three VECTOR2
// and 40 means five, while a FLOAT row with 8 means two floats. The offset follows the struct by
// itself, but type and size are written by hand and must be changed along with the field. The row
// with the null name ends the list, as the call in Load passes no count; new rows go before it.
const PropertyMapping kMappings[] = {
      {"ViewportPadding", MakePropertyTypeWord(PROPTYPE_INT, 4, 0), offsetof(HudLayout, ViewportPadding)},
      {"MeterOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, MeterOffset)},
      {"MeterCenterOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, MeterCenterOffset)},
      {"NeedlePivot", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, NeedlePivot)},
      {"NeedleAngleMinMax", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, NeedleAngleMinMax)},
      {"NitroBarPivot", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, NitroBarPivot)},
      {"NitroBarAddPivot", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, NitroBarAddPivot)},
      {"NitroBarAngleMinMax", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, NitroBarAngleMinMax)},
      {"NitroEmitDist", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, NitroEmitDist)},
      {"NitroFlameDist", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, NitroFlameDist)},
      {"NitroFlameScale", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, NitroFlameScale)},
      {"NitroFlameDensity", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, NitroFlameDensity)},
      {"NitroFlameRate", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, NitroFlameRate)},
      {"NitroFlameStartOffset", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, NitroFlameStartOffset)},
      {"NitroFlameEndOffset", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, NitroFlameEndOffset)},
      {"SSNitroFlameScale", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, SSNitroFlameScale)},
      {"SSNitroFlameStartOffset", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, SSNitroFlameStartOffset)},
      {"SSNitroFlameEndOffset", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, SSNitroFlameEndOffset)},
      {"NitroFlameStart", MakePropertyTypeWord(PROPTYPE_VECTOR4, 16, 0), offsetof(HudLayout, NitroFlameStart)},
      {"NitroFlameEnd", MakePropertyTypeWord(PROPTYPE_VECTOR4, 16, 0), offsetof(HudLayout, NitroFlameEnd)},
      {"NitroFlameDistort", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, NitroFlameDistort)},
      {"NitroGainOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, NitroGainOffset)},
      {"GearOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, GearOffset)},
      {"SpeedOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, SpeedOffset)},
      {"UnitTopOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, UnitTopOffset)},
      {"UnitBottomOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, UnitBottomOffset)},
      {"SSMeterOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, SSMeterOffset)},
      {"SSSpeedOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, SSSpeedOffset)},
      {"DamageOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DamageOffset)},
      {"DamageBaseOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 24, PROP_ARRAY), offsetof(HudLayout, DamageBaseOffset)},
      {"DamageFaceOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DamageFaceOffset)},
      {"DamageNameOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DamageNameOffset)},
      {"DamageBarOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DamageBarOffset)},
      {"DamageFadeTime", MakePropertyTypeWord(PROPTYPE_INT, 4, 0), offsetof(HudLayout, DamageFadeTime)},
      {"DamageFadeSize", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, DamageFadeSize)},
      {"DamageMinTime", MakePropertyTypeWord(PROPTYPE_INT, 4, 0), offsetof(HudLayout, DamageMinTime)},
      {"DamageDestroyDelay", MakePropertyTypeWord(PROPTYPE_INT, 4, 0), offsetof(HudLayout, DamageDestroyDelay)},
      {"DamageScanDist", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, DamageScanDist)},
      {"DamageScanAngle", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, DamageScanAngle)},
      {"DamageScanCloseDist", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, DamageScanCloseDist)},
      {"CrashOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, CrashOffset)},
      {"CrashIconYOffset", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, CrashIconYOffset)},
      {"StuntOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, StuntOffset)},
      {"StuntBaseOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, StuntBaseOffset)},
      {"StuntMeterOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, StuntMeterOffset)},
      {"StuntMeterAngleOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, StuntMeterAngleOffset)},
      {"StuntNeedleOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, StuntNeedleOffset)},
      {"StuntNeedlePivot", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, StuntNeedlePivot)},
      {"StuntAngleMinMax", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, StuntAngleMinMax)},
      {"StuntAngleOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, StuntAngleOffset)},
      {"StuntAngleNumberOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 40, PROP_ARRAY), offsetof(HudLayout, StuntAngleNumberOffset)},
      {"StuntControlsOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, StuntControlsOffset)},
      {"StuntAftertouchOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, StuntAftertouchOffset)},
      {"StuntArrowOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 32, PROP_ARRAY), offsetof(HudLayout, StuntArrowOffset)},
      {"StuntNudgeOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, StuntNudgeOffset)},
      {"StuntNudgeButtonOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, StuntNudgeButtonOffset)},
      {"RaceMapOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, RaceMapOffset)},
      {"RaceMapSize", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, RaceMapSize)},
      {"RaceMapIconSize", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, RaceMapIconSize)},
      {"RaceMapViewDistance", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, RaceMapViewDistance)},
      {"DerbyMapOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DerbyMapOffset)},
      {"DerbyMapSize", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DerbyMapSize)},
      {"DerbyMapIconSize", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, DerbyMapIconSize)},
      {"DerbyMapViewDistance", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, DerbyMapViewDistance)},
      {"PlayerListOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, PlayerListOffset)},
      {"PlayerListNameYSize", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, PlayerListNameYSize)},
      {"PlayerListYExtra", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, PlayerListYExtra)},
      {"PlayerListVoiceShowDelay", MakePropertyTypeWord(PROPTYPE_INT, 4, 0), offsetof(HudLayout, PlayerListVoiceShowDelay)},
      {"PlayerListVoiceHideDelay", MakePropertyTypeWord(PROPTYPE_INT, 4, 0), offsetof(HudLayout, PlayerListVoiceHideDelay)},
      {"DamageIndicatorMaxDist", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, DamageIndicatorMaxDist)},
      {"DamageIndicatorScale", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, DamageIndicatorScale)},
      {"DamageIndicatorYOffset", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, DamageIndicatorYOffset)},
      {"DamageIndicatorAlpha", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, DamageIndicatorAlpha)},
      {"BGBarLeftWidth", MakePropertyTypeWord(PROPTYPE_FLOAT, 8, PROP_ARRAY), offsetof(HudLayout, BGBarLeftWidth)},
      {"BGBarRightWidth", MakePropertyTypeWord(PROPTYPE_FLOAT, 8, PROP_ARRAY), offsetof(HudLayout, BGBarRightWidth)},
      {"BGStuntBarLeftWidth", MakePropertyTypeWord(PROPTYPE_FLOAT, 8, PROP_ARRAY), offsetof(HudLayout, BGStuntBarLeftWidth)},
      {"BGStuntBarRightWidth", MakePropertyTypeWord(PROPTYPE_FLOAT, 8, PROP_ARRAY), offsetof(HudLayout, BGStuntBarRightWidth)},
      {"BGDerbyBarLeftWidth", MakePropertyTypeWord(PROPTYPE_FLOAT, 8, PROP_ARRAY), offsetof(HudLayout, BGDerbyBarLeftWidth)},
      {"BGDerbyBarRightWidth", MakePropertyTypeWord(PROPTYPE_FLOAT, 8, PROP_ARRAY), offsetof(HudLayout, BGDerbyBarRightWidth)},
      {"BGTestBarLeftWidth", MakePropertyTypeWord(PROPTYPE_FLOAT, 8, PROP_ARRAY), offsetof(HudLayout, BGTestBarLeftWidth)},
      {"BGTestBarRightWidth", MakePropertyTypeWord(PROPTYPE_FLOAT, 8, PROP_ARRAY), offsetof(HudLayout, BGTestBarRightWidth)},
      {"BGBarYOffset", MakePropertyTypeWord(PROPTYPE_FLOAT, 8, PROP_ARRAY), offsetof(HudLayout, BGBarYOffset)},
      {"SSBGBarYOffset", MakePropertyTypeWord(PROPTYPE_FLOAT, 8, PROP_ARRAY), offsetof(HudLayout, SSBGBarYOffset)},
      {"BGBarPadding", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, BGBarPadding)},
      {"RacePositionTitleOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, RacePositionTitleOffset)},
      {"RacePositionOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, RacePositionOffset)},
      {"RaceLapTitleOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, RaceLapTitleOffset)},
      {"RaceLapOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, RaceLapOffset)},
      {"RaceBigFontYOffset", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, RaceBigFontYOffset)},
      {"RaceLapTime", MakePropertyTypeWord(PROPTYPE_INT, 4, 0), offsetof(HudLayout, RaceLapTime)},
      {"RaceLapDistance", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, RaceLapDistance)},
      {"RaceInfoYOffset", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, RaceInfoYOffset)},
      {"StuntRoundTitleOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, StuntRoundTitleOffset)},
      {"StuntRoundOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, StuntRoundOffset)},
      {"StuntScoreTitleOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, StuntScoreTitleOffset)},
      {"StuntScoreOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, StuntScoreOffset)},
      {"BonusMessageTime", MakePropertyTypeWord(PROPTYPE_INT, 4, 0), offsetof(HudLayout, BonusMessageTime)},
      {"BowlingOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, BowlingOffset)},
      {"CurlingOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, CurlingOffset)},
      {"SoccerOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, SoccerOffset)},
      {"SoccerGoalRect", MakePropertyTypeWord(PROPTYPE_VECTOR4, 16, 0), offsetof(HudLayout, SoccerGoalRect)},
      {"SoccerGoalieXRange", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, SoccerGoalieXRange)},
      {"SoccerGoalieYOffset", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), offsetof(HudLayout, SoccerGoalieYOffset)},
      {"CardsOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, CardsOffset)},
      {"CardSuitOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, CardSuitOffset)},
      {"CardNumberOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, CardNumberOffset)},
      {"CardBonusOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, CardBonusOffset)},
      {"CardBonusWidth", MakePropertyTypeWord(PROPTYPE_INT, 4, 0), offsetof(HudLayout, CardBonusWidth)},
      {"CardBonusYSize", MakePropertyTypeWord(PROPTYPE_INT, 4, 0), offsetof(HudLayout, CardBonusYSize)},
      {"DartsOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DartsOffset)},
      {"DartsSinglePivot", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DartsSinglePivot)},
      {"DartsDoublePivot", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DartsDoublePivot)},
      {"DartsTriplePivot", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DartsTriplePivot)},
      {"DartsSingleHilitePivot", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DartsSingleHilitePivot)},
      {"DartsDoubleHilitePivot", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DartsDoubleHilitePivot)},
      {"DartsTripleHilitePivot", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DartsTripleHilitePivot)},
      {"DerbyMeterOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DerbyMeterOffset)},
      {"DerbyDamageOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DerbyDamageOffset)},
      {"DerbyNitroOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DerbyNitroOffset)},
      {"DerbySpeedOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DerbySpeedOffset)},
      {"DerbyBGOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DerbyBGOffset)},
      {"DerbyRemainingTitleOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DerbyRemainingTitleOffset)},
      {"DerbyRemainingOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DerbyRemainingOffset)},
      {"DerbyTimeTitleOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DerbyTimeTitleOffset)},
      {"DerbyTimeOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, DerbyTimeOffset)},
      {"TestCarTitleOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, TestCarTitleOffset)},
      {"TestCarOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, TestCarOffset)},
      {"TestTopSpeedTitleOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, TestTopSpeedTitleOffset)},
      {"TestTopSpeedOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, TestTopSpeedOffset)},
      {"ConnectMessageTime", MakePropertyTypeWord(PROPTYPE_INT, 4, 0), offsetof(HudLayout, ConnectMessageTime)},
      {"DerbyTimeLeftTime", MakePropertyTypeWord(PROPTYPE_INT, 4, 0), offsetof(HudLayout, DerbyTimeLeftTime)},
      {"StuntTutorialHeaderPos", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, StuntTutorialHeaderPos)},
      {"StuntBufferingOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, StuntBufferingOffset)},
      {"StuntBufferingIconOffset", MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0), offsetof(HudLayout, StuntBufferingIconOffset)},
      {nullptr, 0, 0},
};

}  // namespace

// Answers whether the layout was bound anew, not whether the table exists. False means either that
// there is no database or that the binding is already current; true also comes back when the table
// is missing and the layout was just set to zeros. Repeated calls are therefore cheap in effect:
// the first with a database lacking the table clears the layout and returns true, the next with
// the same database returns false and leaves it alone. A caller may take true as the sign that
// values read earlier are out of date.
bool HudLayout::Load() {
  // Asked for on each call and not kept, so that a change to another database is noticed the next
  // time Load runs.
  PropertyDb* db = GetPropertyDb();
  // Without a database nothing is touched: the layout keeps its last values, and so does the note
  // of a database without the table.
  if (!db) return false;
  // A null table is an ordinary result here, not an error. It leads to a zeroed layout, and the
  // next line handles both cases.
  PropertyDb* table = db->FindTable(kTablePath, false);
  // Two tests for "already done". With a table, the table itself is asked whether it maps into the
  // layout's bytes, so a table that doesn't is bound even if the database is the same one as
  // before. Without a table there is nothing to ask, so the remembered database pointer decides;
  // it is only compared, never read through. If a database first lacks the table and gains it
  // later, the first test takes over and the remembered pointer no longer holds the binding back.
  if (table ? TableMapsInto(*table, &g_layout, sizeof g_layout) : g_boundWithoutTable == db) return false;
  // Clearing comes before the registration below, which is given this same memory; done afterwards
  // it would wipe whatever the mapping had put there. It also removes values from an earlier
  // database, so a property absent from the new table can't keep an old one. The gauges cope with
  // zeros: a NitroFlameDist of 0 makes the ring's length 0 and skips its flames, and a zero flame
  // scale gives length 0, which ends the flame loop at its first step.
  std::memset(&g_layout, 0, sizeof g_layout);
  // Setting null when a table was found matters when databases alternate. Say A lacks the table
  // and B has it: Load with A remembers A, Load with B resets the pointer, and a return to A finds
  // null, not A, so the layout is cleared again. If the pointer still held A, that last call would
  // return false and B's values would stay on the screen.
  g_boundWithoutTable = table ? nullptr : db;
  // Registered with the database under the path, not with the table found above. Without a table
  // this step is left out and the layout stays at zero, until a later call finds a table or meets
  // another database.
  if (table) db->AddMappedTable(kTablePath, kMappings, TABLE_PERSISTENT, &g_layout);
  return true;
}

// Returns a reference to the live object, so code that holds on to it sees the new values after
// the next Load, while a copy would keep the old ones. It neither loads nor checks anything, which
// makes it cheap enough to call in each drawing method. Since Load clears the layout in place
// before binding, it shouldn't run while a drawing method is halfway through its offsets, or one
// gauge would be placed from two sets of values.
const HudLayout& HudLayout::Get() { return g_layout; }

}  // namespace vv
