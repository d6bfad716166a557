#pragma once

// The glows of the car lights in the scene: camera-facing quads whose
// brightness grows as a light's axis turns towards the viewer, all drawn in
// one draw after the scene.

#include "car/CarShadow.h"
#include "car/LightFlare.h"
#include "core/PtrArray.h"
#include "render/Material.h"

namespace vv {

class CameraNode;

// The flares of the cars in the scene; the cars add theirs when they enter
// it and take them out when they leave.
class LightGlowList {
 public:
  static PtrArray<LightFlare>& Flares();
};

class CarLightGlows {
 public:
  static constexpr int kMaxGlows = 128;
  static constexpr int kGlowShader = 15;

  // The glow material and draw record on the current renderer; the car
  // puts its shared glow texture in the material.
  static void Init();
  static Material& GlowMaterial();
  // The first kMaxGlows flares of LightGlowList as seen by the camera.
  static void Render(const CameraNode& camera);
  // f raised to the exponent, computed on the float's bits (cheap, and
  // close enough for a glow); 0 for f at or below 0.
  static float FacingPower(float f, float exponent);
};

}  // namespace vv
