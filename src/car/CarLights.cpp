// The car's lights from "lights.ini", and their look each frame.

#include "car/CarLights.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "car/Car.h"
#include "car/CrashMesh.h"
#include "core/DataNotice.h"
#include "core/File.h"
#include "render/Material.h"
#include "render/Renderer.h"
#include "render/SceneNode.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

namespace {

constexpr uint32_t kBlendGlass = 7;

void ReadFlare(Car& car, const ScriptValue& table, int toggleSlot, CarLight& light) {
  LightFlare& f = light.flares[toggleSlot];
  const char* orientation = table.GetString("Orientation");
  SceneNode& dummy = car.FindDummy(orientation ? orientation : "");
  f.local = dummy.local;
  Matrix4::Orthonormalize(f.local);
  f.local.SetTranslation(dummy.local.Translation());
  float mapping[4] = {0, 0, 1, 1};
  ScriptValue m = table.GetField("Mapping");
  if (lua_istable(m.State(), m.Index())) {
    const auto v = m.ToVector4();
    for (int k = 0; k < 4; ++k) mapping[k] = v[k];
  }
  m.RestoreTop();
  float size[2] = {1, 1};
  ScriptValue s = table.GetField("Size");
  if (lua_istable(s.State(), s.Index())) {
    const auto v = s.ToVector2();
    size[0] = v[0], size[1] = v[1];
  }
  s.RestoreTop();
  auto number = [&table](const char* key, float fallback) {
    ScriptValue v = table.GetField(key);
    const float out = lua_isnumber(v.State(), v.Index()) ? float(lua_tonumber(v.State(), v.Index())) : fallback;
    v.RestoreTop();
    return out;
  };
  const float hw = size[0] * 0.5f, hh = size[1] * 0.5f;
  f.corners[0] = {-hw, -hh, 0};
  f.corners[1] = {hw, -hh, 0};
  f.corners[2] = {hw, hh, 0};
  f.corners[3] = {-hw, hh, 0};
  f.sharpness = number("Sharpness", 1.0f);
  f.alphaMax = number("MaxAlpha", 1.0f);
  f.alphaMin = number("MinAlpha", 0.0f);
  f.alphaScale = 0.0f;
  f.u0 = mapping[0], f.v0 = mapping[1], f.u1 = mapping[2], f.v1 = mapping[3];
  light.toggles[toggleSlot] = table.GetInt("Toggle");
}

}  // namespace

void Car::LoadLights(const std::string& directory) {
  lights.clear();
  const std::string path = directory + "lights.ini";
  if (!OptionalDataFile(path, "the car has no lights")) return;
  ScriptState ini("unnamed");
  ini.RunFile(path.c_str(), 0);
  const int count = ini.GetGlobalInt("Count");
  ScriptValue list = ini.GetGlobal("Lights");
  Renderer* renderer = CurrentRenderer();
  // Each light's flares join the glows, which draw the first 128 in the scene.
  if (count > kMaxLights)
    std::fprintf(stderr, "%s: %d lights; the first %d are kept\n", path.c_str(), count, kMaxLights);
  for (int i = 1; i <= count && i <= kMaxLights; ++i) {
    ScriptValue entry = list.GetIndex(i);
    if (!lua_istable(entry.State(), entry.Index())) {
      entry.RestoreTop();
      break;
    }
    CarLight& light = lights.emplace_back();
    const char* position = entry.GetString("Position");
    light.position = FindDummy(position ? position : "").local.Translation();
    if (bodyCrashMesh) light.crashVertex = bodyCrashMesh->FindNearestVertex(light.position + bodyOrigin);
    const auto speed = entry.GetVector2("DamageSpeed");
    light.damageSpeed[0] = speed[0], light.damageSpeed[1] = speed[1];
    const char* materialName = entry.GetString("Material");
    Material& glass = FindMaterial(materialName ? materialName : "");
    light.material = &glass;
    light.intactTexture = glass.textures[0];
    light.damagedTexture = damagedLightsTexture;
    glass.blendMode = kBlendGlass;
    if (renderer) glass.shader = renderer->GetShader(CarLight::kGlassShader);
    glass.kind = kLightKind;
    glass.textures[1] = glowTexture;
    glass.flags = (glass.flags & ~kMaterialAlphaTest) | kMaterialNoDepthWrite;
    ScriptValue priority = entry.GetField("Priority");
    glass.transparentPriority = lua_isnil(priority.State(), priority.Index()) ? 2 : 1;
    priority.RestoreTop();

    // The record holds four flares; more are dropped with a warning.
    int flares = entry.GetInt("NumFlares");
    if (flares > CarLight::kMaxFlares) {
      std::fprintf(stderr, "%s: light %d has %d flares; the first %d are kept\n", path.c_str(), i, flares,
                   CarLight::kMaxFlares);
      flares = CarLight::kMaxFlares;
    }
    ScriptValue table = entry.GetField("Flares");
    for (int f = 0; f < flares; ++f) {
      ScriptValue flare = table.GetIndex(f + 1);
      if (!lua_istable(flare.State(), flare.Index())) {
        flare.RestoreTop();
        break;
      }
      ReadFlare(*this, flare, f, light);
      light.flareCount = f + 1;
      flare.RestoreTop();
    }
    entry.RestoreTop();
  }
  list.RestoreTop();
}

void Car::UpdateLights() {
  Renderer* renderer = CurrentRenderer();
  const bool on = (flags_ & kLightsOn) != 0;
  const bool braking = controls.brake > 0.5f;
  const bool reverse = drivetrain_.gearbox.GetEngagedGear() == -1;
  for (CarLight& light : lights) {
    Material* glass = light.material;
    if (light.intact && on) {
      bool lit = false;
      for (int f = 0; f < light.flareCount; ++f) {
        const int toggle = light.toggles[f];
        const bool shine = toggle == kLightAlways || (toggle == kLightBraking && braking) ||
                           (toggle == kLightReverse && reverse);
        light.flares[f].alphaScale = shine ? 1.0f : 0.0f;
        if (toggle == kLightBraking || toggle == kLightReverse) lit = shine;
      }
      if (glass) {
        glass->textures[0] = light.intactTexture;
        glass->textures[1] = lit ? glowLitTexture : glowTexture;
        if (renderer) glass->shader = renderer->GetShader(CarLight::kGlassShader);
      }
    } else {
      for (int f = 0; f < light.flareCount; ++f) light.flares[f].alphaScale = 0.0f;
      if (glass) {
        glass->textures[0] = light.intact ? light.intactTexture : light.damagedTexture;
        glass->textures[1] = nullptr;
        if (renderer) glass->shader = renderer->GetShader(CarLight::kUnlitGlassShader);
      }
    }
  }
}

}  // namespace vv
