/*
 * Keeps one nitro record and one crash bonus record for the whole program and maps them onto
 * tables of the property database. The Bind functions look up the current database's table and map
 * the record again when it is not already mapped there. The InForce functions skip that lookup
 * once a record has been bound, so after a change of database they return the old state until a
 * Bind function runs.
 */
#include "game/race/BonusSettings.h"

#include <cstddef>

#include "core/PropertyDb.h"
#include "game/race/TableBinding.h"

namespace vv {

namespace {

constexpr uint32_t kFloat = MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0);
constexpr uint32_t kInt = MakePropertyTypeWord(PROPTYPE_INT, 4, 0);

// The key is the field's own name turned into text, so renaming a field also changes the key it is
// bound to in the data.
#define VV_KEY(record, field, type) {#field, type, offsetof(record, field)}
const PropertyMapping kNitroKeys[] = {
    VV_KEY(NitroSettings, RagdollingGain, kFloat),     VV_KEY(NitroSettings, RegenerationRate, kFloat),
    VV_KEY(NitroSettings, RegenerationRateTest, kFloat), VV_KEY(NitroSettings, AirtimeTolerance, kInt),
    VV_KEY(NitroSettings, AirtimeRate, kFloat),        VV_KEY(NitroSettings, CarCrashMinVel, kFloat),
    VV_KEY(NitroSettings, CarCrashMaxVel, kFloat),     VV_KEY(NitroSettings, CarCrashGain, kFloat),
    VV_KEY(NitroSettings, ObjectBonusFactor, kFloat),  {nullptr, 0, 0}};
const PropertyMapping kBonusKeys[] = {
    VV_KEY(BonusSettings, FlipMinCrashVelocity, kFloat),    VV_KEY(BonusSettings, FlipContactThreshold, kInt),
    VV_KEY(BonusSettings, FlipPiggybagThreshold, kInt),     VV_KEY(BonusSettings, RagdollMinCrashVelocity, kFloat),
    VV_KEY(BonusSettings, RagdollContactThreshold, kInt),   VV_KEY(BonusSettings, RagdollPiggybagThreshold, kInt),
    VV_KEY(BonusSettings, WreckMinCrashVelocity, kFloat),   VV_KEY(BonusSettings, WreckContactThreshold, kInt),
    VV_KEY(BonusSettings, WreckPiggybagThreshold, kInt),    VV_KEY(BonusSettings, WhammoCrashVelocity1, kFloat),
    VV_KEY(BonusSettings, PowerHitCrashVelocity1, kFloat),  VV_KEY(BonusSettings, BlastOutCrashVelocity1, kFloat),
    {nullptr, 0, 0}};
#undef VV_KEY

// A record and whether it is bound, and to no table at all.
template <typename Record>
struct Bound {
  Record record;
  bool bound = false, withoutTable = false;
};

// Binds the record to the current database's table unless it already is:
// a database loaded since gets its own values, one without the table the
// defaults, and nothing another database set carries over.
template <typename Record>
Record& Bind(Bound<Record>& b, const char* path, const PropertyMapping* keys) {
  PropertyDb* db = GetPropertyDb();
  PropertyDb* table = db ? db->FindTable(path, false) : nullptr;
  // Being bound is not enough: a table found now must map into this very record, and if there is
  // none, the last binding must have found none either. Otherwise the record is bound afresh.
  if (b.bound && (table ? TableMapsInto(*table, &b.record, sizeof b.record) : b.withoutTable)) return b.record;
  b.bound = true;
  b.withoutTable = !table;
  // Reset before mapping, because a reset afterwards would wipe out what the table had supplied.
  b.record = Record{};
  if (table) db->AddMappedTable(path, keys, TABLE_PERSISTENT, &b.record);
  return b.record;
}

// Tables are mapped to these records by address, so they need static storage and must not be
// moved.
Bound<NitroSettings> nitro;
Bound<BonusSettings> bonus;

}  // namespace

NitroSettings& BindNitroSettings() { return Bind(nitro, "Settings.Nitro", kNitroKeys); }

BonusSettings& BindBonusSettings() { return Bind(bonus, "Settings.Bonus", kBonusKeys); }

const NitroSettings& NitroSettingsInForce() { return nitro.bound ? nitro.record : BindNitroSettings(); }

const BonusSettings& BonusSettingsInForce() { return bonus.bound ? bonus.record : BindBonusSettings(); }

}  // namespace vv
