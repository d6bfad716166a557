/*
 * Car rows are loaded from small or complete databases, and the parameters that come out are
 * compared with the raw database values or with numbers worked out by hand. Load reads a row and
 * ApplyTuning then settles each tuned value between stock and upgraded; the ratings and the
 * acceleration model build on that result. The property database is global, so each fixture test
 * loads its own and TearDown frees it. A test that acquires the CarDatabase releases it itself at
 * its end. The engine and gearbox tests fill their structs by hand and need no database.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <string>

#include "CarTestSupport.h"
#include "FatalTrap.h"
#include "car/AccelerationModel.h"
#include "car/CarDatabase.h"
#include "car/CarParameters.h"
#include "core/PropertyDb.h"
#include "TestPaths.h"

namespace vv {
namespace {

class CarData : public ::testing::Test {
 protected:
  void TearDown() override { FreePropertyDb(); }
  // Always row 0. The tuning is applied after Load, because it works on the pairs that Load has
  // read.
  static CarParameters Loaded(const CarTuning& tuning) {
    CarParameters p;
    p.Load(0);
    p.ApplyTuning(tuning);
    return p;
  }
};

// Every pair of the row: where it is, its category and where the tuned
// value lands (PeakPower is read in kW and kept in W).
struct PairCase {
  const char* table;
  const char* key;
  TuningCategory category;
  std::function<float(const CarParameters&)> value;
  // Multiplies the database number before the comparison: a PeakPower of 110 in the row must come
  // out as 110000.
  float scale = 1.0f;
};

// Each row gets a small function, because a pointer to member cannot reach through nested structs
// and array elements such as suspension.axle[kRearAxle].minLength.
#define FIELD(expr) [](const CarParameters& p) { return p.expr; }
// An empty table name means the row itself; the others are appended to the row's path. Each key
// holds two numbers, stock first and upgraded second.
const PairCase kPairs[] = {
    {"", "Mass", kTuneWeight, FIELD(mass)},
    {"", "Durability", kTuneDurability, FIELD(durability)},
    {"", "SpeedLimit", kTuneSpeedLimit, FIELD(speedLimit)},
    {"", "SubjectiveHandling", kTuneSubjectiveHandling, FIELD(subjectiveHandling)},
    {".Body", "ArcadeBrakePower", kTuneBrakes, FIELD(body.arcadeBrakePower)},
    {".Body", "SuspensionBalance", kTuneSuspensionBalance, FIELD(body.suspensionBalance)},
    {".Body", "SlideControlBalance", kTuneHandling, FIELD(body.slideControlBalance)},
    {".Body", "SlideControlFrontReduction", kTuneHandling, FIELD(body.slideControlFrontReduction)},
    {".Body", "SlideControlRearReduction", kTuneHandling, FIELD(body.slideControlRearReduction)},
    {".Body", "AntiSpinReduction", kTuneHandling, FIELD(body.antiSpinReduction)},
    {".Body", "AeroDrag", kTuneAerodynamics, FIELD(body.aeroDrag)},
    {".Body", "DownforceConst", kTuneAerodynamics, FIELD(body.downforceConst)},
    {".Body", "BrakeBalance", kTuneBrakes, FIELD(body.brakeBalance)},
    {".Body", "BrakeTorque", kTuneBrakes, FIELD(body.brakeTorque)},
    {".Body", "HandBrakeTorque", kTuneBrakes, FIELD(body.handBrakeTorque)},
    {".Engine", "PeakPowerRpm", kTuneEngineCurve, FIELD(engine.peakPowerRpm)},
    {".Engine", "PeakPower", kTuneEngineCurve, FIELD(engine.peakPower), 1000.0f},
    {".Engine", "PeakTorqueRpm", kTuneEngineCurve, FIELD(engine.peakTorqueRpm)},
    {".Engine", "PeakTorque", kTuneEngineTorque, FIELD(engine.peakTorque)},
    {".Engine", "RedLineRpm", kTuneEngineCurve, FIELD(engine.redLineRpm)},
    {".Engine", "RpmLimit", kTuneRpmLimit, FIELD(engine.rpmLimit)},
    {".Engine", "IdleRpm", kTuneEngineCurve, FIELD(engine.idleRpm)},
    {".Engine", "NitroStorage", kTuneNitroSize, FIELD(engine.nitroStorage)},
    {".Engine", "NitroAcceleration", kTuneNitroPower, FIELD(engine.nitroAcceleration)},
    {".Engine", "TurboAcceleration", kTuneEngineTurbo, FIELD(engine.turboAcceleration)},
    {".Engine", "InertiaEngine", kTuneEngineFlywheel, FIELD(engine.inertiaEngine)},
    {".Engine", "EngineFriction", kTuneEngineFlywheel, FIELD(engine.engineFriction)},
    {".Gearbox", "EndRatio", kTuneGearbox, FIELD(gearbox.endRatio)},
    {".Gearbox", "ClutchEngageTime", kTuneGearbox, FIELD(gearbox.clutchEngageTime)},
    {".Gearbox", "ClutchReleaseTime", kTuneGearbox, FIELD(gearbox.clutchReleaseTime)},
    {".Gearbox", "ClutchTorque", kTuneGearbox, FIELD(gearbox.clutchTorque)},
    {".Suspension", "FrontRestLength", kTuneSuspension, FIELD(suspension.axle[kFrontAxle].restLength)},
    {".Suspension", "FrontDefaultCompression", kTuneSuspension, FIELD(suspension.axle[kFrontAxle].defaultCompression)},
    {".Suspension", "FrontRollbarStiffness", kTuneRollbar, FIELD(suspension.axle[kFrontAxle].rollbarStiffness)},
    {".Suspension", "FrontCamberAngle", kTuneSuspension, FIELD(suspension.axle[kFrontAxle].camberAngle)},
    {".Suspension", "RearMinLength", kTuneSuspension, FIELD(suspension.axle[kRearAxle].minLength)},
    {".Suspension", "RearBumpDamp", kTuneSuspension, FIELD(suspension.axle[kRearAxle].bumpDamp)},
    {".Suspension", "RearRollbarStiffness", kTuneRollbar, FIELD(suspension.axle[kRearAxle].rollbarStiffness)},
    {".Suspension", "RearCamberChangeOut", kTuneSuspension, FIELD(suspension.axle[kRearAxle].camberChangeOut)},
};

// Gear pairs: (a, b) stock then upgraded.
const PairCase kGearPairs[] = {
    {".Body", "ArcadeSteerBalanceFactor", kTuneArcade, FIELD(body.arcadeSteerBalanceFactor.a)},
    {".Body", "ArcadeSteerBalanceRate", kTuneArcade, FIELD(body.arcadeSteerBalanceRate.a)},
    {".Gearbox", "GearR", kTuneGearbox, FIELD(gearbox.gear[0].a)},
    {".Gearbox", "Gear1", kTuneGearbox, FIELD(gearbox.gear[1].a)},
    {".Gearbox", "Gear6", kTuneGearbox, FIELD(gearbox.gear[6].a)},
};
#undef FIELD

// Four tunings pin down each key: all stock, all upgraded, its own category at half, and all
// categories but its own at full. The last one must still give the stock value, so a key tied to
// the wrong category fails.
TEST_F(CarData, TuningGivesStockUpgradedAndEachCategoryMovesOnlyItsPairs) {
  test::LoadDemoDatabase();
  const CarParameters stock = Loaded(CarTuning::Uniform(0.0f));
  const CarParameters upgraded = Loaded(CarTuning::Uniform(1.0f));
  for (const PairCase& c : kPairs) {
    SCOPED_TRACE(c.key);
    float pair[2];
    GetPropertyDb()->GetTable(("Velvane2.Cars.Car[0]" + std::string(c.table)).c_str())->GetVector2(pair, c.key);
    EXPECT_EQ(c.value(stock), pair[0] * c.scale);
    EXPECT_EQ(c.value(upgraded), pair[1] * c.scale);
    CarTuning only;
    only[c.category] = 0.5f;
    // Halfway is the mean of the pair: 1000 and 900 would give 950. This check alone allows
    // rounding; at both ends the database value must come back exactly.
    EXPECT_FLOAT_EQ(c.value(Loaded(only)), (pair[0] + pair[1]) * 0.5f * c.scale);
    CarTuning allBut = CarTuning::Uniform(1.0f);
    allBut[c.category] = 0.0f;
    EXPECT_EQ(c.value(Loaded(allBut)), pair[0] * c.scale);
  }
  for (const PairCase& c : kGearPairs) {
    SCOPED_TRACE(c.key);
    // Four numbers hold two pairs: elements 0 and 1 are the stock a and b, elements 2 and 3 the
    // upgraded a and b. So a is compared with 0 and 2 here, and b with 1 and 3 for Gear1 below.
    float gear[4];
    GetPropertyDb()->GetTable(("Velvane2.Cars.Car[0]" + std::string(c.table)).c_str())->GetVector4(gear, c.key);
    EXPECT_EQ(c.value(stock), gear[0]);
    EXPECT_EQ(c.value(upgraded), gear[2]);
    CarTuning allBut = CarTuning::Uniform(1.0f);
    allBut[c.category] = 0.0f;
    EXPECT_EQ(c.value(Loaded(allBut)), gear[0]);
  }
  float gear1[4];
  GetPropertyDb()->GetTable("Velvane2.Cars.Car[0].Gearbox")->GetVector4(gear1, "Gear1");
  EXPECT_EQ(stock.gearbox.gear[1].b, gear1[1]);
  EXPECT_EQ(upgraded.gearbox.gear[1].b, gear1[3]);
}

// Load runs with the trap in place, so a key missing from the demo row shows up as a failed
// assertion. The values after it are compared with the database, or with fixed facts about the
// demo car.
TEST_F(CarData, DemoRowHasEveryKeyAndTheCopiedValues) {
  test::LoadDemoDatabase();
  test::FatalTrap trap;  // any missing key or table throws
  CarParameters p;
  ASSERT_NO_THROW(p.Load(0));
  p.ApplyTuning(CarTuning::Uniform(0.0f));
  EXPECT_EQ(p.dataPath, "data/cars/car01/");
  EXPECT_EQ(p.path, "Velvane2.Cars.Car[0]");
  EXPECT_FALSE(p.name.empty());
  PropertyDb* row = GetPropertyDb()->GetTable("Velvane2.Cars.Car[0]");
  EXPECT_TRUE(row->HasProperty("WindowBrightness"));
  EXPECT_TRUE(row->HasProperty("MassFudgeFactor"));
  EXPECT_EQ(p.windowBrightness, row->GetFloat("WindowBrightness"));
  EXPECT_EQ(p.massFudgeFactor, row->GetFloat("MassFudgeFactor"));
  EXPECT_EQ(p.gearbox.numGears, 6);
  // The flags are kept apart: the rear one steers the rear wheels.
  EXPECT_TRUE(p.suspension.axle[kFrontAxle].independent);
  // The two axles differ on purpose of this check: if one flag were read for both, one of these
  // two lines would fail.
  EXPECT_FALSE(p.suspension.axle[kRearAxle].independent);
  // Single entries from inside the curves, fetched by index, show that the arrays are filled past
  // their first element and from the right differential.
  EXPECT_EQ(p.rearDifferential.speed[20], row->GetTable("Body.RearDifferential.Speed")->GetFloat("Value", 20));
  EXPECT_EQ(p.frontDifferential.throttle[10], row->GetTable("Body.FrontDifferential.Throttle")->GetFloat("Value", 10));
  // About 1,200 kg with its wheels.
  const float total = p.mass + 2 * (p.tires.axle[kFrontAxle].mass + p.tires.axle[kRearAxle].mass);
  // Each axle's tire mass counts twice, once for each of its wheels. Totals from 1100 to 1300
  // pass.
  EXPECT_NEAR(total, 1200.0f, 100.0f);

  // The tables the other car Parts read.
  PropertyDb* dynamics = GetPropertyDb()->GetTable("Data.Physics.TireDynamics");
  const char* names[] = {"Asphalt", "Grass", "Concrete", "Kerb", "Gravel", "PoolBed", "Sand"};
  // An assertion, because the loop below indexes the children by this count. Their order is
  // checked as well as their names.
  ASSERT_EQ(dynamics->GetNumChildren(), int(std::size(names)));
  for (int i = 0; i < int(std::size(names)); ++i) {
    EXPECT_STREQ(dynamics->GetChild(i)->GetName(), names[i]);
    EXPECT_EQ(dynamics->GetChild(i)->GetNumProperties(), 15);
  }
  // Both tables fill the same DamageSettings record, so a key added to one has to be added to the
  // other, and the count here raised.
  for (const char* damage : {"Settings.RaceDamage", "Settings.DerbyDamage"}) {
    PropertyDb* t = GetPropertyDb()->GetTable(damage);
    EXPECT_EQ(t->GetNumProperties(), 33) << damage;
    EXPECT_EQ(t->GetPropertyType("SmokeAmountRange"), PROPTYPE_VECTOR2);
  }
  // The tolerance is the total damage from which a ruined tire comes off, so a derby car loses one
  // sooner than a race car.
  EXPECT_EQ(GetPropertyDb()->GetTable("Settings.RaceDamage")->GetFloat("TireReleaseTolerance"), 0.75f);
  EXPECT_EQ(GetPropertyDb()->GetTable("Settings.DerbyDamage")->GetFloat("TireReleaseTolerance"), 0.5f);
}

// What the game loads: the database file built into the demo game folder.
TEST_F(CarData, TheBuiltGameDatabaseHoldsTheWholeRow) {
  const std::string archive = VELVANE_DEMO_ARCHIVE;
  // The database lies beside the archive: the archive's file name is cut off at the last slash and
  // the path inside the game folder put in its place.
  const std::string file = archive.substr(0, archive.rfind('/')) + "/data/Database/Velvane2.db";
  // Set before the load, so that a fatal error in the file throws and the assertions below can
  // report it.
  test::FatalTrap trap;
  ASSERT_NO_THROW(LoadBinaryDatabase(file.c_str()));
  CarParameters p;
  ASSERT_NO_THROW(p.Load(0));
  EXPECT_EQ(p.dataPath, "data/cars/car01/");
  EXPECT_EQ(GetPropertyDb()->GetTable("Settings.DerbyDamage")->GetNumProperties(), 33);
}

// These two keys may be absent from a row; ClutchTorque may not, as the next test shows.
TEST_F(CarData, RowWithoutTheOptionalKeysTakesTheirDefaults) {
  test::LoadDemoDatabase({"WindowBrightness", "MassFudgeFactor"});
  const CarParameters p = Loaded(CarTuning{});
  EXPECT_EQ(p.windowBrightness, 0.75f);
  EXPECT_EQ(p.massFudgeFactor, 1.0f);
}

TEST_F(CarData, MissingKeyIsFatal) {
  test::LoadDemoDatabase({"ClutchTorque"});
  CarParameters p;
  // The message names the innermost table, 'Gearbox', and not its whole path.
  EXPECT_FATAL(p.Load(0), "PropertyDb: could not found property 'ClutchTorque' in table 'Gearbox'");
  // Row 6 is the first index past the end, so a bounds check that is off by one fails here.
  EXPECT_FATAL(p.Load(6), "PropertyDb: out-of-bounds access of property 'Car'");  // the demo has rows 0 to 5
}

// A hand-made engine: torque peak 200 N m at 4000 rpm, 110 kW at 6000.
EngineParameters TestEngine(float zeroPowerRpm, float redLineRpm, float rpmLimit) {
  // At 6000 rpm, 110 kW is about 175 N m, or 0.875 of the peak torque, so the curve must fall
  // between its two given points.
  EngineParameters e;
  e.peakPowerRpm = 6000;
  e.peakPower = 110000;
  e.peakTorqueRpm = 4000;
  e.peakTorque = 200;
  e.redLineRpm = redLineRpm;
  e.rpmLimit = rpmLimit;
  e.zeroPowerRpm = zeroPowerRpm;
  // Comes last, since the curve is worked out from the fields set above.
  e.BuildTorqueCurve(200);
  return e;
}

TEST(EngineTorque, CurveAndLookupEdges) {
  // The rpm limit counts from the red line: 6500 + 500 makes 7000 the last rpm that still gives
  // torque.
  const EngineParameters e = TestEngine(450, 6500, 500);
  // Normalised: 1 at the torque peak, the peak power's torque at its rpm.
  EXPECT_NEAR(e.GetTorque(4000, 0, 200), 1.0f, 1e-4f);
  // Power divided by angular speed, then by the peak torque: 110000 / 628.3 is about 175.1 N m,
  // and over 200 that is 0.875. The factor 0.10471976 turns rpm into radians per second.
  EXPECT_NEAR(e.GetTorque(6000, 0, 200), 110000 / (6000 * 0.10471976f) / 200, 1e-4f);
  // The lower end belongs to the range: 450 still pulls, 449 does not. The upper end below works
  // the same way, with 7000 and 7001.
  EXPECT_GT(e.GetTorque(450, 0, 200), 0.0f);
  EXPECT_EQ(e.GetTorque(449, 0, 200), 0.0f);
  EXPECT_GT(e.GetTorque(7000, 0, 200), 0.0f);
  EXPECT_EQ(e.GetTorque(7001, 0, 200), 0.0f);
  // The last 2 km/h below the limit fade the torque out.
  const float full = e.GetTorque(4000, 0, 200);
  // One km/h below the limit leaves (200 - 199) / 2, half of the torque.
  EXPECT_FLOAT_EQ(e.GetTorque(4000, 199, 200), full * 0.5f);
  EXPECT_EQ(e.GetTorque(4000, 200, 200), 0.0f);
  // Past the limit the same formula would give -0.5; the result must stop at zero and not brake
  // the car.
  EXPECT_EQ(e.GetTorque(4000, 201, 200), 0.0f);
  // A NaN compares false with everything, so a check that only rejects rpm below or above the
  // range would let it through to the table lookup.
  EXPECT_EQ(e.GetTorque(std::nanf(""), 0, 200), 0.0f);

  // Past 12,400 rpm the table has no points left, whatever the limit.
  const EngineParameters high = TestEngine(450, 12000, 1000);
  // The engine's own limit is 12000 + 1000 = 13000 rpm here, so the zeros at 12500 and 12999 can
  // come only from the end of the table.
  EXPECT_GT(high.GetTorque(12400, 0, 300), 0.0f);
  EXPECT_EQ(high.GetTorque(12500, 0, 300), 0.0f);
  EXPECT_EQ(high.GetTorque(12999, 0, 300), 0.0f);
}

TEST(EngineTorque, BelowOneHundredRpmReadsNothingBeforeTheTable) {
  // With zeroPowerRpm at 0 the lower cut-off does not catch 50 rpm, and the lookup really reaches
  // the start of the table.
  EngineParameters e = TestEngine(0, 6500, 500);
  // The field just before the table: a read before entry 0 would see it.
  e.engineFriction = 1e30f;
  const float t = e.GetTorque(50, 0, 200);
  EXPECT_GE(t, 0.0f);
  // Even a tiny share of the planted 1e30 would push the result far above 1.
  EXPECT_LT(t, 1.0f);
}

TEST(Gearbox, TopRatioFallsBackOutsideOneToSix) {
  GearboxParameters g;
  // Each gear gets its own ratio, so the result tells which one was read.
  for (int i = 0; i <= 6; ++i) g.gear[i].a = 10.0f + i;
  g.endRatio = 2.0f;
  const struct {
    int gears;
    float expected;
  } cases[] = {{1, 22.0f}, {6, 32.0f}, {0, 3.0f}, {7, 3.0f}, {-1, 3.0f}, {1000, 3.0f}};
  for (const auto& c : cases) {
    g.numGears = c.gears;
    EXPECT_EQ(g.GetTopRatio(1.5f), c.expected) << c.gears;
  }
}

// A database of rows that hold only a DataPath: enough for the car list.
std::string CarListSource(const std::vector<std::string>& dataPaths, int repeatFirst = 0) {
  // Entry i of the list refers to Row<i>, so list positions match the argument's. An empty path
  // gives an empty reference and no row, but still takes up its place.
  std::string refs, rows;
  for (size_t i = 0; i < dataPaths.size(); ++i) {
    if (dataPaths[i].empty()) {
      refs += "\"\", ";
      continue;
    }
    refs += "\"Velvane2.Cars.Row" + std::to_string(i) + "\", ";
    rows += "Row" + std::to_string(i) + " = { DataPath = string(\"" + dataPaths[i] + "\") },\n";
  }
  // Repeats go at the end: one path with a repeat of 130 makes 131 entries, all of them the same
  // row.
  for (int i = 0; i < repeatFirst; ++i) refs += "\"Velvane2.Cars.Row0\", ";
  // The three Data tables are empty but must be there, because RegisterTables stops without them.
  return "Velvane2 = { Cars = { Car = tableref{" + refs + "},\n" + rows + "} }\n" +
         "Data = { Cars = {}, Parts = {}, Upgrades = {} }\n";
}

// The number comes from the last folder of the path. Rows 0, 5 and 6 give 12, 7 and 99, the last
// despite its leading zeros. The others have no digits, no row, or a number past 127, one of them
// too long for an integer.
TEST_F(CarData, CarListMapsFolderNumbersAndSkipsRowsWithoutOne) {
  test::LoadDbSource(CarListSource({"data/cars/car12/", "data/cars/car/", "x/128/", "/", "", "7/", "data/0099/",
                                    "cars/car99999999999999999999/"})
                         .c_str());
  CarDatabase* db = CarDatabase::Acquire();
  test::FakeGarage garage;
  CarParameters::RegisterTables(*db, garage);
  EXPECT_EQ(db->TableIndexOf(12), 0);
  EXPECT_EQ(db->NumberOf(0), 12);
  for (int row : {1, 2, 3, 4, 7}) EXPECT_EQ(db->NumberOf(row), -1) << row;
  EXPECT_EQ(db->TableIndexOf(7), 5);
  EXPECT_EQ(db->TableIndexOf(99), 6);
  // Numbers outside the map are answered with -1 and must not index it, on either side.
  EXPECT_EQ(db->TableIndexOf(-1), -1);
  EXPECT_EQ(db->TableIndexOf(128), -1);
  // The garage is loaded once for the whole list, not once for each row.
  EXPECT_EQ(garage.loads, 1);
  CarDatabase::Release();
}

// All 131 entries carry the number 5 and a later row replaces an earlier one. The answer 127 shows
// that the last row used is the 128th; without the cap it would be 130.
TEST_F(CarData, CarListUsesTheFirst128RowsOnly) {
  test::LoadDbSource(CarListSource({"car5/"}, 130).c_str());
  CarDatabase* db = CarDatabase::Acquire();
  test::FakeGarage garage;
  CarParameters::RegisterTables(*db, garage);
  EXPECT_EQ(db->TableIndexOf(5), 127);
  EXPECT_EQ(db->NumberOf(127), 5);
  CarDatabase::Release();
}

TEST_F(CarData, CarListNeedsTheGarageTables) {
  // Only Upgrades is left out, so the message must name that table and not merely report a
  // failure.
  test::LoadDbSource("Velvane2 = { Cars = { Car = tableref{\"\"} } }\nData = { Cars = {}, Parts = {} }\n");
  CarDatabase* db = CarDatabase::Acquire();
  test::FakeGarage garage;
  EXPECT_FATAL(CarParameters::RegisterTables(*db, garage), "PropertyDb: Table 'Data.Upgrades' not found!");
  CarDatabase::Release();
}

TEST_F(CarData, DemoCarRatingsLieInZeroToOneAndRiseWithUpgrades) {
  test::LoadDemoDatabase();
  CarDatabase* db = CarDatabase::Acquire();
  test::FakeGarage garage({0});
  CarParameters::RegisterTables(*db, garage);
  // The demo's first row lies in data/cars/car01/, so number 1 maps to row 0.
  EXPECT_EQ(db->TableIndexOf(1), 0);
  for (int q = 0; q < kPerformanceRangeCount; ++q) {
    const PerformanceRange& r = db->Range(static_cast<PerformanceQuantity>(q));
    // Strictly less: a range whose ends are equal would have no width to rate a car against.
    EXPECT_LT(r.minimum, r.maximum) << q;
  }
  const auto stock = CarParameters::ComputePerformanceLevels(*db, 0, CarTuning::Uniform(0.0f));
  const auto half = CarParameters::ComputePerformanceLevels(*db, 0, CarTuning::Uniform(0.5f));
  const auto upgraded = CarParameters::ComputePerformanceLevels(*db, 0, CarTuning::Uniform(1.0f));
  for (int i = 0; i < kPerformanceLevelCount; ++i) {
    SCOPED_TRACE(i);
    for (const auto* levels : {&stock, &half, &upgraded}) {
      EXPECT_GE((*levels)[i], 0.0f);
      EXPECT_LE((*levels)[i], 1.0f);
    }
  }
  // Halfway may tie with either end, but full upgrades must beat stock. Weight is left out of this
  // list because it moves the other way, as checked below.
  for (int i : {kLevelTopSpeed, kLevelAcceleration, kLevelHandling, kLevelDurability, kLevelNitro}) {
    EXPECT_LE(stock[i], half[i]) << i;
    EXPECT_LE(half[i], upgraded[i]) << i;
    EXPECT_LT(stock[i], upgraded[i]) << i;
  }
  // The upgrades take weight off.
  EXPECT_GT(stock[kLevelWeight], upgraded[kLevelWeight]);
  CarDatabase::Release();
}

// A car of such a class does not widen the ranges, so even with full upgrades its levels stay at
// zero.
TEST_F(CarData, ClassesDAndEStayOutOfTheRanges) {
  test::LoadDemoDatabase();
  CarDatabase* db = CarDatabase::Acquire();
  test::FakeGarage garage({0}, 'd');
  CarParameters::RegisterTables(*db, garage);
  const auto levels = CarParameters::ComputePerformanceLevels(*db, 0, CarTuning::Uniform(1.0f));
  // Compared exactly, so a NaN from dividing by an empty range would fail as well.
  for (float level : levels) EXPECT_EQ(level, 0.0f);
  CarDatabase::Release();
}

TEST_F(CarData, DemoCarReachesTwentyMetresPerSecondInAFewSeconds) {
  test::LoadDemoDatabase();
  AccelerationModel model;
  // Init takes the tuned parameters and Start follows it; the first Step comes only after both.
  model.Init(Loaded(CarTuning{}));
  model.Start();
  // The cap of 1000 steps ends the loop for a car that never gets there, and the check for fewer
  // than 600 then fails.
  int steps = 0;
  while (model.speed < 20.0f && steps < 1000) model.Step(), ++steps;
  // The lower bound matters too: a car that gets there in 150 steps or fewer is too quick to be
  // plausible.
  EXPECT_GT(steps, 150);
  EXPECT_LT(steps, 600);
  // Reaching the speed in first gear would not do; the model has to have shifted up on the way.
  EXPECT_GT(model.gear, 1);
}

}  // namespace
}  // namespace vv
