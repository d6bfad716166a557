// The car's lights from "lights.ini", and their look each frame.

#include "car/CarLights.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "car/Car.h"
#include "car/CarLightsFile.h"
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

// The flare in its record's slot, placed by its dummy (fatal when the car
// has none of that name).
void PlaceFlare(Car& car, const CarFlareSpec& spec, int slot, CarLight& light) {
  // The slot must be below CarLight::kMaxFlares; LoadLights ensures it by passing that limit to
  // the file reader.
  LightFlare& f = light.flares[slot];
  SceneNode& dummy = car.FindDummy(spec.orientation.c_str());
  f.local = dummy.local;
  // Takes any scale out of the dummy's axes, so that the quad's size comes from the spec alone.
  Matrix4::Orthonormalize(f.local);
  f.local.SetTranslation(dummy.local.Translation());
  const float hw = spec.size[0] * 0.5f, hh = spec.size[1] * 0.5f;
  // The corners run round the quad in the same order as the texture coordinates in
  // CarLightGlows::Render, so corner 0 gets u0, v0. A size of 2 by 1 spans -1 to 1 and -0.5 to
  // 0.5.
  f.corners[0] = {-hw, -hh, 0};
  f.corners[1] = {hw, -hh, 0};
  f.corners[2] = {hw, hh, 0};
  f.corners[3] = {-hw, hh, 0};
  f.sharpness = spec.sharpness;
  f.alphaMax = spec.alphaMax;
  f.alphaMin = spec.alphaMin;
  // Dark until UpdateLights first switches it.
  f.alphaScale = 0.0f;
  f.u0 = spec.mapping[0], f.v0 = spec.mapping[1], f.u1 = spec.mapping[2], f.v1 = spec.mapping[3];
  light.toggles[slot] = spec.toggle;
}

}  // namespace

void Car::LoadLights(const std::string& directory) {
  // The flares live inside the lights, so pointers to them do not outlast this. Clearing before
  // the file check also leaves a car without the file with no old lights.
  lights.clear();
  const std::string path = directory + "lights.ini";
  if (!OptionalDataFile(path, "the car has no lights")) return;
  Renderer* renderer = CurrentRenderer();
  // Each light's flares join the glows, which draw the first 128 in the scene.
  for (const CarLightSpec& spec : ReadCarLightsFile(path, kMaxLights, CarLight::kMaxFlares)) {
    CarLight& light = lights.emplace_back();
    light.position = FindDummy(spec.position.c_str()).local.Translation();
    // The mesh is searched in its own coordinates, which bodyOrigin shifts the light into. Without
    // a crash mesh crashVertex stays null.
    if (bodyCrashMesh) light.crashVertex = bodyCrashMesh->FindNearestVertex(light.position + bodyOrigin);
    light.damageSpeed[0] = spec.damageSpeed[0], light.damageSpeed[1] = spec.damageSpeed[1];
    Material& glass = FindMaterial(spec.material.c_str());
    light.material = &glass;
    // Must be taken while slot 0 still holds the intact picture, since UpdateLights later swaps
    // that slot.
    light.intactTexture = glass.textures[0];
    light.damagedTexture = damagedLightsTexture;
    glass.blendMode = kBlendGlass;
    if (renderer) glass.shader = renderer->GetShader(CarLight::kGlassShader);
    glass.kind = kLightKind;
    glass.textures[1] = glowTexture;
    // The other flags of the body material are kept.
    glass.flags = (glass.flags & ~kMaterialAlphaTest) | kMaterialNoDepthWrite;
    glass.transparentPriority = spec.priority ? 1 : 2;
    for (const CarFlareSpec& flare : spec.flares) PlaceFlare(*this, flare, light.flareCount++, light);
  }
}

void Car::UpdateLights() {
  Renderer* renderer = CurrentRenderer();
  const bool on = (flags_ & kLightsOn) != 0;
  const bool braking = controls.brake > 0.5f;
  const bool reverse = drivetrain_.gearbox.GetEngagedGear() == -1;
  for (CarLight& light : lights) {
    Material* glass = light.material;
    // The switch governs the brake and reverse flares too: with the lights off, braking shows
    // nothing.
    if (light.intact && on) {
      bool lit = false;
      for (int f = 0; f < light.flareCount; ++f) {
        const int toggle = light.toggles[f];
        const bool shine = toggle == kLightAlways || (toggle == kLightBraking && braking) ||
                           (toggle == kLightReverse && reverse);
        light.flares[f].alphaScale = shine ? 1.0f : 0.0f;
        // A flare that is always on leaves lit alone, so by itself it keeps the glass at
        // glowTexture rather than glowLitTexture.
        if (toggle == kLightBraking || toggle == kLightReverse) lit = shine;
      }
      if (glass) {
        glass->textures[0] = light.intactTexture;
        glass->textures[1] = lit ? glowLitTexture : glowTexture;
        // Set again here because the other branch puts the unlit shader on the same material.
        if (renderer) glass->shader = renderer->GetShader(CarLight::kGlassShader);
      }
    } else {
      for (int f = 0; f < light.flareCount; ++f) light.flares[f].alphaScale = 0.0f;
      if (glass) {
        // A light that is merely switched off keeps its intact picture; a broken one shows the
        // damaged one even while the switch is on.
        glass->textures[0] = light.intact ? light.intactTexture : light.damagedTexture;
        glass->textures[1] = nullptr;
        if (renderer) glass->shader = renderer->GetShader(CarLight::kUnlitGlassShader);
      }
    }
  }
}

}  // namespace vv
