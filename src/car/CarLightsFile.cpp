/*
 * Runs the lights file as a Lua script and copies its tables into plain structs. ReadCarLightsFile
 * walks the lights and hands each flare table to ReadFlare; both pass their numbers through
 * TakeFinite, which leaves the struct's default where a number is unusable. The script values sit
 * on the Lua stack, so the loops restore its top before they go on or break off.
 */
#include "car/CarLightsFile.h"

#include <cmath>
#include <cstdio>

#include "core/DataNotice.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

namespace {

// Names a value as the script would, counting from 1; flare 0 stands for the light itself. Light
// 2, flare 1 and "Size" give "Lights[2].Flares[1].Size".
std::string Where(int light, int flare, const char* key) {
  std::string where = "Lights[" + std::to_string(light) + "]";
  if (flare > 0) where += ".Flares[" + std::to_string(flare) + "]";
  return where + "." + key;
}

// Copies the numbers that are finite; the others keep `out`'s values, with
// a message.
template <size_t N>
void TakeFinite(const std::string& path, const std::string& where, const std::array<float, N>& read, float* out) {
  for (size_t k = 0; k < N; ++k) {
    if (std::isfinite(read[k])) {
      out[k] = read[k];
    } else {
      DataNotice(path, where + "[" + std::to_string(k + 1) + "] is no finite number",
                 std::to_string(out[k]) + " is used");
    }
  }
}

CarFlareSpec ReadFlare(const std::string& path, const ScriptValue& table, int light, int index) {
  CarFlareSpec f;
  const char* orientation = table.GetString("Orientation");
  f.orientation = orientation ? orientation : "";
  ScriptValue m = table.GetField("Mapping");
  // A Mapping that is missing or no table keeps the default 0, 0, 1, 1 without a message.
  if (lua_istable(m.State(), m.Index())) TakeFinite(path, Where(light, index, "Mapping"), m.ToVector4(), f.mapping);
  m.RestoreTop();
  ScriptValue s = table.GetField("Size");
  if (lua_istable(s.State(), s.Index())) TakeFinite(path, Where(light, index, "Size"), s.ToVector2(), f.size);
  s.RestoreTop();
  auto number = [&](const char* key, float& out) {
    ScriptValue v = table.GetField(key);
    // Lua also takes a numeric string as a number here. The check follows the narrowing to float,
    // so a value like 1e300, which becomes infinite, is refused as well.
    if (lua_isnumber(v.State(), v.Index())) TakeFinite<1>(path, Where(light, index, key), {float(lua_tonumber(v.State(), v.Index()))}, &out);
    v.RestoreTop();
  };
  number("Sharpness", f.sharpness);
  number("MaxAlpha", f.alphaMax);
  number("MinAlpha", f.alphaMin);
  f.toggle = table.GetInt("Toggle");
  return f;
}

}  // namespace

std::vector<CarLightSpec> ReadCarLightsFile(const std::string& path, int maxLights, int maxFlares) {
  std::vector<CarLightSpec> lights;
  ScriptState ini("unnamed");
  ini.RunFile(path.c_str(), 0);
  const int count = ini.GetGlobalInt("Count");
  ScriptValue list = ini.GetGlobal("Lights");
  if (count > maxLights) std::fprintf(stderr, "%s: %d lights; the first %d are kept\n", path.c_str(), count, maxLights);
  // Lua lists start at 1. A zero or negative Count gives no lights.
  for (int i = 1; i <= count && i <= maxLights; ++i) {
    ScriptValue entry = list.GetIndex(i);
    if (!lua_istable(entry.State(), entry.Index())) {
      entry.RestoreTop();
      break;
    }
    CarLightSpec& light = lights.emplace_back();
    const char* position = entry.GetString("Position");
    light.position = position ? position : "";
    TakeFinite(path, Where(i, 0, "DamageSpeed"), entry.GetVector2("DamageSpeed"), light.damageSpeed);
    const char* material = entry.GetString("Material");
    light.material = material ? material : "";
    ScriptValue priority = entry.GetField("Priority");
    // The key's presence is what counts, not its value: Priority = 0 or even false sets it.
    light.priority = !lua_isnil(priority.State(), priority.Index());
    priority.RestoreTop();

    int flares = entry.GetInt("NumFlares");
    if (flares > maxFlares) {
      std::fprintf(stderr, "%s: light %d has %d flares; the first %d are kept\n", path.c_str(), i, flares, maxFlares);
      flares = maxFlares;
    }
    ScriptValue table = entry.GetField("Flares");
    // NumFlares is an upper bound: with 3 announced and 2 tables present, the loop ends after 2.
    for (int f = 0; f < flares; ++f) {
      ScriptValue flare = table.GetIndex(f + 1);
      if (!lua_istable(flare.State(), flare.Index())) {
        flare.RestoreTop();
        break;
      }
      light.flares.push_back(ReadFlare(path, flare, i, f + 1));
      flare.RestoreTop();
    }
    entry.RestoreTop();
  }
  list.RestoreTop();
  return lights;
}

}  // namespace vv
