#pragma once

#include "core/Matrix4.h"
#include "physics/BoxShape.h"
#include "physics/ContactRecord.h"

namespace vv {

struct RigidBody;

// Contacts between two oriented boxes by the separating-axis test over
// the 15 candidate axes; contact points come from clipping the two best-aligned
// faces against each other, or one point between two edges. Each contact's
// position, normal (from box 2 towards box 1) and depth (positive when
// penetrating) are written; nothing else.

// One test never yields more than this many points, whatever the budget.
inline constexpr int kMaxBoxBoxPoints = 8;
// BoxBoxContacts writes at most this many (two sub-box tests of up to 8).
inline constexpr int kMaxBoxBoxContacts = 2 * kMaxBoxBoxPoints;

// Box i is `box` in the frame of `matrix` (rows = axes, row 3 = position).
// Returns the number of contacts written (at most the budget, clamped to
// 0..8); 0 when the boxes are apart.
int BoxBoxCollide(const BoxShape& box1, const Matrix4& matrix1, const BoxShape& box2, const Matrix4& matrix2,
                  ContactRecord* out, int budget);

// Picks the boxes of two bodies: with exactly one compound body, its two
// extra boxes each against the other body's whole box (a budget of 8
// becomes 4 per box), else the two whole boxes. `out` must hold
// kMaxBoxBoxContacts records. Body 1 stays box 1 throughout.
int BoxBoxContacts(const RigidBody& body1, const RigidBody& body2, ContactRecord* out, int budget);

// Whether two boxes, each in its body's frame, intersect; touching counts.
bool BoxBoxOverlap(const RigidBody& body1, const BoxShape& box1, const BoxShape& box2, const RigidBody& body2);

// Clips the quadrilateral (4 points x, y) against the rectangle
// |x| <= halfSize[0], |y| <= halfSize[1]; writes at most 8 points (x, y)
// and returns their number.
int IntersectRectQuad(const float halfSize[2], const float quad[8], float out[16]);

// Chooses m of the n points (x, y) spread evenly by angle about their
// centroid, starting with the point `first`; writes m distinct indices.
void CullContactPoints(int n, const float points[], int m, int first, int outIndices[]);

}  // namespace vv
