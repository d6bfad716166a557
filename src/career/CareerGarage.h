#pragma once

// The player's garage: which cars are locked, bought and painted, which
// upgrades each car has installed, and three counters that only grow; and
// the car and upgrade catalogues of the property database, from which it
// computes a car's tuning. A car's garage class is the name of the table
// that holds its car table ("Beginner" 1, "Amateur" 2, "Professional" 3,
// "Stunt" 100, "Bonus" 101, anything else 0).
//
// The layout of a save fixes the sizes: at most 64 cars, 128 upgrades and 16
// bytes of upgrade bits per car; data beyond them is refused when it is
// read. Calls with a car, upgrade or class out of range change nothing and
// answer "none" (0, false, -1); the script object raises an error instead.

#include <array>
#include <cstdint>
#include <vector>

#include "car/Garage.h"
#include "script/ClassBind.h"

namespace vv {

class PropertyDb;

class CareerGarage : public Garage, public ClassBind {
 public:
  static constexpr int kMaxCars = 64;
  static constexpr int kUpgrades = 128;
  static constexpr int kUpgradeBytes = kUpgrades / 8;
  static constexpr int kStartLists = 4;
  static constexpr int kStuntClass = 100, kBonusClass = 101;

  // One car's record as a save stores it (32 bytes).
  struct CarRecord {
    int32_t locked = 0;
    int32_t purchased = 0;
    uint8_t skin = 0;
    uint8_t upgrades[kUpgradeBytes] = {};
    int32_t upgradesValue = 0;
  };
  static constexpr size_t kCarRecordBytes = 32;
  static constexpr size_t kCounterBytes = 12;

  // Reads the car catalogue "Velvane2.Cars" (none when the database has
  // no such table) and resets the records.
  CareerGarage();
  ~CareerGarage() override = default;

  // --- the car data's garage
  void LoadData() override;
  int GetNumCars() const override { return carCount_; }
  int GetCarIndex(int i) const override { return i; }
  // 'a' to 'c' for the career classes 1-3, 'd' stunt, 'e' bonus, 0 none.
  char GetCarClass(int car) const override;
  CarTuning GetCarPerformanceAtUpgradeLevel(int car, float level) const override;
  CarTuning GetCarPerformanceFromProfile(int car) const override;

  // Every car locked, not bought, skin 1, no upgrades, counters 0; then
  // the start lists of classes 1 to 3.
  void Reset();
  // Unlocks (and counts) the cars of a career class's start list (1-4).
  void UnlockCarsOfClass(int32_t cls);
  // The start list of a career class (1-4) that the career structure
  // fills; refused when a car is outside the catalogue.
  void AddStartCar(int32_t cls, int32_t car);
  void ClearStartLists();
  const std::vector<uint8_t>& StartList(int32_t cls) const;

  bool IsCar(int32_t car) const { return car >= 0 && car < carCount_; }
  static bool IsUpgrade(int32_t u) { return u >= 0 && u < kUpgrades; }
  int32_t NumBonusCars() const { return bonusCount_; }
  int32_t GarageClass(int32_t car) const { return IsCar(car) ? garageClass_[size_t(car)] : 0; }
  int32_t AiClass(int32_t car) const { return IsCar(car) ? aiClass_[size_t(car)] : 0; }
  // The (n+1)-th bonus car in catalogue order, -1 when none.
  int32_t BonusCarIndex(int32_t n) const;
  // "Price" and "Name" of the car table; 0 and "" out of range.
  int32_t CarPrice(int32_t car) const;
  const char* CarName(int32_t car) const;

  // The records; an out-of-range car reads locked, not bought, skin 0.
  bool IsCarLocked(int32_t car) const { return !IsCar(car) || records_[size_t(car)].locked != 0; }
  bool IsCarPurchased(int32_t car) const { return IsCar(car) && records_[size_t(car)].purchased != 0; }
  int32_t CarSkin(int32_t car) const { return IsCar(car) ? records_[size_t(car)].skin : 0; }
  void SetCarSkin(int32_t car, int32_t skin);
  // A locked car that is unlocked counts in the unlocked counter.
  void SetCarLocked(int32_t car, bool locked);
  // Buying a car not owned counts in the owned counter; selling one
  // clears its upgrades and their value.
  void SetCarPurchased(int32_t car, bool purchased);
  bool IsCarUpgraded(int32_t car, int32_t upgrade) const;
  void SetCarUpgraded(int32_t car, int32_t upgrade, bool installed);
  bool CanTakeUpgrade(int32_t car, int32_t upgrade) const;
  // True for an upgrade without a table, or one whose level lies below the
  // car's highest installed level of its group.
  bool IsUpgradeDisabled(int32_t car, int32_t upgrade) const;
  // The highest level of a group among the car's installed upgrades (or
  // all the upgrades it can take); -1 when none or for group 0.
  int32_t GetMaxGroupLevel(int32_t car, int32_t group, bool any) const;
  int32_t UpgradesValue(int32_t car) const { return IsCar(car) ? records_[size_t(car)].upgradesValue : 0; }
  void SetUpgradesValue(int32_t car, int32_t value);
  int32_t AddUpgradesValue(int32_t car, int32_t value);
  bool HasCarFromClass(int32_t garageClass) const;
  int32_t NumCarsPurchased() const;
  void AddDistance(float metres) { distance_ += metres; }
  float Distance() const { return distance_; }
  int32_t CarsOwned() const { return carsOwned_; }
  int32_t CarsUnlocked() const { return carsUnlocked_; }

  // The records and counters as a save holds them (32 bytes per car, then
  // distance, owned, unlocked): the byte count of WriteRecords.
  size_t RecordBytes() const { return size_t(carCount_) * kCarRecordBytes + kCounterBytes; }
  void WriteRecords(uint8_t* out) const;
  void ReadRecords(const uint8_t* in);

  // The script class and global "Garage" on a state.
  void RegisterScriptObject(lua_State* L);

 private:
  struct Upgrade {
    int32_t group = 0, level = 0;
    bool present = false;
    int32_t values[kTuningCategoryCount] = {};
  };
  // The upgrade's values into the range sums and, when installed, the
  // result; then the sums made fractions.
  struct Sums {
    float negative[kTuningCategoryCount] = {}, positive[kTuningCategoryCount] = {},
          result[kTuningCategoryCount] = {};
    void Add(const Upgrade& u, bool range, bool installed);
    CarTuning Normalise() const;
  };
  static bool Bit(const uint8_t* bits, int32_t u) { return (bits[u >> 3] >> (u & 7) & 1) != 0; }
  static PropertyDb* CarTable(int32_t car);

  int32_t carCount_ = 0, bonusCount_ = 0;
  std::array<int32_t, kMaxCars> garageClass_{}, aiClass_{};
  std::array<std::vector<uint8_t>, kStartLists> startLists_;
  std::array<CarRecord, kMaxCars> records_{};
  float distance_ = 0.0f;
  int32_t carsOwned_ = 0, carsUnlocked_ = 0;
  std::array<Upgrade, kUpgrades> upgrades_{};
  std::array<std::array<uint8_t, kUpgradeBytes>, kMaxCars> canTake_{};
};

}  // namespace vv
