#include "game/race/BonusSettings.h"

#include <cstddef>

#include "core/PropertyDb.h"

namespace vv {

namespace {

constexpr uint32_t kFloat = MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0);
constexpr uint32_t kInt = MakePropertyTypeWord(PROPTYPE_INT, 4, 0);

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

// Maps the table onto the record once; without the table the defaults stay.
template <typename Record>
Record& Bind(Record& record, bool& bound, const char* table, const PropertyMapping* keys) {
  if (!bound) {
    bound = true;
    if (PropertyDb* db = GetPropertyDb(); db && db->HasTable(table))
      db->AddMappedTable(table, keys, TABLE_PERSISTENT, &record);
  }
  return record;
}

NitroSettings nitro;
BonusSettings bonus;
bool nitroBound = false, bonusBound = false;

}  // namespace

NitroSettings& BindNitroSettings() { return Bind(nitro, nitroBound, "Settings.Nitro", kNitroKeys); }

BonusSettings& BindBonusSettings() { return Bind(bonus, bonusBound, "Settings.Bonus", kBonusKeys); }

}  // namespace vv
