#pragma once

// A car's physical and performance data, read from its row of the property
// database ("Velvane2.Cars.Car[n]") and interpolated by a CarTuning. Most
// tunables are pairs (stock car, fully upgraded car); each consumer makes a
// CarParameters of its own, loads it, applies the tuning, copies what it
// needs and drops it. Every record keeps its own raw and effective
// sub-records, so loads do not disturb each other.

#include <array>
#include <string>

#include "car/CarTuning.h"
#include "core/Vector3.h"

namespace vv {

class CarDatabase;
class Garage;

// Stock and fully upgraded value.
struct TunedPair {
  float stock = 0.0f;
  float upgraded = 0.0f;
  float At(float factor) const { return stock + (upgraded - stock) * factor; }
};

// A gear: ratio a and inertia b (also the arcade steering's two values).
struct GearValues {
  float a = 0.0f;
  float b = 0.0f;
};

// (a, b) of the stock car, then of the upgraded one.
struct GearPair {
  TunedPair a;
  TunedPair b;
  GearValues At(float factor) const { return {a.At(factor), b.At(factor)}; }
};

enum Axle : int { kFrontAxle = 0, kRearAxle = 1 };

struct AxleSuspension {
  bool independent = false;
  float minLength = 0, maxLength = 0, restLength = 0, defaultCompression = 0;
  float bumpDamp = 0, reboundDamp = 0;
  float bumperLength = 0, bumperConst = 0, bumperRestitution = 0;
  float rollbarStiffness = 0;
  float camberAngle = 0, camberChangeUp = 0, camberChangeDown = 0;  // degrees
  float camberChangeIn = 0, camberChangeOut = 0;
};

struct SuspensionParameters {
  AxleSuspension axle[2];
};

struct AxleTires {
  float radius = 0, width = 0, mass = 0, momentOfInertia = 0, suspensionLift = 0;
};

struct TireParameters {
  AxleTires axle[2];
  float rollingResistance = 0, inducedDrag = 0, pneumaticTrail = 0, pneumaticOffset = 0;
  float optimalSlipRatio = 0, optimalSlipAngle = 0, optimalSlipLoad = 0, optimalLoadFactor = 0;
  // Read as they are: the tire dynamics use both components.
  TunedPair xFriction, zFriction;
  int meshId = 0, skinId = 0;
};

struct BodyParameters {
  GearValues arcadeSteerBalanceFactor, arcadeSteerBalanceRate;
  float arcadeBrakePower = 0, suspensionBalance = 0;
  float slideControlBalance = 0, slideControlFrontReduction = 0, slideControlRearReduction = 0;
  float antiSpinReduction = 0, aeroDrag = 0;
  Vector3 aeroDragLoc;
  float downforceConst = 0;
  float tireTurnAngleIn = 0, tireTurnAngleOut = 0;  // degrees
  float brakeBalance = 0, brakeTorque = 0, handBrakeTorque = 0;
  bool frontTraction = false, rearTraction = false;
};

struct DifferentialParameters {
  float maxTorque = 0, inertia = 0;
  float throttle[11] = {}, brake[11] = {}, speed[21] = {};
};

struct GearboxParameters {
  static constexpr int kMaxGears = 6;
  GearValues gear[kMaxGears + 1];  // reverse first
  int numGears = 0;
  float endRatio = 0, clutchEngageTime = 0, clutchReleaseTime = 0, clutchTorque = 0;

  // Overall ratio of the top gear; with a gear count outside 1..6 the
  // caller's fallback ratio stands in for the gear.
  float GetTopRatio(float fallback) const;
};

struct EngineParameters {
  static constexpr int kCurveSize = 128;
  static constexpr float kCurveStepRpm = 100.0f;
  static constexpr float kRpmToRadPerSecond = 0.10471976f;  // 2 pi / 60

  float peakPowerRpm = 0, peakPower = 0;  // W
  float peakTorqueRpm = 0, peakTorque = 0;
  float redLineRpm = 0, rpmLimit = 0, zeroPowerRpm = 0, idleRpm = 0;
  float nitroStorage = 0, nitroAcceleration = 0, turboAcceleration = 0;
  float inertiaEngine = 0, engineFriction = 0;
  // Torque at i x 100 rpm over the torque of the curve's peak.
  float torqueCurve[kCurveSize] = {};

  // Torque at rpm over the peak torque, faded out over the last 2 km/h
  // below the speed limit; 0 outside the curve and at or above the limit.
  float GetTorque(float rpm, float speedKmh, float limitKmh) const;
  // Fills the curve from the five-point power curve through the engine's
  // key points, for a peak torque of `torque`.
  void BuildTorqueCurve(float torque);

 private:
  struct PowerCurve {
    float rpm[5];
    float power[5];
  };
  PowerCurve MakePowerCurve(float torque) const;
  static float PowerCurveTorque(const PowerCurve& curve, float rpm);
};

// The six performance ratings the garage shows, each 0..1.
enum PerformanceLevel : int {
  kLevelTopSpeed,
  kLevelAcceleration,
  kLevelHandling,
  kLevelDurability,
  kLevelWeight,
  kLevelNitro,
  kPerformanceLevelCount,
};

class CarParameters {
 public:
  static constexpr float kDefaultWindowBrightness = 0.75f;

  // Reads row n with every key and sub-table; a missing table or key is
  // fatal through the property database.
  void Load(int n);
  // Interpolates every pair by its category and builds the torque curve.
  void ApplyTuning(const CarTuning& tuning);

  // Start-up: checks the car tables, maps the data-folder numbers of the
  // rows, then lets the garage load its tables and computes the ranges of
  // the performance ratings.
  static void RegisterTables(CarDatabase& database, Garage& garage);
  // Row carIndex with the tuning, rated against the database's ranges.
  static std::array<float, kPerformanceLevelCount> ComputePerformanceLevels(const CarDatabase& database,
                                                                           int carIndex, const CarTuning& tuning);
  // The full path of the engine sound table that car row n names by
  // "EngineSound"; empty when the row or the name is missing.
  static std::string EngineSoundTable(int n);
  // Top speed in km/h from the top gear and the driven wheels.
  float TopSpeedKmh() const;
  // The radius of the driven wheels (the front ones when they are driven).
  float DrivenWheelRadius() const;

  Vector3 centerOfMass, centerOfDownforce, driverLoc;
  int driverAnimId = 0;
  float mass = 0, speedLimit = 0;  // km/h
  float massFudgeFactor = 1.0f;
  float durability = 0, subjectiveHandling = 0;
  float windowBrightness = kDefaultWindowBrightness;
  int price = 0;
  std::string name, dataPath;
  int carIndex = -1;
  std::string path;
  TunedPair rawMass, rawDurability, rawSpeedLimit, rawSubjectiveHandling;

  // Effective sub-records (after ApplyTuning; tires and differentials as read).
  SuspensionParameters suspension;
  TireParameters tires;
  BodyParameters body;
  EngineParameters engine;
  GearboxParameters gearbox;
  DifferentialParameters frontDifferential, rearDifferential;

  // As read.
  struct RawSuspension {
    bool independent[2] = {};
    TunedPair pairs[2][15];
  };
  struct RawBody {
    GearPair steerFactor, steerRate;
    TunedPair pairs[11];
    Vector3 aeroDragLoc;
    float turnIn = 0, turnOut = 0;
    bool frontTraction = false, rearTraction = false;
  };
  struct RawEngine {
    TunedPair pairs[13];
  };
  struct RawGearbox {
    GearPair gear[GearboxParameters::kMaxGears + 1];
    int numGears = 0;
    TunedPair pairs[4];
  };
  RawSuspension rawSuspension;
  RawBody rawBody;
  RawEngine rawEngine;
  RawGearbox rawGearbox;

 private:
  void ApplyBodyTuning(const CarTuning& tuning);
  void ApplyGearboxTuning(const CarTuning& tuning);
  void ApplyEngineTuning(const CarTuning& tuning);
  void ApplySuspensionTuning(const CarTuning& tuning);
};

}  // namespace vv
