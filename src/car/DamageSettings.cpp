/*
 * Ties the race and derby damage records to their property tables, so that values in the database
 * land directly in the struct's fields. Register fetches the current database and hands each
 * record to Map, which leaves the record alone if the table is absent or already mapped onto it.
 * The records are function-local statics, so their addresses hold for the rest of the program.
 */
#include "car/DamageSettings.h"

#include <cstddef>
#include <cstdint>

#include "core/PropertyDb.h"

namespace vv {
namespace {

DamageSettings MakeDefaults(float tireReleaseTolerance) {
  DamageSettings s;
  s.TireReleaseTolerance = tireReleaseTolerance;
  return s;
}

void Map(PropertyDb& db, const char* path, DamageSettings& record) {
  if (!db.HasTable(path)) return;
  PropertyDb* table = db.Table(path);
  // Mapped already (this database): mapping again would put back the
  // loaded values over those the scripts have set since.
  const auto* begin = reinterpret_cast<const uint8_t*>(&record);
  // One property whose mapped address falls inside the record is enough to show that the table was
  // mapped before. The walk ends at the first null header.
  for (int i = 0; const PropertyHeader* h = table->GetPropertyHeader(i); ++i) {
    const auto* field = static_cast<const uint8_t*>(h->mapped);
    if (field >= begin && field < begin + sizeof record) return;
  }
  constexpr uint32_t kFloat = MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0);
  constexpr uint32_t kPair = MakePropertyTypeWord(PROPTYPE_VECTOR2, 8, 0);
  using D = DamageSettings;
// The member's name serves both as the property's name and for its offset, so renaming a member
// also changes the property it is tied to.
#define VV_DAMAGE_FIELD(name) {#name, kFloat, offsetof(D, name)}
  // The list is passed on without a length; the entry with the null name ends it, so new fields go
  // before that one. SmokeAmountRange is written out because it is a pair of floats, 8 bytes
  // instead of 4.
  static const PropertyMapping kMappings[] = {
      VV_DAMAGE_FIELD(PlayerDamageRate),
      VV_DAMAGE_FIELD(VisualDamageScale),
      VV_DAMAGE_FIELD(CarVisualDurabilityDamageScale),
      VV_DAMAGE_FIELD(ObjVisualDurabilityDamageScale),
      VV_DAMAGE_FIELD(EnvVisualDurabilityDamageScale),
      VV_DAMAGE_FIELD(CarDamageScale),
      VV_DAMAGE_FIELD(ObjDamageScale),
      VV_DAMAGE_FIELD(EnvDamageScale),
      VV_DAMAGE_FIELD(CarDurabilityDamageScale),
      VV_DAMAGE_FIELD(ObjDurabilityDamageScale),
      VV_DAMAGE_FIELD(EnvDurabilityDamageScale),
      VV_DAMAGE_FIELD(CarArmor),
      VV_DAMAGE_FIELD(ObjArmor),
      VV_DAMAGE_FIELD(EnvArmor),
      VV_DAMAGE_FIELD(CarDurabilityArmor),
      VV_DAMAGE_FIELD(ObjDurabilityArmor),
      VV_DAMAGE_FIELD(EnvDurabilityArmor),
      VV_DAMAGE_FIELD(BodyDamageRate),
      VV_DAMAGE_FIELD(EngineDamageRate),
      VV_DAMAGE_FIELD(TireDamageRate),
      VV_DAMAGE_FIELD(TireReleaseTolerance),
      VV_DAMAGE_FIELD(CarRagdollDamageScale),
      VV_DAMAGE_FIELD(ObjRagdollDamageScale),
      VV_DAMAGE_FIELD(EnvRagdollDamageScale),
      VV_DAMAGE_FIELD(CarRagdollDurabilityDamageScale),
      VV_DAMAGE_FIELD(ObjRagdollDurabilityDamageScale),
      VV_DAMAGE_FIELD(EnvRagdollDurabilityDamageScale),
      VV_DAMAGE_FIELD(RagdollSideLaunchTolerance),
      VV_DAMAGE_FIELD(RagdollFrontalLaunchTolerance),
      VV_DAMAGE_FIELD(RagdollEjectVel),
      VV_DAMAGE_FIELD(SmokeMinDamage),
      {"SmokeAmountRange", kPair, offsetof(D, SmokeAmountRange)},
      VV_DAMAGE_FIELD(SmokeWreckedAmount),
      {nullptr, 0, 0},
  };
#undef VV_DAMAGE_FIELD
  db.AddMappedTable(path, kMappings, TABLE_PERSISTENT, &record);
}

}  // namespace

DamageSettings& DamageSettings::Race() {
  static DamageSettings record = MakeDefaults(0.75f);
  return record;
}

DamageSettings& DamageSettings::Derby() {
  static DamageSettings record = MakeDefaults(0.5f);
  return record;
}

void DamageSettings::Register() {
  // Once per database: a database loaded anew (tests load several) is
  // mapped again.
  PropertyDb* db = GetPropertyDb();
  // Without a database nothing is mapped or remembered, so a later call can still do the work.
  if (!db) return;
  Map(*db, "Settings.RaceDamage", Race());
  Map(*db, "Settings.DerbyDamage", Derby());
}

}  // namespace vv
