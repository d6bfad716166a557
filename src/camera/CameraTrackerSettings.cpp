/*
 * Holds the trackers' tunables in one static record each and ties them to property tables. Each
 * settings function first writes the defaults, then hands the database the addresses of the fields
 * through MapCameraTable; the reverse order would overwrite values the database had supplied. The
 * Get functions return the same object on each call, so those addresses stay the same while the
 * program runs.
 */
#include "camera/CameraTrackerSettings.h"

#include "core/FatalError.h"
#include "core/PropertyDb.h"

namespace vv {

CameraShakeSettings& CameraShakeSettings::Get() {
  static CameraShakeSettings settings;
  return settings;
}

CarCameraTrackerSettings& CarCameraTrackerSettings::Get() {
  static CarCameraTrackerSettings settings;
  return settings;
}

StuntCameraTrackerSettings& StuntCameraTrackerSettings::Get() {
  static StuntCameraTrackerSettings settings;
  return settings;
}

GoalCameraSettings& GoalCameraSettings::Get() {
  static GoalCameraSettings settings;
  return settings;
}

void MapCameraTable(const char* table, const PropertyMapping* mappings) {
  PropertyDb* db = GetPropertyDb();
  // Having no database at all is treated like a missing table.
  if (!db) FatalError("PropertyDb/AddMappedTable: Table '%s' not found!", table);
  db->AddMappedTable(table, mappings, TABLE_PERSISTENT, nullptr);
}

namespace {
constexpr uint32_t kFloat = MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0);
// The 12 is the byte size of three floats, which the static_assert in MapGoalCameraSettings holds
// Vector3 to.
constexpr uint32_t kVector = MakePropertyTypeWord(PROPTYPE_VECTOR3, 12, 0);
}  // namespace

void MapCameraTrackerSettings() {
  CarCameraTrackerSettings& c = CarCameraTrackerSettings::Get();
  // Values go in by field order, so reordering the struct would change their meaning. Vertical
  // speed is scaled by 0.25 and clamped to -1..1: a speed of 2 gives 0.5, a speed of 8 gives 1.
  c = {0.25f, -1.0f, 1.0f, 0.1f, 0.2f, 0.1f};
  // Each row binds a property name to the address of a field; the row with a null name ends the
  // list.
  const PropertyMapping car[] = {
      {"vertical velocity scalar", kFloat, uintptr_t(&c.verticalVelocityScalar)},
      {"vertical velocity min", kFloat, uintptr_t(&c.verticalVelocityMin)},
      {"vertical velocity max", kFloat, uintptr_t(&c.verticalVelocityMax)},
      {"spring coef", kFloat, uintptr_t(&c.springCoef)},
      {"spring damp", kFloat, uintptr_t(&c.springDamp)},
      {"rotate factor", kFloat, uintptr_t(&c.rotateFactor)},
      {nullptr, 0, 0}};
  MapCameraTable("Data.Camera.CarCameraTracker", car);

  CameraShakeSettings& s = CameraShakeSettings::Get();
  // Strengths above 20 count, up to 40, and are scaled by 0.1, so a shake starts at no more than
  // 2.
  s = {20.0f, 40.0f, 0.1f, 0.4f, 0.05f, 0.1f, 1.0f};
  // The spring names also occur in the car table, but here they bind to this record's own fields.
  const PropertyMapping shake[] = {
      {"min input", kFloat, uintptr_t(&s.minInput)},
      {"max input", kFloat, uintptr_t(&s.maxInput)},
      {"scale input", kFloat, uintptr_t(&s.scaleInput)},
      {"spring coef", kFloat, uintptr_t(&s.springCoef)},
      {"spring damp", kFloat, uintptr_t(&s.springDamp)},
      {"roll factor", kFloat, uintptr_t(&s.rollFactor)},
      {"vertical factor", kFloat, uintptr_t(&s.verticalFactor)},
      {nullptr, 0, 0}};
  MapCameraTable("Data.Camera.CameraDamageShake", shake);
}

void MapStuntCameraTrackerSettings() {
  StuntCameraTrackerSettings& s = StuntCameraTrackerSettings::Get();
  // A distance of 7, tilt heights of 2 and 30, and a tilt angle of 0.3 half-turns, which is 54
  // degrees.
  s = {7.0f, 2.0f, 30.0f, 0.3f};
  const PropertyMapping stunt[] = {
      {"camera distance", kFloat, uintptr_t(&s.cameraDistance)},
      {"min tilt height", kFloat, uintptr_t(&s.minTiltHeight)},
      {"max tilt height", kFloat, uintptr_t(&s.maxTiltHeight)},
      {"max tilt angle", kFloat, uintptr_t(&s.maxTiltAngle)},
      {nullptr, 0, 0}};
  MapCameraTable("Data.Camera.StuntCameraTracker", stunt);
}

void MapGoalCameraSettings() {
  static_assert(sizeof(Vector3) == 12, "a vector property is three floats");
  using G = GoalCameraSettings;
  G& g = G::Get();
  g.heightOffset = 0.5f;
  g.fovScale = 5.0f;
  const PropertyMapping basketball[] = {{"heightOffset", kFloat, uintptr_t(&g.heightOffset)},
                                        {"fovScale", kFloat, uintptr_t(&g.fovScale)},
                                        {nullptr, 0, 0}};
  MapCameraTable("Data.Camera.GoalCameraBasketball", basketball);

  // Targets and locations are indexed by the same Place, so a new Place needs an entry and a
  // mapping row in both groups. Soccer is kept apart because it has one target but four locations.
  g.targets[G::kCurling] = {204, 17, 58};
  g.targets[G::kDarts] = {-150.33f, 47.84f, 108.9f};
  g.targets[G::kTollwick] = {-215, 45, -240};
  g.targets[G::kHighJump] = {95, 90, -330};
  g.targets[G::kFieldGoal] = {97, 90, -330};
  g.targets[G::kBowling] = {12, 65, 120};
  g.soccerTarget = {-176.1f, 72.06f, -66.01f};
  const PropertyMapping targets[] = {{"curling", kVector, uintptr_t(&g.targets[G::kCurling])},
                                     {"darts", kVector, uintptr_t(&g.targets[G::kDarts])},
                                     {"tollwick", kVector, uintptr_t(&g.targets[G::kTollwick])},
                                     {"highJump", kVector, uintptr_t(&g.targets[G::kHighJump])},
                                     {"fieldGoal", kVector, uintptr_t(&g.targets[G::kFieldGoal])},
                                     {"bowling", kVector, uintptr_t(&g.targets[G::kBowling])},
                                     {"soccer", kVector, uintptr_t(&g.soccerTarget)},
                                     {nullptr, 0, 0}};
  MapCameraTable("Data.Camera.GoalCameraTargets", targets);

  // Each location pairs with the target of the same index: bowling stands at z 100 and looks level
  // at z 120, while field goal looks 30 down and 50 towards negative z.
  g.locations[G::kCurling] = {204, 68, 48};
  g.locations[G::kDarts] = {-149.7f, 50, 66.7f};
  g.locations[G::kTollwick] = {-215, 45, -200};
  g.locations[G::kHighJump] = {95, 90, -200};
  g.locations[G::kFieldGoal] = {97, 120, -280};
  g.locations[G::kBowling] = {12, 65, 100};
  // The four soccer places share z and lie on both sides of the target's x, two at height 91.83
  // and two 21 lower.
  g.soccerLocations[0] = {-146.46f, 91.83f, -45.81f};
  g.soccerLocations[1] = {-216.46f, 91.83f, -45.81f};
  g.soccerLocations[2] = {-146.46f, 70.83f, -45.81f};
  g.soccerLocations[3] = {-210.46f, 70.83f, -45.81f};
  const PropertyMapping locations[] = {{"curling", kVector, uintptr_t(&g.locations[G::kCurling])},
                                       {"darts", kVector, uintptr_t(&g.locations[G::kDarts])},
                                       {"tollwick", kVector, uintptr_t(&g.locations[G::kTollwick])},
                                       {"highJump", kVector, uintptr_t(&g.locations[G::kHighJump])},
                                       {"fieldGoal", kVector, uintptr_t(&g.locations[G::kFieldGoal])},
                                       {"bowling", kVector, uintptr_t(&g.locations[G::kBowling])},
                                       {"soccer0", kVector, uintptr_t(&g.soccerLocations[0])},
                                       {"soccer1", kVector, uintptr_t(&g.soccerLocations[1])},
                                       {"soccer2", kVector, uintptr_t(&g.soccerLocations[2])},
                                       {"soccer3", kVector, uintptr_t(&g.soccerLocations[3])},
                                       {nullptr, 0, 0}};
  MapCameraTable("Data.Camera.GoalCameraLocations", locations);
}

}  // namespace vv
