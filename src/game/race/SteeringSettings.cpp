/*
 * Binds one shared steering record to a database table and interpolates rates over four speed
 * limits. Binding resets the record, maps the table onto it and then overrides three
 * digital-steering values. Later calls return early while the binding still holds, and the read
 * accessor binds on first use.
 */
#include "game/race/SteeringSettings.h"

#include <cstddef>
#include <cstdint>

#include "core/PropertyDb.h"

namespace vv {

namespace {

constexpr uint32_t kFloat = MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0);        // 0x407
constexpr uint32_t kFourFloats = MakePropertyTypeWord(PROPTYPE_VECTOR4, 16, 0);  // 0x100b

#define VV_KEY(field, name, type) {name, type, offsetof(SteeringSettings, field)}
const PropertyMapping kSteeringKeys[] = {
    VV_KEY(sensitivity, "Sensitivity", kFloat),
    VV_KEY(minAnalogSpeed, "MinAnalogSpeed", kFloat),
    VV_KEY(maxAnalogSpeed, "MaxAnalogSpeed", kFloat),
    VV_KEY(minAtDelta, "MinAtDelta", kFloat),
    VV_KEY(maxAtDelta, "MaxAtDelta", kFloat),
    VV_KEY(centeringSpeed, "CenteringSpeed", kFloat),
    VV_KEY(digitalThreshold, "DigitalThreshold", kFloat),
    VV_KEY(minDigitalSpeed, "MinDigitalSpeed", kFloat),
    VV_KEY(maxDigitalSpeed, "MaxDigitalSpeed", kFloat),
    VV_KEY(steeringLimitRate, "SteeringLimitRate", kFourFloats),
    VV_KEY(steeringLimitSpeed, "SteeringLimitSpeed", kFourFloats),
    VV_KEY(steeringSpeedRate, "SteeringSpeedRate", kFourFloats),
    {nullptr, 0, 0}};
#undef VV_KEY

constexpr const char* kTablePath = "Data.Physics.Car.Steering_PC";

SteeringSettings settings;
bool bound = false;
bool boundWithoutTable = false;

// Whether the table's properties already write into the program's record:
// a database loaded since has fresh properties that map to nothing.
bool MapsIntoSettings(const PropertyDb& table) {
  // Addresses are compared as integers against the record's half-open byte range. One property
  // pointing inside is enough, and a null mapping falls outside.
  const auto first = reinterpret_cast<uintptr_t>(&settings), end = first + sizeof settings;
  for (int i = 0; i < table.GetNumProperties(); ++i)
    if (const PropertyHeader* h = table.GetPropertyHeader(i)) {
      const auto field = reinterpret_cast<uintptr_t>(h->mapped);
      if (field >= first && field < end) return true;
    }
  return false;
}

}  // namespace

// Piecewise linear: from 1.0 at v = 0 to rates[0] at the first limit, then from rate to rate, and
// flat at rates[3] from the last limit on. With limits 10, 20, 30, 40 and rates starting 0.8, 0.6,
// v = 5 gives 0.9 and v = 15 gives 0.7.
float SteeringSettings::Interpolate(const float rates[4], float v) const {
  const float* l = steeringLimitSpeed;
  if (v < l[0] && l[0] > 0.0f) return (v / l[0]) * rates[0] + (1.0f - v / l[0]) * 1.0f;
  for (int i = 0; i < 3; ++i) {
    if (v < l[i + 1]) {
      // With ascending limits, v is at least l[i] here, so two equal limits skip their segment
      // instead of dividing by zero.
      const float t = (v - l[i]) / (l[i + 1] - l[i]);
      return rates[i] + (rates[i + 1] - rates[i]) * t;
    }
  }
  return rates[3];
}

SteeringSettings& BindSteeringSettings() {
  PropertyDb* db = GetPropertyDb();
  PropertyDb* table = db ? db->FindTable(kTablePath, false) : nullptr;
  // Binds again when the table's properties no longer point here, or when a table turns up after a
  // bind without one.
  if (bound && (table ? MapsIntoSettings(*table) : boundWithoutTable)) return settings;
  bound = true;
  boundWithoutTable = !table;
  // What another database set does not carry over to this one.
  settings = SteeringSettings{};
  if (table) db->AddMappedTable(kTablePath, kSteeringKeys, TABLE_PERSISTENT, &settings);
  // The keyboard's feel is fixed, whatever the database says.
  settings.centeringSpeed = 0.99f;
  settings.minDigitalSpeed = 1.5f;
  settings.maxDigitalSpeed = 3.5f;
  return settings;
}

// Once bound, this does not look at the database again; only BindSteeringSettings notices a
// reloaded table.
const SteeringSettings& SteeringSettingsInForce() { return bound ? settings : BindSteeringSettings(); }

}  // namespace vv
