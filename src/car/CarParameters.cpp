/*
 * Turns a car's database row into the numbers the game drives with, in two stages. Load() copies
 * the row into raw records, mostly pairs of a stock and an upgraded value; ApplyTuning() then
 * interpolates each pair by its category's factor into the effective records. Tables of key,
 * category and member pointer drive both stages, with the row index tying a key to its raw slot.
 * The second stage only reads the raw records, so another tuning can be applied without loading
 * again. The speed and wheel queries use effective values and need both stages done.
 */
#include "car/CarParameters.h"

#include <cmath>
#include <cstdio>

#include "core/FatalError.h"
#include "core/PropertyDb.h"

namespace vv {
namespace {


// Exact at both ends, so stock and fully upgraded cars get their values.
float Lerp(const TunedPair& p, float factor) { return std::lerp(p.stock, p.upgraded, factor); }
// Both values of a gear move by the same factor.
GearValues Lerp(const GearPair& p, float factor) { return {Lerp(p.a, factor), Lerp(p.b, factor)}; }

// The data holds the stock value first: (1200, 1000) at factor 0.25 later gives 1150.
TunedPair ReadPair(const PropertyDb& table, const char* key) {
  float v[2];
  table.GetVector2(v, key);
  return {v[0], v[1]};
}

// The data groups by car, the record by value, so the middle two swap: (3.5, 0.1, 3.2, 0.08)
// becomes a = {3.5, 3.2} and b = {0.1, 0.08}.
GearPair ReadGearPair(const PropertyDb& table, const char* key) {
  float v[4];
  table.GetVector4(v, key);
  return {{v[0], v[2]}, {v[1], v[3]}};
}

Vector3 ReadVector3(const PropertyDb& table, const char* key) {
  float v[3];
  table.GetVector3(v, key);
  return {v[0], v[1], v[2]};
}

// One tunable: where it is read, which factor scales it and where the result goes. The raw pair is
// not named here; it sits at the same index in the raw record's pairs array.
template <class Record>
struct PairKey {
  const char* key;
  TuningCategory category;
  float Record::*field;
};

// Rows may be reordered freely, as reading and applying both go by this table. A new row also
// needs a larger RawBody::pairs.
const PairKey<BodyParameters> kBodyPairs[] = {
    {"ArcadeBrakePower", kTuneBrakes, &BodyParameters::arcadeBrakePower},
    {"SuspensionBalance", kTuneSuspensionBalance, &BodyParameters::suspensionBalance},
    {"SlideControlBalance", kTuneHandling, &BodyParameters::slideControlBalance},
    {"SlideControlFrontReduction", kTuneHandling, &BodyParameters::slideControlFrontReduction},
    {"SlideControlRearReduction", kTuneHandling, &BodyParameters::slideControlRearReduction},
    {"AntiSpinReduction", kTuneHandling, &BodyParameters::antiSpinReduction},
    {"AeroDrag", kTuneAerodynamics, &BodyParameters::aeroDrag},
    {"DownforceConst", kTuneAerodynamics, &BodyParameters::downforceConst},
    {"BrakeBalance", kTuneBrakes, &BodyParameters::brakeBalance},
    {"BrakeTorque", kTuneBrakes, &BodyParameters::brakeTorque},
    {"HandBrakeTorque", kTuneBrakes, &BodyParameters::handBrakeTorque},
};
// With fewer slots than keys Load() would write past the array; with more, some pairs would never
// be filled.
static_assert(std::size(kBodyPairs) == std::size(CarParameters::RawBody{}.pairs));

// PeakPower is in kW in the data; PeakTorque gets its own treatment.
enum { kEnginePeakTorqueRpm = 2, kEnginePeakTorque = 3 };
// PeakTorqueRpm and PeakTorque must stay at indices 2 and 3, where the enum above points
// ApplyEngineTuning(). The assertion below checks only the count, so a row put in before them
// would silently feed other values into the torque curve.
const PairKey<EngineParameters> kEnginePairs[] = {
    {"PeakPowerRpm", kTuneEngineCurve, &EngineParameters::peakPowerRpm},
    {"PeakPower", kTuneEngineCurve, &EngineParameters::peakPower},
    {"PeakTorqueRpm", kTuneEngineCurve, &EngineParameters::peakTorqueRpm},
    {"PeakTorque", kTuneEngineTorque, &EngineParameters::peakTorque},
    {"RedLineRpm", kTuneEngineCurve, &EngineParameters::redLineRpm},
    {"RpmLimit", kTuneRpmLimit, &EngineParameters::rpmLimit},
    {"ZeroPowerRpm", kTuneEngineCurve, &EngineParameters::zeroPowerRpm},
    {"IdleRpm", kTuneEngineCurve, &EngineParameters::idleRpm},
    {"NitroStorage", kTuneNitroSize, &EngineParameters::nitroStorage},
    {"NitroAcceleration", kTuneNitroPower, &EngineParameters::nitroAcceleration},
    {"TurboAcceleration", kTuneEngineTurbo, &EngineParameters::turboAcceleration},
    {"InertiaEngine", kTuneEngineFlywheel, &EngineParameters::inertiaEngine},
    {"EngineFriction", kTuneEngineFlywheel, &EngineParameters::engineFriction},
};
static_assert(std::size(kEnginePairs) == std::size(CarParameters::RawEngine{}.pairs));

const PairKey<GearboxParameters> kGearboxPairs[] = {
    {"EndRatio", kTuneGearbox, &GearboxParameters::endRatio},
    {"ClutchEngageTime", kTuneGearbox, &GearboxParameters::clutchEngageTime},
    {"ClutchReleaseTime", kTuneGearbox, &GearboxParameters::clutchReleaseTime},
    {"ClutchTorque", kTuneGearbox, &GearboxParameters::clutchTorque},
};
static_assert(std::size(kGearboxPairs) == std::size(CarParameters::RawGearbox{}.pairs));
// Indexed by gear number, with reverse at 0, so it needs kMaxGears + 1 names.
const char* const kGearKeys[] = {"GearR", "Gear1", "Gear2", "Gear3", "Gear4", "Gear5", "Gear6"};

// Keys without their "Front"/"Rear" prefix.
const PairKey<AxleSuspension> kSuspensionPairs[] = {
    {"MinLength", kTuneSuspension, &AxleSuspension::minLength},
    {"MaxLength", kTuneSuspension, &AxleSuspension::maxLength},
    {"RestLength", kTuneSuspension, &AxleSuspension::restLength},
    {"DefaultCompression", kTuneSuspension, &AxleSuspension::defaultCompression},
    {"BumpDamp", kTuneSuspension, &AxleSuspension::bumpDamp},
    {"ReboundDamp", kTuneSuspension, &AxleSuspension::reboundDamp},
    {"BumperLength", kTuneSuspension, &AxleSuspension::bumperLength},
    {"BumperConst", kTuneSuspension, &AxleSuspension::bumperConst},
    {"BumperRestitution", kTuneSuspension, &AxleSuspension::bumperRestitution},
    {"RollbarStiffness", kTuneRollbar, &AxleSuspension::rollbarStiffness},
    {"CamberAngle", kTuneSuspension, &AxleSuspension::camberAngle},
    {"CamberChangeUp", kTuneSuspension, &AxleSuspension::camberChangeUp},
    {"CamberChangeDown", kTuneSuspension, &AxleSuspension::camberChangeDown},
    {"CamberChangeIn", kTuneSuspension, &AxleSuspension::camberChangeIn},
    {"CamberChangeOut", kTuneSuspension, &AxleSuspension::camberChangeOut},
};
// Compared with one axle's row of pairs, since the same keys serve front and rear.
static_assert(std::size(kSuspensionPairs) == std::size(CarParameters::RawSuspension{}.pairs[0]));
const char* const kAxlePrefix[] = {"Front", "Rear"};

// A tire value has no upgraded side, so it needs no category and is read straight into the
// effective record.
struct FloatKey {
  const char* key;
  float AxleTires::*field;
};
const FloatKey kAxleTireKeys[] = {
    {"Radius", &AxleTires::radius},
    {"Width", &AxleTires::width},
    {"Mass", &AxleTires::mass},
    {"MomentOfInertia", &AxleTires::momentOfInertia},
    {"SuspensionLift", &AxleTires::suspensionLift},
};

// Axle 1 with "Radius" gives "RearRadius". Callers pass c_str() of the returned temporary, which
// lives until the end of that full expression; a pointer kept longer would dangle.
std::string Prefixed(int axle, const char* key) { return std::string(kAxlePrefix[axle]) + key; }

// Reads elements 0 to count - 1 of an indexed property; out must have room for count floats.
void ReadValues(const PropertyDb& table, const char* key, float* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = table.GetFloat(key, i);
}

// The counts 11, 11 and 21 are the sizes of the arrays in DifferentialParameters and must change
// with them.
void ReadDifferential(PropertyDb& body, const char* name, DifferentialParameters& d) {
  PropertyDb* t = body.GetTable(name);
  d.maxTorque = t->GetFloat("MaxTorque");
  d.inertia = t->GetFloat("Inertia");
  ReadValues(*t->GetTable("Throttle"), "Value", d.throttle, 11);
  ReadValues(*t->GetTable("Brake"), "Value", d.brake, 11);
  ReadValues(*t->GetTable("Speed"), "Value", d.speed, 21);
}

PropertyDb& Root() {
  PropertyDb* root = GetPropertyDb();
  if (!root) FatalError("PropertyDb: no database loaded");
  return *root;
}

}  // namespace

// Unlike Load(), this takes a missing database, row, property or string as "no sound table" and
// answers with an empty string instead of stopping.
std::string CarParameters::EngineSoundTable(int n) {
  PropertyDb* root = GetPropertyDb();
  char buffer[48];
  // Row 7 gives "Velvane2.Cars.Car[7]". Even the longest int needs 31 bytes with the terminator,
  // so 48 never cut the path short.
  std::snprintf(buffer, sizeof buffer, "Velvane2.Cars.Car[%d]", n);
  PropertyDb* row = root ? root->FindTable(buffer, false) : nullptr;
  if (!row || !row->HasProperty("EngineSound")) return {};
  const char* path = row->GetString("EngineSound");
  return path ? path : "";
}

// Fills the raw records, plus the values that no tuning touches: tires, differentials, positions,
// price and names. Members such as mass and body keep their former contents until ApplyTuning()
// runs.
void CarParameters::Load(int n) {
  carIndex = n;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "Velvane2.Cars.Car[%d]", n);
  path = buffer;
  PropertyDb& row = *Root().GetTable(buffer);

  centerOfMass = ReadVector3(row, "CenterOfMass");
  centerOfDownforce = ReadVector3(row, "CenterOfDownforce");
  driverLoc = ReadVector3(row, "DriverLoc");
  driverAnimId = row.GetInt("DriverAnimId");
  rawMass = ReadPair(row, "Mass");
  rawDurability = ReadPair(row, "Durability");
  rawSpeedLimit = ReadPair(row, "SpeedLimit");
  rawSubjectiveHandling = ReadPair(row, "SubjectiveHandling");
  price = row.GetInt("Price");
  name = row.GetString("Name");
  dataPath = row.GetString("DataPath");
  // Both of these keys are optional. Without the first the default brightness is used; without the
  // second massFudgeFactor keeps the value it has, 1 in a new object.
  windowBrightness = row.HasProperty("WindowBrightness") ? row.GetFloat("WindowBrightness") : kDefaultWindowBrightness;
  if (row.HasProperty("MassFudgeFactor")) massFudgeFactor = row.GetFloat("MassFudgeFactor");

  PropertyDb& bodyTable = *row.GetTable("Body");
  rawBody.steerFactor = ReadGearPair(bodyTable, "ArcadeSteerBalanceFactor");
  rawBody.steerRate = ReadGearPair(bodyTable, "ArcadeSteerBalanceRate");
  for (size_t i = 0; i < std::size(kBodyPairs); ++i) rawBody.pairs[i] = ReadPair(bodyTable, kBodyPairs[i].key);
  rawBody.aeroDragLoc = ReadVector3(bodyTable, "AeroDragLoc");
  rawBody.turnIn = bodyTable.GetFloat("TireTurnAngleIn");
  rawBody.turnOut = bodyTable.GetFloat("TireTurnAngleOut");
  rawBody.frontTraction = bodyTable.GetBool("FrontTraction") != 0;
  rawBody.rearTraction = bodyTable.GetBool("RearTraction") != 0;
  ReadDifferential(bodyTable, "FrontDifferential", frontDifferential);
  ReadDifferential(bodyTable, "RearDifferential", rearDifferential);

  PropertyDb& gearTable = *row.GetTable("Gearbox");
  // Reads all seven gears whatever NumGears says, so a car with five gears still needs a "Gear6"
  // key.
  for (int g = 0; g <= GearboxParameters::kMaxGears; ++g) rawGearbox.gear[g] = ReadGearPair(gearTable, kGearKeys[g]);
  rawGearbox.numGears = gearTable.GetInt("NumGears");
  for (size_t i = 0; i < std::size(kGearboxPairs); ++i) rawGearbox.pairs[i] = ReadPair(gearTable, kGearboxPairs[i].key);

  PropertyDb& suspensionTable = *row.GetTable("Suspension");
  // The axle constants are 0 and 1 and index the raw arrays and the key prefix alike.
  for (int axle = kFrontAxle; axle <= kRearAxle; ++axle) {
    rawSuspension.independent[axle] = suspensionTable.GetBool(Prefixed(axle, "Independent").c_str()) != 0;
    for (size_t i = 0; i < std::size(kSuspensionPairs); ++i)
      rawSuspension.pairs[axle][i] = ReadPair(suspensionTable, Prefixed(axle, kSuspensionPairs[i].key).c_str());
  }

  PropertyDb& tireTable = *row.GetTable("Tires");
  // Tires have no raw copy. Even the friction pairs stay pairs here, and ApplyTuning() leaves this
  // record alone.
  tires = TireParameters{};
  for (int axle = kFrontAxle; axle <= kRearAxle; ++axle)
    for (const FloatKey& k : kAxleTireKeys) tires.axle[axle].*k.field = tireTable.GetFloat(Prefixed(axle, k.key).c_str());
  tires.rollingResistance = tireTable.GetFloat("RollingResistance");
  tires.inducedDrag = tireTable.GetFloat("InducedDrag");
  tires.pneumaticTrail = tireTable.GetFloat("PneumaticTrail");
  tires.pneumaticOffset = tireTable.GetFloat("PneumaticOffset");
  tires.optimalSlipRatio = tireTable.GetFloat("OptimalSlipRatio");
  tires.optimalSlipAngle = tireTable.GetFloat("OptimalSlipAngle");
  tires.optimalSlipLoad = tireTable.GetFloat("OptimalSlipLoad");
  tires.optimalLoadFactor = tireTable.GetFloat("OptimalLoadFactor");
  tires.xFriction = ReadPair(tireTable, "XFriction");
  tires.zFriction = ReadPair(tireTable, "ZFriction");
  tires.meshId = tireTable.GetInt("MeshId");
  tires.skinId = tireTable.GetInt("SkinId");

  PropertyDb& engineTable = *row.GetTable("Engine");
  for (size_t i = 0; i < std::size(kEnginePairs); ++i) rawEngine.pairs[i] = ReadPair(engineTable, kEnginePairs[i].key);
}

// Needs Load() first. Each result is computed from the raw pairs, never from an earlier result, so
// repeated calls do not build on each other.
void CarParameters::ApplyTuning(const CarTuning& tuning) {
  mass = Lerp(rawMass, tuning[kTuneWeight]);
  durability = Lerp(rawDurability, tuning[kTuneDurability]);
  speedLimit = Lerp(rawSpeedLimit, tuning[kTuneSpeedLimit]);
  subjectiveHandling = Lerp(rawSubjectiveHandling, tuning[kTuneSubjectiveHandling]);
  ApplyBodyTuning(tuning);
  ApplyGearboxTuning(tuning);
  ApplyEngineTuning(tuning);
  ApplySuspensionTuning(tuning);
}

void CarParameters::ApplyBodyTuning(const CarTuning& tuning) {
  body.arcadeSteerBalanceFactor = Lerp(rawBody.steerFactor, tuning[kTuneArcade]);
  body.arcadeSteerBalanceRate = Lerp(rawBody.steerRate, tuning[kTuneArcade]);
  for (size_t i = 0; i < std::size(kBodyPairs); ++i)
    body.*kBodyPairs[i].field = Lerp(rawBody.pairs[i], tuning[kBodyPairs[i].category]);
  // The rest of the body has no upgraded side and is copied unchanged, so that users of the
  // effective record find everything in one place.
  body.aeroDragLoc = rawBody.aeroDragLoc;
  body.tireTurnAngleIn = rawBody.turnIn;
  body.tireTurnAngleOut = rawBody.turnOut;
  body.frontTraction = rawBody.frontTraction;
  body.rearTraction = rawBody.rearTraction;
}

void CarParameters::ApplyGearboxTuning(const CarTuning& tuning) {
  // One factor serves the whole gearbox. The category column of kGearboxPairs is not looked up
  // here, so changing it there would have no effect.
  const float f = tuning[kTuneGearbox];
  for (int g = 0; g <= GearboxParameters::kMaxGears; ++g) gearbox.gear[g] = Lerp(rawGearbox.gear[g], f);
  gearbox.numGears = rawGearbox.numGears;
  for (size_t i = 0; i < std::size(kGearboxPairs); ++i) gearbox.*kGearboxPairs[i].field = Lerp(rawGearbox.pairs[i], f);
}

void CarParameters::ApplyEngineTuning(const CarTuning& tuning) {
  for (size_t i = 0; i < std::size(kEnginePairs); ++i)
    engine.*kEnginePairs[i].field = Lerp(rawEngine.pairs[i], tuning[kEnginePairs[i].category]);
  // From kilowatts to watts. The loop above has just rewritten the field from the raw pair, so a
  // second call does not multiply twice.
  engine.peakPower *= 1000.0f;
  // The curve's torque interpolates the power at the torque peak rather
  // than the torque, so that the curve keeps its shape between the two
  // cars; the engine's own peak torque is interpolated plainly.
  const TunedPair& torque = rawEngine.pairs[kEnginePeakTorque];
  const TunedPair& torqueRpm = rawEngine.pairs[kEnginePeakTorqueRpm];
  const float k = EngineParameters::kRpmToRadPerSecond;
  // Power is torque times angular speed. Stock 300 at 4000 rpm and upgraded 400 at 5000 rpm give
  // about 125664 W and 209440 W.
  const TunedPair peakTorquePower{torque.stock * torqueRpm.stock * k, torque.upgraded * torqueRpm.upgraded * k};
  // Halfway between those two cars the power is about 167552 W; divided by the angular speed at
  // the tuned 4500 rpm it gives a torque of 355.6, where plain interpolation would give 350.
  // peakTorqueRpm must already be tuned, which the loop above has done with the same category.
  engine.BuildTorqueCurve(Lerp(peakTorquePower, tuning[kTuneEngineCurve]) / (engine.peakTorqueRpm * k));
  engine.peakTorque = Lerp(torque, tuning[kTuneEngineTorque]);
}

// Both axles take the same factors, one per category; only their raw pairs differ.
void CarParameters::ApplySuspensionTuning(const CarTuning& tuning) {
  for (int axle = kFrontAxle; axle <= kRearAxle; ++axle) {
    AxleSuspension& s = suspension.axle[axle];
    for (size_t i = 0; i < std::size(kSuspensionPairs); ++i)
      s.*kSuspensionPairs[i].field = Lerp(rawSuspension.pairs[axle][i], tuning[kSuspensionPairs[i].category]);
    s.independent = rawSuspension.independent[axle];
  }
}

// With both axles driven the front radius counts; with neither flag set it is the rear one. The
// flag comes from the effective body record, so it is right only after ApplyTuning().
float CarParameters::DrivenWheelRadius() const {
  return tires.axle[body.frontTraction ? kFrontAxle : kRearAxle].radius;
}

float CarParameters::TopSpeedKmh() const {
  constexpr float kRpmToKmh = 0.37699112f;  // 2 pi / 60 x 3.6
  const float v = (engine.redLineRpm + engine.rpmLimit) / gearbox.GetTopRatio(1.0f) * DrivenWheelRadius() * kRpmToKmh;
  // The tuned limit caps what the gearing gives.
  return std::min(v, speedLimit);
}

float GearboxParameters::GetTopRatio(float fallback) const {
  if (numGears >= 1 && numGears <= kMaxGears) return gear[numGears].a * endRatio;
  return fallback * endRatio;
}

}  // namespace vv
