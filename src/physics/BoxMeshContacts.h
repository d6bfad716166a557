#pragma once

// Contacts of a body's whole box against the track's collision mesh: one
// contact per triangle, at the centroid of the part of the triangle inside
// the box, made only while the body moves against the triangle's front
// face; then reduced to the few the narrow phase allows per body.

#include <cstdint>
#include <span>

#include "core/Matrix4.h"
#include "core/Vector3.h"
#include "physics/ContactRecord.h"
#include "physics/PhysicsSurface.h"

namespace vv {

class CollisionMesh;
struct RigidBody;

// At most this many triangles are decoded and this many contacts generated
// for one body before reduction.
inline constexpr int kBoxMeshTriangleLimit = 256;
inline constexpr int kBoxMeshMaxContacts = 32;
// What the reduction keeps at most.
inline constexpr int kReducedContacts = 5;

// A triangle as the contact test sees it: in world units and in the box's
// frame.
struct BoxTriangle {
  Vector3 world[3];
  Vector3 local[3];
  uint32_t edgeFlags = 0;  // bit e: edge e (a-b, b-c, c-a) gives no separating axis
  int32_t surface = 0;
};

// The box's frame: the body's axes with the origin at the box's centre.
struct BoxFrame {
  Matrix4 boxToWorld;
  Vector3 half;

  BoxFrame(const RigidBody& body, const Vector3& centreOffset, const Vector3& halfExtents);
  Vector3 ToBox(const Vector3& world) const;
};

// Writes the contacts of the body's whole box with the mesh's body-collision
// triangles straight into `out` and returns their number: at most 32 before
// reduction, which keeps at most 5 (1 when limit < 5) but leaves 3 or fewer
// alone. `out` must have room for kBoxMeshMaxContacts records.
int BoxMeshContacts(const CollisionMesh& mesh, const RigidBody& body, ContactRecord* out,
                    std::span<const PhysicsSurface> surfaces, int limit, bool precise);

// One triangle against the box: 0 or 1 contact written to `out`.
int TriangleBoxContact(const BoxTriangle& triangle, const RigidBody& body, const BoxFrame& frame, bool precise,
                       ContactRecord& out);

// The smallest overlap of the triangle's and the box's projections over the
// box axes, the triangle normal and the edge axes whose edge flag is clear;
// the triangle is in the box's frame, the box spans lo..hi.
float TriangleBoxDepth(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& lo, const Vector3& hi,
                       uint32_t edgeFlags);

// Keeps the deepest contact and the extremes along two tangents of the mean
// normal (no index twice): 1 to 5 contacts, or only the deepest when
// limit < 5. Returns the number written to `out`.
int ReduceContacts(const ContactRecord* contacts, int count, int limit, ContactRecord* out);

}  // namespace vv
