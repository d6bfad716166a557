/*
 * Builds the car list at start-up and turns a car's tuned values into ratings. RegisterTables
 * pairs each table row with its folder number, has the garage load its data and then has the
 * ranges worked out from the garage's cars. ComputePerformanceLevels later places one tuned car
 * within those ranges, so it gives useful ratings only once RegisterTables has run. Both sides
 * time the car with the same acceleration model and step limit, which keeps the seconds
 * comparable.
 */
#include "car/CarDatabase.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "car/AccelerationModel.h"
#include "car/CarParameters.h"
#include "car/Garage.h"
#include "core/FatalError.h"
#include "core/PropertyDb.h"

namespace vv {
namespace {

// The steps are counted as 0.01 s each below, so this limit stands for 15 s.
constexpr int kAccelerationStepLimit = 1500;

// The number just before DataPath's closing separator ("data/cars/car12/"
// gives 12), or -1 when there is none. Very long digit runs are held at a
// value past any valid number.
int DataFolderNumber(const char* path) {
  const size_t length = std::strlen(path);
  // A path shorter than two characters has nothing before its separator, and length - 2 would wrap
  // around. The last character is taken as the separator unchecked, so a path must end in one:
  // "car12" alone would give 1.
  if (length < 2 || !std::isdigit(static_cast<unsigned char>(path[length - 2]))) return -1;
  size_t start = length - 2;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(path[start - 1]))) --start;
  int number = 0;
  // Holding the value at 100000 keeps the next multiplication by ten within an int, and SetCar
  // still refuses the result.
  for (size_t i = start; i < length - 1; ++i) number = std::min(number * 10 + (path[i] - '0'), 100000);
  return number;
}

// Steps from standstill to 148 km/h with the record's values but another mass.
int AccelerationSteps(CarParameters params, float mass) {
  // The record was passed by value, so the caller's mass stays as it was.
  params.mass = mass;
  AccelerationModel model;
  model.Init(params);
  return model.TimeToSpeed(kAccelerationStepLimit);
}

void Widen(PerformanceRange& r, float a, float b) {
  r.minimum = std::min({r.minimum, a, b});
  r.maximum = std::max({r.maximum, a, b});
}

}  // namespace

CarDatabase::CarDatabase() {
  // -1 marks an empty slot, so a lookup of an unused row or number gives the same answer as one
  // out of range.
  std::fill(std::begin(tableIndex_), std::end(tableIndex_), -1);
  std::fill(std::begin(number_), std::end(number_), -1);
}

int CarDatabase::TableIndexOf(int number) const {
  return number >= 0 && number < kMaxCars ? tableIndex_[number] : -1;
}

int CarDatabase::NumberOf(int row) const { return row >= 0 && row < kMaxCars ? number_[row] : -1; }

bool CarDatabase::SetCar(int row, int number) {
  // Both values are checked before either table is written, so a refused pair changes nothing. If
  // two rows share a number, the later row answers TableIndexOf, while NumberOf gives the number
  // for both.
  if (row < 0 || row >= kMaxCars || number < 0 || number >= kMaxCars) return false;
  tableIndex_[number] = row;
  number_[row] = number;
  return true;
}

void CarDatabase::ComputePerformanceRanges(const Garage& garage) {
  // Each range starts reversed, so the first car sets both ends. With no car counted it stays
  // reversed and Level gives 0.
  ranges_[kRangeDurability] = {1.0f, 0.0f};
  ranges_[kRangeMass] = {1e6f, 0.0f};
  ranges_[kRangeNitro] = {1e6f, 0.0f};
  ranges_[kRangeTopSpeed] = {1e6f, 0.0f};
  ranges_[kRangeHandling] = {1.0f, 0.0f};
  int minSteps = 99999, maxSteps = 0;
  constexpr float kRpmToKmh = 0.37699112f;

  for (int i = 0; i < garage.GetNumCars(); ++i) {
    const char carClass = garage.GetCarClass(i);
    // Cars of these classes don't stretch the ranges but can still be rated, so their levels may
    // fall outside 0 to 1.
    if (carClass == 'd' || carClass == 'e') continue;
    const int car = garage.GetCarIndex(i);
    const CarTuning stock = garage.GetCarPerformanceAtUpgradeLevel(car, 0.0f);
    const CarTuning upgraded = garage.GetCarPerformanceAtUpgradeLevel(car, 1.0f);

    CarParameters p;
    p.Load(car);
    p.ApplyTuning(stock);
    // The ranges run from the lowest to the highest value, whichever of the
    // pair holds it (an upgrade lowers the mass).
    Widen(ranges_[kRangeDurability], p.rawDurability.stock, p.rawDurability.upgraded);
    Widen(ranges_[kRangeMass], p.rawMass.stock, p.rawMass.upgraded);
    Widen(ranges_[kRangeHandling], p.rawSubjectiveHandling.stock, p.rawSubjectiveHandling.upgraded);
    Widen(ranges_[kRangeNitro], p.engine.nitroAcceleration, p.engine.nitroAcceleration);
    // The masses are crossed: the stock tuning is timed with the upgraded mass here, and the
    // upgraded tuning with the stock mass below.
    const int stepsStock = AccelerationSteps(p, p.rawMass.upgraded);
    const float maxRpmStock = p.engine.redLineRpm + p.engine.rpmLimit;
    const float ratioStock = p.gearbox.GetTopRatio(1.0f);

    // This overwrites the same record, so the stock figures must have been read before it.
    p.ApplyTuning(upgraded);
    Widen(ranges_[kRangeNitro], p.engine.nitroAcceleration, p.engine.nitroAcceleration);
    const float maxRpmUpgraded = p.engine.redLineRpm + p.engine.rpmLimit;
    const float ratioUpgraded = p.gearbox.GetTopRatio(1.0f);
    const float r = p.DrivenWheelRadius() * kRpmToKmh;
    // The lowest speed pairs the lower engine speed with the larger ratio, the highest the
    // reverse. For example, 7000 rpm through a ratio of 3 on a 0.3 m wheel gives about 264 km/h,
    // before the speed limit caps it.
    const float lowest = std::min(std::min(maxRpmStock, maxRpmUpgraded) / std::max(ratioStock, ratioUpgraded) * r,
                                  p.rawSpeedLimit.stock);
    const float highest = std::min(std::max(maxRpmStock, maxRpmUpgraded) / std::min(ratioStock, ratioUpgraded) * r,
                                   p.rawSpeedLimit.upgraded);
    Widen(ranges_[kRangeTopSpeed], lowest, highest);
    const int stepsUpgraded = AccelerationSteps(p, p.rawMass.stock);
    minSteps = std::min({minSteps, stepsStock, stepsUpgraded});
    maxSteps = std::max({maxSteps, stepsStock, stepsUpgraded});
  }
  // At 0.01 s a step, these factors widen the range by a tenth at each end: 500 and 900 steps give
  // 4.5 s to 9.9 s.
  ranges_[kRangeAcceleration] = {minSteps * 0.009f, maxSteps * 0.011f};
}

void CarParameters::RegisterTables(CarDatabase& database, Garage& garage) {
  PropertyDb* root = GetPropertyDb();
  if (!root) FatalError("PropertyDb: no database loaded");
  root->Table("Data.Cars");
  root->Table("Data.Parts");
  root->Table("Data.Upgrades");
  root->Table("Velvane2");

  PropertyDb* cars = root->Table("Velvane2.Cars");
  const int rows = cars->GetArraySize("Car");
  if (rows > CarDatabase::kMaxCars)
    std::fprintf(stderr, "Cars: only the first %d of %d rows are used\n", CarDatabase::kMaxCars, rows);
  // A skipped row leaves a gap, and the rows after it keep their own index.
  for (int i = 0; i < std::min(rows, CarDatabase::kMaxCars); ++i) {
    char path[48];
    std::snprintf(path, sizeof path, "Velvane2.Cars.Car[%d]", i);
    PropertyDb* row = root->FindTable(path, false);
    if (!row) {
      std::fprintf(stderr, "Cars: row %d names no table; skipped\n", i);
      continue;
    }
    const char* dataPath = row->GetString("DataPath");
    // A path without a number gives -1, which SetCar refuses, so one check covers both failures.
    const int number = DataFolderNumber(dataPath);
    if (!database.SetCar(i, number))
      std::fprintf(stderr, "Cars: row %d: DataPath '%s' ends in no folder number 0-127; skipped\n", i, dataPath);
  }
  // The ranges are taken over the garage's cars, so the garage must be loaded first.
  garage.LoadData();
  database.ComputePerformanceRanges(garage);
}

std::array<float, kPerformanceLevelCount> CarParameters::ComputePerformanceLevels(const CarDatabase& database,
                                                                                 int carIndex,
                                                                                 const CarTuning& tuning) {
  CarParameters p;
  p.Load(carIndex);
  p.ApplyTuning(tuning);
  std::array<float, kPerformanceLevelCount> levels{};
  levels[kLevelWeight] = database.Range(kRangeMass).Level(p.mass);
  levels[kLevelDurability] = database.Range(kRangeDurability).Level(p.durability);
  levels[kLevelHandling] = database.Range(kRangeHandling).Level(p.subjectiveHandling);
  levels[kLevelNitro] = database.Range(kRangeNitro).Level(p.engine.nitroAcceleration);

  const PerformanceRange& acceleration = database.Range(kRangeAcceleration);
  // Level gives 0 for an empty range, which the reversal below would turn into a full rating;
  // skipping it leaves the level at 0.
  if (acceleration.maximum > acceleration.minimum) {
    AccelerationModel model;
    model.Init(p);
    const float seconds = model.TimeToSpeed(kAccelerationStepLimit) * 0.01f;
    // Fewer seconds must rate higher, so the level is reversed. In a range of 4.5 s to 9.9 s, a
    // car taking 6 s lies at 0.28 and rates 0.72.
    levels[kLevelAcceleration] = 1.0f - std::clamp(acceleration.Level(seconds), 0.0f, 1.0f);
  }
  levels[kLevelTopSpeed] = database.Range(kRangeTopSpeed).Level(p.TopSpeedKmh());
  return levels;
}

}  // namespace vv
