#pragma once

// A thrown driver's rag-doll segment in a stage's water (the plane y = 0):
// a segment that dips in is lifted by the share of its box under water,
// braked by the water along its motion, its spin damped, and it splashes
// where it falls through the surface fast enough. The segment's force
// callback calls it after adding gravity and skips its air drag when it
// answers true.

namespace vv {

struct RigidBody;

// The tunables of "Settings.Ragdoll.Water" (1.0 until it is mapped).
struct RagdollWaterSettings {
  float Buoyancy = 1.0f;
  float WaterDrag = 1.0f;
};

// Maps the tunables once, on the first call with a water plane.
RagdollWaterSettings& RagdollWater();

// True when some of the segment's box is under water and forces were
// applied; false without a water plane, for a segment whose origin is not
// below its reach, or when no sample point is under water.
bool ApplyRagdollWaterForces(RigidBody& segment, bool hasWaterPlane);

}  // namespace vv
