/*
 * Keeps three file-local records of rag-doll tunables and fills them from property tables. Each
 * key array pairs a property name with a type and a byte offset, so one helper can map a table of
 * either shape onto its record and then delete the mapped table. The accessors return references
 * to these same records, so their callers see whatever the last bind left there.
 */
#include "game/race/RagdollSettings.h"

#include <cstddef>

#include "core/PropertyDb.h"
#include "game/GameRagdollGravity.h"

namespace vv {

namespace {

constexpr uint32_t kFloat = MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0);
constexpr uint32_t kInt = MakePropertyTypeWord(PROPTYPE_INT, 4, 0);
constexpr uint32_t kBool = MakePropertyTypeWord(PROPTYPE_BOOL, 4, 0);
constexpr uint32_t kTwoFloats = MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0);
constexpr uint32_t kThreeFloats = MakePropertyTypeWord(PROPTYPE_VECTOR3, 12, 0);

// The field's own name becomes the property key, so renaming a field in LaunchSettings also
// changes the key asked of the database.
#define VV_KEY(field, type) {#field, type, offsetof(LaunchSettings, field)}
const PropertyMapping kLaunchKeys[] = {
    VV_KEY(Timer, kInt),           VV_KEY(TimerSlowdown, kBool),        VV_KEY(MinAngle, kFloat),
    VV_KEY(MaxAngle, kFloat),      VV_KEY(PowerMulLow, kFloat),         VV_KEY(PowerMulHigh, kFloat),
    VV_KEY(CarPowerMul, kFloat),   VV_KEY(CarPowerAdd, kFloat),         VV_KEY(NumNudges, kInt),
    VV_KEY(NudgePower, kFloat),    VV_KEY(AftertouchPower, kTwoFloats), VV_KEY(AftertouchSlowdown, kFloat),
    VV_KEY(ExtraGravity, kFloat),  VV_KEY(Wind, kThreeFloats),          VV_KEY(MinWaterVelocity, kFloat),
    VV_KEY(MaxWaterAngle, kFloat), VV_KEY(MinWaterTime, kInt),          {nullptr, 0, 0}};
#undef VV_KEY

// The index sets the byte offset into the float array: "LowerLegR", index 10, lands 40 bytes past
// its start.
#define VV_PART(name, i) {name, kFloat, offsetof(BodyPartSettings, value) + (i) * sizeof(float)}
const PropertyMapping kPartKeys[] = {
    VV_PART("Head", 0),      VV_PART("UpperTorso", 1), VV_PART("LowerTorso", 2), VV_PART("UpperArmL", 3),
    VV_PART("LowerArmL", 4), VV_PART("UpperArmR", 5),  VV_PART("LowerArmR", 6),  VV_PART("UpperLegL", 7),
    VV_PART("LowerLegL", 8), VV_PART("UpperLegR", 9),  VV_PART("LowerLegR", 10), {nullptr, 0, 0}};
#undef VV_PART

LaunchSettings launch;
BodyPartSettings nudge, aftertouch;

void CopyAndDrop(const char* table, const PropertyMapping* keys, void* record) {
  PropertyDb* db = GetPropertyDb();
  // A skipped table leaves the values of the previous bind in place, not the struct's defaults.
  if (!table || !db || !db->HasTable(table)) return;
  if (PropertyDb* mapped = db->AddMappedTable(table, keys, 0, record)) mapped->Delete();
}

}  // namespace

LaunchSettings& RagdollLaunch() { return launch; }
BodyPartSettings& RagdollNudge() { return nudge; }
BodyPartSettings& RagdollAftertouch() { return aftertouch; }

void BindRagdollSettings(const char* launchTable, const char* nudgeTable, const char* aftertouchTable) {
  // This copy comes first because the gravity below is computed from the ExtraGravity it brings
  // in; a positive value lowers the result below kDefault.
  CopyAndDrop(launchTable, kLaunchKeys, &launch);
  // The flying driver falls by the launch table's gravity.
  if (auto* gravity = dynamic_cast<GameRagdollGravity*>(RagdollGravity::Instance()))
    gravity->value = RagdollGravity::kDefault - launch.ExtraGravity;
  CopyAndDrop(nudgeTable, kPartKeys, &nudge);
  CopyAndDrop(aftertouchTable, kPartKeys, &aftertouch);
}

}  // namespace vv
