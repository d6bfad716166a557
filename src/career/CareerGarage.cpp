/*
 * Keeps a record of each car's lock, purchase, skin and upgrades, and turns the database's car and
 * upgrade tables into tuning fractions. The constructor takes the car count and classes; LoadData
 * then fills the upgrade values and the bits of what each car can take, and until it has run every
 * tuning comes out as zeros. Start lists are empty at construction, so their cars are unlocked
 * only by a later Reset or UnlockCarsOfClass. WriteRecords and ReadRecords share one byte layout
 * and must change together.
 */
#include "career/CareerGarage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/FatalError.h"
#include "core/LittleEndian.h"
#include "core/PropertyDb.h"

namespace vv {

namespace {

constexpr const char* kCarsTable = "Velvane2.Cars";
constexpr const char* kUpgradesTable = "Velvane2.Upgrades";

// The upgrade properties, in the order of the tuning record.
constexpr const char* kTuningNames[kTuningCategoryCount] = {
    "RpmLimit",  "NitroPower", "NitroSize",  "EngineTurbo",       "EngineCurve",  "EngineTorque", "EngineFlywheel",
    "Durability", "Weight",    "Handling",   "Brakes",            "Arcade",       "Suspension",   "Rollbar",
    "SuspensionBalance",       "Gearbox",    "Aerodynamics",      "SpeedLimit",   "SubjectiveHandling"};

// An int property of a catalogue table, 0 when the table lacks it; any
// other type is a data fault named with its table.
int32_t IntOrZero(const PropertyDb& table, const char* name) {
  if (!table.HasProperty(name)) return 0;
  if (table.GetPropertyType(name) != PROPTYPE_INT)
    FatalError("%s.%s: the garage reads a whole number here", table.GetPath().c_str(), name);
  return table.GetInt(name);
}

// Garage and AI class by the name of the table that holds the car table.
void ClassesOf(const PropertyDb& car, int32_t* garageClass, int32_t* aiClass) {
  // The stunt and bonus tables give their cars AI class 1, since their garage classes 100 and 101
  // lie outside the career's 1 to 3.
  static const struct {
    const char* name;
    int32_t garage, ai;
  } kClasses[] = {{"Beginner", 1, 1},
                  {"Amateur", 2, 2},
                  {"Professional", 3, 3},
                  {"Stunt", CareerGarage::kStuntClass, 1},
                  {"Bonus", CareerGarage::kBonusClass, 1}};
  *garageClass = *aiClass = 0;
  const PropertyDb* parent = car.GetParent();
  const char* name = parent ? parent->GetName() : "";
  for (const auto& c : kClasses)
    if (name && std::strcmp(name, c.name) == 0) {
      *garageClass = c.garage;
      *aiClass = c.ai;
    }
  // Comes after the loop so that the car's own "Class" wins over its table's name. It changes the
  // AI class alone: a car under "Professional" with Class 1 keeps garage class 3 but gets AI class
  // 1.
  if (car.HasProperty("Class")) *aiClass = IntOrZero(car, "Class");
}

}  // namespace

// Null when there is no database or no such entry. The longest path, with an 11-character int,
// takes 31 bytes with its terminator and so fits the buffer.
PropertyDb* CareerGarage::CarTable(int32_t car) {
  PropertyDb* root = GetPropertyDb();
  char path[48];
  std::snprintf(path, sizeof path, "%s.Car[%d]", kCarsTable, int(car));
  return root ? root->FindTable(path, false) : nullptr;
}

CareerGarage::CareerGarage() {
  PropertyDb* root = GetPropertyDb();
  PropertyDb* cars = root ? root->FindTable(kCarsTable, false) : nullptr;
  const int count = cars && cars->HasProperty("Car") ? cars->GetArraySize("Car") : 0;
  // Checked before the loop, which writes into arrays of kMaxCars entries.
  if (count > kMaxCars)
    FatalError("%s: %d cars, but a garage and its saves hold at most %d", kCarsTable, count, kMaxCars);
  carCount_ = count;
  for (int32_t car = 0; car < carCount_; ++car) {
    PropertyDb* table = CarTable(car);
    if (!table) FatalError("%s.Car[%d] names no car table", kCarsTable, int(car));
    ClassesOf(*table, &garageClass_[size_t(car)], &aiClass_[size_t(car)]);
    bonusCount_ += garageClass_[size_t(car)] == kBonusClass;
  }
  // Needs carCount_, because unlocking goes through IsCar. The start lists are still empty here,
  // so this leaves every car locked.
  Reset();
}

// Reads the upgrade catalogue and each car's upgrade bits. Both are blanked first, so a second
// load keeps nothing of the earlier one; the player's records are not touched.
void CareerGarage::LoadData() {
  PropertyDb* root = GetPropertyDb();
  upgrades_.fill(Upgrade{});
  PropertyDb* list = root ? root->FindTable(kUpgradesTable, false) : nullptr;
  const int count = list && list->HasProperty("Upgrade") ? list->GetArraySize("Upgrade") : 0;
  if (count > kUpgrades)
    FatalError("%s: %d upgrades, but a car's upgrade set holds at most %d", kUpgradesTable, count, kUpgrades);
  for (int u = 0; u < count; ++u) {
    PropertyDb* table = list->GetTableRef("Upgrade", u);
    // An entry without a table leaves its slot not present, but the slot keeps its number: upgrade
    // indices are positions in this array and also bit numbers in the records.
    if (!table) continue;
    Upgrade& upgrade = upgrades_[size_t(u)];
    upgrade.present = true;
    upgrade.group = IntOrZero(*table, "Group");
    upgrade.level = IntOrZero(*table, "Level");
    for (int v = 0; v < kTuningCategoryCount; ++v) upgrade.values[v] = IntOrZero(*table, kTuningNames[v]);
  }
  for (auto& bits : canTake_) bits.fill(0);
  for (int32_t car = 0; car < carCount_; ++car) {
    const PropertyDb* table = CarTable(car);
    if (!table || !table->HasProperty("Upgrades")) continue;
    if (table->GetPropertyType("Upgrades") != PROPTYPE_BYTE)
      FatalError("%s.Upgrades: the garage reads bytes of upgrade bits here", table->GetPath().c_str());
    const int bytes = table->GetArraySize("Upgrades");
    if (bytes > kUpgradeBytes)
      FatalError("%s.Upgrades: %d bytes, but a car takes at most %d upgrades (%d bytes)", table->GetPath().c_str(),
                 bytes, kUpgrades, kUpgradeBytes);
    // Upgrade u is bit u & 7 of byte u >> 3, the same order as in the records. A list shorter than
    // 16 bytes leaves the remaining upgrades not takeable.
    for (int b = 0; b < bytes; ++b) canTake_[size_t(car)][size_t(b)] = table->GetByte("Upgrades", b);
  }
}

char CareerGarage::GetCarClass(int car) const {
  switch (GarageClass(car)) {
    case 1: return 'a';
    case 2: return 'b';
    case 3: return 'c';
    case kStuntClass: return 'd';
    case kBonusClass: return 'e';
    default: return 0;
  }
}

// Range and result are separate because an upgrade can widen the range without being installed, or
// count in the result without being its group's top level. Negative and positive values are summed
// apart, so the range runs from the worst total to the best.
void CareerGarage::Sums::Add(const Upgrade& u, bool range, bool installed) {
  for (int v = 0; v < kTuningCategoryCount; ++v) {
    const float value = float(u.values[v]);
    if (range) (value < 0.0f ? negative[v] : positive[v]) += value;
    if (installed) result[v] += value;
  }
}

CarTuning CareerGarage::Sums::Normalise() const {
  CarTuning tuning;
  for (int v = 0; v < kTuningCategoryCount; ++v) {
    const float span = positive[v] - negative[v];
    // Places the result within the range: sums of -10 and +30 with a result of 20 give (20 + 10) /
    // 40 = 0.75. A category that no upgrade touches has span 0 and gives 0 instead of a division
    // by zero.
    tuning.factor[v] = span > 0.0f ? (result[v] - negative[v]) / span : 0.0f;
  }
  return tuning;
}

bool CareerGarage::CanTakeUpgrade(int32_t car, int32_t upgrade) const {
  return IsCar(car) && IsUpgrade(upgrade) && Bit(canTake_[size_t(car)].data(), upgrade);
}

int32_t CareerGarage::GetMaxGroupLevel(int32_t car, int32_t group, bool any) const {
  if (group == 0 || !IsCar(car)) return -1;
  int32_t best = -1;
  for (int32_t u = 0; u < kUpgrades; ++u) {
    const Upgrade& upgrade = upgrades_[size_t(u)];
    // Upgrades the car cannot take are left out even when their installed bit is set, so they
    // never raise a group's level.
    if (!upgrade.present || upgrade.group != group || !CanTakeUpgrade(car, u)) continue;
    if (any || IsCarUpgraded(car, u)) best = std::max(best, upgrade.level);
  }
  return best;
}

// Walks the upgrades the car can take and adds each to the range, the result or both. Take a group
// with levels 1, 2 and 3 worth 10, 20 and 30, of which 1 and 2 are installed: level 1 is skipped,
// level 2 gives the result 20, level 3 gives the range 30, and the factor is 20 / 30, about 0.67.
CarTuning CareerGarage::GetCarPerformanceFromProfile(int car) const {
  Sums sums;
  if (!IsCar(car)) return CarTuning{};
  for (int32_t u = 0; u < kUpgrades; ++u) {
    const Upgrade& upgrade = upgrades_[size_t(u)];
    if (!upgrade.present || !CanTakeUpgrade(car, u)) continue;
    const int32_t g = upgrade.group;
    // Only the highest installed level of a group counts; the range runs
    // to the group's top level.
    if (g != 0 && upgrade.level < GetMaxGroupLevel(car, g, false)) continue;
    // Upgrades of group 0 stand alone, so each one widens the range itself.
    const bool range = g == 0 || upgrade.level == GetMaxGroupLevel(car, g, true);
    sums.Add(upgrade, range, IsCarUpgraded(car, u));
  }
  return sums.Normalise();
}

// Ignores the player's record: it takes every ungrouped upgrade and the top level of each group as
// installed, then scales that total.
CarTuning CareerGarage::GetCarPerformanceAtUpgradeLevel(int car, float level) const {
  // The level is a fraction of the car's upgrades: what lies outside 0-1
  // (or is no number) would make the car's values leave their ranges.
  const float t = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
  Sums sums;
  if (!IsCar(car)) return CarTuning{};
  for (int32_t u = 0; u < kUpgrades; ++u) {
    const Upgrade& upgrade = upgrades_[size_t(u)];
    if (!upgrade.present || !CanTakeUpgrade(car, u)) continue;
    if (upgrade.group != 0 && upgrade.level != GetMaxGroupLevel(car, upgrade.group, true)) continue;
    sums.Add(upgrade, true, true);
  }
  // Scales the result but not the range, so level 0 means no upgrades, not the bottom of the
  // range. With values -10 and +30 the levels 0, 0.5 and 1 give 0.25, 0.5 and 0.75.
  for (float& r : sums.result) r *= t;
  return sums.Normalise();
}

void CareerGarage::Reset() {
  records_.fill(CarRecord{});
  for (CarRecord& r : records_) {
    r.locked = 1;
    r.skin = 1;
  }
  distance_ = 0.0f;
  carsOwned_ = carsUnlocked_ = 0;
  // Runs after the counters are cleared, so the start cars count as unlocked. The fourth list is
  // left for a separate UnlockCarsOfClass call.
  for (int32_t cls = 1; cls <= 3; ++cls) UnlockCarsOfClass(cls);
}

void CareerGarage::UnlockCarsOfClass(int32_t cls) {
  if (cls < 1 || cls > kStartLists) return;
  // Goes through SetCarLocked so that the counter follows; a car listed twice or already unlocked
  // counts once.
  for (uint8_t car : startLists_[size_t(cls - 1)]) SetCarLocked(car, false);
}

void CareerGarage::AddStartCar(int32_t cls, int32_t car) {
  if (cls < 1 || cls > kStartLists) return;
  if (!IsCar(car))
    FatalError("Career class %d: start car %d is not in the garage's %d cars", int(cls), int(car), int(carCount_));
  // The index fits a byte because IsCar keeps it below kMaxCars, 64.
  startLists_[size_t(cls - 1)].push_back(uint8_t(car));
}

void CareerGarage::ClearStartLists() {
  for (auto& list : startLists_) list.clear();
}

const std::vector<uint8_t>& CareerGarage::StartList(int32_t cls) const {
  // An empty list that outlives the call, since the function returns a reference.
  static const std::vector<uint8_t> kNone;
  return cls >= 1 && cls <= kStartLists ? startLists_[size_t(cls - 1)] : kNone;
}

int32_t CareerGarage::BonusCarIndex(int32_t n) const {
  if (n < 0) return -1;
  for (int32_t car = 0; car < carCount_; ++car)
    if (garageClass_[size_t(car)] == kBonusClass && n-- == 0) return car;
  return -1;
}

int32_t CareerGarage::CarPrice(int32_t car) const {
  const PropertyDb* table = IsCar(car) ? CarTable(car) : nullptr;
  return table ? IntOrZero(*table, "Price") : 0;
}

const char* CareerGarage::CarName(int32_t car) const {
  const PropertyDb* table = IsCar(car) ? CarTable(car) : nullptr;
  if (!table || !table->HasProperty("Name") || table->GetPropertyType("Name") != PROPTYPE_STRING) return "";
  return table->GetString("Name");
}

void CareerGarage::SetCarSkin(int32_t car, int32_t skin) {
  // The skin is stored in one byte, so a larger value is ignored instead of wrapping round.
  if (IsCar(car) && skin >= 0 && skin <= 255) records_[size_t(car)].skin = uint8_t(skin);
}

void CareerGarage::SetCarLocked(int32_t car, bool locked) {
  if (!IsCar(car)) return;
  CarRecord& r = records_[size_t(car)];
  // Compared with the old state before it is overwritten, so repeating a call counts nothing.
  // Locking never lowers the counter, and a car locked and unlocked again counts twice.
  if (r.locked && !locked) ++carsUnlocked_;
  r.locked = locked ? 1 : 0;
}

void CareerGarage::SetCarPurchased(int32_t car, bool purchased) {
  if (!IsCar(car)) return;
  CarRecord& r = records_[size_t(car)];
  if (!r.purchased && purchased) ++carsOwned_;
  // Selling clears the upgrades so that a car bought again starts without them; the owned counter
  // stays as it is.
  if (r.purchased && !purchased) {
    std::fill(std::begin(r.upgrades), std::end(r.upgrades), uint8_t(0));
    r.upgradesValue = 0;
  }
  r.purchased = purchased ? 1 : 0;
}

bool CareerGarage::IsCarUpgraded(int32_t car, int32_t upgrade) const {
  return IsCar(car) && IsUpgrade(upgrade) && Bit(records_[size_t(car)].upgrades, upgrade);
}

void CareerGarage::SetCarUpgraded(int32_t car, int32_t upgrade, bool installed) {
  if (!IsCar(car) || !IsUpgrade(upgrade)) return;
  uint8_t& byte = records_[size_t(car)].upgrades[upgrade >> 3];
  const auto bit = uint8_t(1u << (upgrade & 7));
  // Changes the bit alone: neither upgradesValue nor what the car can take is looked at. Upgrade
  // 10, for example, is bit 2 of byte 1.
  byte = installed ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
}

bool CareerGarage::IsUpgradeDisabled(int32_t car, int32_t upgrade) const {
  if (!IsUpgrade(upgrade) || !upgrades_[size_t(upgrade)].present) return true;
  const Upgrade& u = upgrades_[size_t(upgrade)];
  return u.group != 0 && u.level < GetMaxGroupLevel(car, u.group, false);
}

void CareerGarage::SetUpgradesValue(int32_t car, int32_t value) {
  if (IsCar(car)) records_[size_t(car)].upgradesValue = value;
}

int32_t CareerGarage::AddUpgradesValue(int32_t car, int32_t value) {
  if (!IsCar(car)) return 0;
  int32_t& v = records_[size_t(car)].upgradesValue;
  // Added in 64 bits and then clamped, so 2147483000 + 1000 stops at 2147483647 instead of
  // overflowing.
  v = int32_t(std::clamp<int64_t>(int64_t(v) + value, INT32_MIN, INT32_MAX));
  return v;
}

bool CareerGarage::HasCarFromClass(int32_t garageClass) const {
  for (int32_t car = 0; car < carCount_; ++car)
    if (garageClass_[size_t(car)] == garageClass && records_[size_t(car)].purchased) return true;
  return false;
}

// Counts the cars owned now, whereas carsOwned_ counts purchases and keeps those since sold.
int32_t CareerGarage::NumCarsPurchased() const {
  int32_t n = 0;
  for (int32_t car = 0; car < carCount_; ++car) n += records_[size_t(car)].purchased != 0;
  return n;
}

// `out` must hold RecordBytes() bytes. The loop leaves it just past the last car, where the
// counters go: with two cars they start at byte 64 and end at 76.
void CareerGarage::WriteRecords(uint8_t* out) const {
  for (int32_t car = 0; car < carCount_; ++car, out += kCarRecordBytes) {
    const CarRecord& r = records_[size_t(car)];
    // Bytes 25 to 27 of a record hold no field; clearing them makes equal records give equal
    // bytes.
    std::memset(out, 0, kCarRecordBytes);
    StoreLE32(out, uint32_t(r.locked));
    StoreLE32(out + 4, uint32_t(r.purchased));
    out[8] = r.skin;
    std::memcpy(out + 9, r.upgrades, kUpgradeBytes);
    StoreLE32(out + 28, uint32_t(r.upgradesValue));
  }
  uint32_t distance;
  // The float is stored by its bit pattern, so it comes back exactly.
  std::memcpy(&distance, &distance_, 4);
  StoreLE32(out, distance);
  StoreLE32(out + 4, uint32_t(carsOwned_));
  StoreLE32(out + 8, uint32_t(carsUnlocked_));
}

// The bytes carry no car count: the counters are looked for after carCount_ records, so the data
// must come from a catalogue of the same size.
void CareerGarage::ReadRecords(const uint8_t* in) {
  for (int32_t car = 0; car < carCount_; ++car, in += kCarRecordBytes) {
    CarRecord& r = records_[size_t(car)];
    r.locked = int32_t(LoadLE32(in));
    r.purchased = int32_t(LoadLE32(in + 4));
    r.skin = in[8];
    std::memcpy(r.upgrades, in + 9, kUpgradeBytes);
    r.upgradesValue = int32_t(LoadLE32(in + 28));
  }
  const uint32_t distance = LoadLE32(in);
  std::memcpy(&distance_, &distance, 4);
  // Taken from the save, not recounted from the records, which no longer show cars sold or locked
  // again.
  carsOwned_ = int32_t(LoadLE32(in + 4));
  carsUnlocked_ = int32_t(LoadLE32(in + 8));
}

}  // namespace vv
