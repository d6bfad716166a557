#pragma once

#include <cstdint>

namespace vv {

// Collision flags of a surface, and the query-mask bits that select them.
inline constexpr uint32_t kBodyCollision = 1;
inline constexpr uint32_t kCameraCollision = 2;
inline constexpr uint32_t kRayCollision = 4;
// Query-mask bit that selects triangles whose triangle flags have bit 0,
// whatever their surface.
inline constexpr uint32_t kFlaggedTriangles = 8;

// One row per surface id of the track's collision mesh. The queries read
// only the collision flags; the contact code reads the rest.
struct PhysicsSurface {
  float Friction = 0.0f;
  float BodyFriction = 0.0f;
  float Stiffness = 0.0f;
  uint32_t collisionFlags = 0;  // kBodyCollision | kCameraCollision | kRayCollision
  int32_t CollisionSound = 0;   // handle
};

}  // namespace vv
