#pragma once

namespace vv {

// How a car's tires behave on one kind of ground: the car's own tire data
// combined with the surface kind's factors. A car keeps one per surface
// kind; a track surface names its kind by index.
struct TireSurfaceRecord {
  float rollingResistance = 0.0f;
  float inducedDrag = 0.0f;
  float pneumaticTrail = 0.0f;
  float pneumaticOffset = 0.0f;
  float longitudinalStiffness[3] = {};
  float lateralStiffness[3] = {};
  float camberStiffness[2] = {};
  float longitudinalFriction[2] = {};
  float lateralFriction[2] = {};
  float frictionBoost = 0.0f;
  float slideUnderSteer = 0.0f;
  float slideControl = 0.0f;
  float underSteer = 0.0f;
  float slowDown = 0.0f;
  float antiSpin = 0.0f;
};

inline constexpr int kMaxTireSurfaces = 30;

}  // namespace vv
