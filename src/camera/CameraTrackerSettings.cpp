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

namespace {

void MapTable(const char* table, const PropertyMapping* mappings) {
  PropertyDb* db = GetPropertyDb();
  if (!db) FatalError("PropertyDb/AddMappedTable: Table '%s' not found!", table);
  db->AddMappedTable(table, mappings, TABLE_PERSISTENT, nullptr);
}

}  // namespace

void MapCameraTrackerSettings() {
  constexpr uint32_t kFloat = MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0);
  CarCameraTrackerSettings& c = CarCameraTrackerSettings::Get();
  c = {0.25f, -1.0f, 1.0f, 0.1f, 0.2f, 0.1f};
  const PropertyMapping car[] = {
      {"vertical velocity scalar", kFloat, uintptr_t(&c.verticalVelocityScalar)},
      {"vertical velocity min", kFloat, uintptr_t(&c.verticalVelocityMin)},
      {"vertical velocity max", kFloat, uintptr_t(&c.verticalVelocityMax)},
      {"spring coef", kFloat, uintptr_t(&c.springCoef)},
      {"spring damp", kFloat, uintptr_t(&c.springDamp)},
      {"rotate factor", kFloat, uintptr_t(&c.rotateFactor)},
      {nullptr, 0, 0}};
  MapTable("Data.Camera.CarCameraTracker", car);

  CameraShakeSettings& s = CameraShakeSettings::Get();
  s = {20.0f, 40.0f, 0.1f, 0.4f, 0.05f, 0.1f, 1.0f};
  const PropertyMapping shake[] = {
      {"min input", kFloat, uintptr_t(&s.minInput)},
      {"max input", kFloat, uintptr_t(&s.maxInput)},
      {"scale input", kFloat, uintptr_t(&s.scaleInput)},
      {"spring coef", kFloat, uintptr_t(&s.springCoef)},
      {"spring damp", kFloat, uintptr_t(&s.springDamp)},
      {"roll factor", kFloat, uintptr_t(&s.rollFactor)},
      {"vertical factor", kFloat, uintptr_t(&s.verticalFactor)},
      {nullptr, 0, 0}};
  MapTable("Data.Camera.CameraDamageShake", shake);
}

}  // namespace vv
