#pragma once

// One flare of a car's lights (head, brake and reverse lights): a quad
// placed by its own matrix below a parent node, whose glow brightens as the
// light's axis turns towards the viewer. The car's light loader fills it.

#include "core/Matrix4.h"
#include "core/Vector3.h"

namespace vv {

class SceneNode;

struct LightFlare {
  Matrix4 local;
  const SceneNode* parent = nullptr;  // its world matrix places the flare
  Vector3 corners[4];                 // in the flare's frame
  float sharpness = 1.0f;             // exponent of the facing factor
  float alphaMin = 0.0f;
  float alphaMax = 1.0f;
  float alphaScale = 1.0f;
  float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
};

}  // namespace vv
