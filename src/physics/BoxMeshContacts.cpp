#include "physics/BoxMeshContacts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "physics/BodyShape.h"
#include "physics/CollisionMesh.h"
#include "physics/CollisionMeshTree.h"
#include "physics/JointMath.h"
#include "physics/ObbWorldBounds.h"
#include "physics/RigidBody.h"

namespace vv {

using mesh_tree::GridBoxFilter;

namespace {

// A triangle clipped by six planes has at most nine corners.
constexpr int kMaxPolygon = 12;

[[gnu::always_inline]] inline uint32_t Outcode(const Vector3& p, const Vector3& h) {
  uint32_t code = 0;
  if (p.x > h.x) code |= 1;
  if (p.y > h.y) code |= 2;
  if (p.z > h.z) code |= 4;
  if (p.x < -h.x) code |= 8;
  if (p.y < -h.y) code |= 16;
  if (p.z < -h.z) code |= 32;
  return code;
}

// Sutherland-Hodgman against the six faces in the order +x, +y, +z, -x,
// -y, -z; a pass runs only when some corner is outside its plane.
int ClipToBox(Vector3 (&polygon)[kMaxPolygon], int count, const Vector3& h) {
  uint32_t codes[kMaxPolygon];
  for (int i = 0; i < count; ++i) codes[i] = Outcode(polygon[i], h);
  for (int plane = 0; plane < 6 && count > 0; ++plane) {
    const uint32_t bit = 1u << plane;
    uint32_t any = 0;
    for (int i = 0; i < count; ++i) any |= codes[i];
    if (!(any & bit)) continue;
    const int axis = plane % 3;
    const float bound = plane < 3 ? h[axis] : -h[axis];
    Vector3 next[kMaxPolygon];
    uint32_t nextCodes[kMaxPolygon];
    int n = 0;
    for (int i = 0; i < count; ++i) {
      const int j = i + 1 == count ? 0 : i + 1;
      const bool inI = !(codes[i] & bit), inJ = !(codes[j] & bit);
      if (inI && inJ) {
        next[n] = polygon[j];
        nextCodes[n++] = codes[j];
      } else if (inI != inJ) {
        const Vector3& a = polygon[i];
        const Vector3& b = polygon[j];
        const float t = (bound - a[axis]) / (b[axis] - a[axis]);
        Vector3 p = a + (b - a) * t;
        p[axis] = bound;
        next[n] = p;
        nextCodes[n++] = Outcode(p, h);
        if (inJ) {
          next[n] = polygon[j];
          nextCodes[n++] = codes[j];
        }
      }
    }
    count = n;
    for (int i = 0; i < count; ++i) {
      polygon[i] = next[i];
      codes[i] = nextCodes[i];
    }
  }
  return count;
}

// min(box max − triangle min, triangle max − box min) / |axis| for the box
// lo..hi and the triangle's corners projected on `axis`.
float MaxAbs(const Vector3& v) { return std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z))); }

float AxisOverlap(const Vector3& axis, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& lo,
                  const Vector3& hi) {
  Vector3 boxMin, boxMax;
  for (int k = 0; k < 3; ++k) {
    boxMin[k] = axis[k] >= 0.0f ? lo[k] : hi[k];
    boxMax[k] = axis[k] >= 0.0f ? hi[k] : lo[k];
  }
  const float pa = axis.Dot(a), pb = axis.Dot(b), pc = axis.Dot(c);
  const float triMin = std::fmin(pa, std::fmin(pb, pc)), triMax = std::fmax(pa, std::fmax(pb, pc));
  const float overlap = std::fmin(axis.Dot(boxMax) - triMin, triMax - axis.Dot(boxMin));
  return overlap / axis.Length();
}

// Whether an axis across one of the box's axes and one of the triangle's
// edges parts the triangle from the box (half sizes h, in its frame) by
// more than `slack`. Such a triangle's plane may cross the box and its
// corners lie outside no single face, yet it misses the box: its clip
// would come out empty.
bool EdgeAxesSeparate(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& h, float slack) {
  const Vector3* v[3] = {&a, &b, &c};
  for (int j = 0; j < 3; ++j) {
    const Vector3& p = *v[j];
    const Vector3& o = *v[(j + 2) % 3];
    const Vector3 e = *v[(j + 1) % 3] - p;
    for (int i = 0; i < 3; ++i) {
      // Box axis i across e has e[k] at l and -e[l] at k; the edge's two
      // corners project to one point on it.
      const int k = (i + 1) % 3, l = (i + 2) % 3;
      const float onEdge = e[k] * p[l] - e[l] * p[k], across = e[k] * o[l] - e[l] * o[k];
      const float reach = h[k] * std::fabs(e[l]) + h[l] * std::fabs(e[k]) +
                          slack * (std::fabs(e[k]) + std::fabs(e[l]));
      if (std::fmin(onEdge, across) > reach || std::fmax(onEdge, across) < -reach) return true;
    }
  }
  return false;
}

}  // namespace

BoxFrame::BoxFrame(const RigidBody& body, const Vector3& centreOffset, const Vector3& halfExtents)
    : boxToWorld(body.transform), half(halfExtents) {
  boxToWorld.SetTranslation(body.transform.TransformPoint(centreOffset));
}

Vector3 BoxFrame::ToBox(const Vector3& world) const {
  const Vector3 d = world - boxToWorld.Translation();
  return {d.Dot(boxToWorld.Row(0)), d.Dot(boxToWorld.Row(1)), d.Dot(boxToWorld.Row(2))};
}

float TriangleBoxDepth(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& lo, const Vector3& hi,
                       uint32_t edgeFlags) {
  float depth = AxisOverlap({1.0f, 0.0f, 0.0f}, a, b, c, lo, hi);
  depth = std::fmin(depth, AxisOverlap({0.0f, 1.0f, 0.0f}, a, b, c, lo, hi));
  depth = std::fmin(depth, AxisOverlap({0.0f, 0.0f, 1.0f}, a, b, c, lo, hi));
  depth = std::fmin(depth, AxisOverlap((b - a).Cross(c - a), a, b, c, lo, hi));
  const Vector3 edges[3] = {b - a, c - b, a - c};
  for (int k = 0; k < 3; ++k) {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    for (int e = 0; e < 3; ++e) {
      if (edgeFlags & (1u << e)) continue;
      // The edge's perpendicular in the plane of coordinates i and j.
      Vector3 axis;
      axis[i] = -edges[e][j];
      axis[j] = edges[e][i];
      if (axis.LengthSquared() > 2e-5f) depth = std::fmin(depth, AxisOverlap(axis, a, b, c, lo, hi));
    }
  }
  return depth;
}

int TriangleBoxContact(const BoxTriangle& triangle, const RigidBody& body, const BoxFrame& frame, bool precise,
                       ContactRecord& out) {
  const Vector3& a = triangle.local[0];
  const Vector3& b = triangle.local[1];
  const Vector3& c = triangle.local[2];
  const Vector3& h = frame.half;

  // The triangle's plane must pass through the box.
  const Vector3 n = (b - a).Cross(c - a);
  const float d = n.Dot(a);
  const float r = std::fabs(n.x) * h.x + std::fabs(n.y) * h.y + std::fabs(n.z) * h.z;
  if (!(-r <= d && d <= r)) return 0;
  if (Outcode(a, h) & Outcode(b, h) & Outcode(c, h)) return 0;
  // Most triangles left here miss the box all the same; the clip, the
  // test's dearest part, is made only for those no axis parts from it by
  // more than the clip's rounding could bridge (the slack is a tenth of a
  // millimetre a metre of the corners' reach), so the answer stays the
  // clip's own.
  if (EdgeAxesSeparate(a, b, c, h, 1e-4f * (MaxAbs(a) + MaxAbs(b) + MaxAbs(c) + MaxAbs(h)))) return 0;

  Vector3 polygon[kMaxPolygon] = {a, b, c};
  const int count = ClipToBox(polygon, 3, h);
  if (count == 0) return 0;
  Vector3 centroid;
  for (int i = 0; i < count; ++i) centroid += polygon[i];
  centroid = centroid * (1.0f / float(count));

  const Vector3 position = frame.boxToWorld.TransformPoint(centroid);
  const Vector3 velocity = body.linearVelocity + body.angularVelocity.Cross(position - body.Position());
  const Vector3 face = (triangle.world[1] - triangle.world[0]).Cross(triangle.world[2] - triangle.world[0]);
  if (!(velocity.Dot(face) < 0.0f)) return 0;

  out.position = position;
  out.normal = face * (1.0f / face.Length());
  out.velocity1 = velocity;
  out.velocity2 = centroid;
  out.depth = precise ? TriangleBoxDepth(a, b, c, -h, h, triangle.edgeFlags)
                      : std::fmin(h.x - std::fabs(centroid.x),
                                  std::fmin(h.y - std::fabs(centroid.y), h.z - std::fabs(centroid.z)));
  out.surface = triangle.surface;
  return 1;
}

int ReduceContacts(const ContactRecord* contacts, int count, int limit, ContactRecord* out) {
  if (count <= 0) return 0;
  int deepest = 0;
  float deepestDepth = -1.0f;
  Vector3 sum;
  for (int i = 0; i < count; ++i) {
    if (contacts[i].depth > deepestDepth) {
      deepestDepth = contacts[i].depth;
      deepest = i;
    }
    sum += contacts[i].normal;
  }
  if (limit < kReducedContacts) {
    out[0] = contacts[deepest];
    return 1;
  }

  const Vector3 mean = sum.LengthSquared() < 1e-5f ? contacts[deepest].normal : sum * (1.0f / sum.Length());
  Vector3 t1, t2;
  PlaneSpace(mean, t1, t2);
  int extremes[4] = {0, 0, 0, 0};  // t1 min, t1 max, t2 min, t2 max
  float values[4] = {contacts[0].position.Dot(t1), contacts[0].position.Dot(t1), contacts[0].position.Dot(t2),
                     contacts[0].position.Dot(t2)};
  for (int i = 1; i < count; ++i) {
    const float p1 = contacts[i].position.Dot(t1), p2 = contacts[i].position.Dot(t2);
    if (p1 < values[0]) values[0] = p1, extremes[0] = i;
    if (p1 > values[1]) values[1] = p1, extremes[1] = i;
    if (p2 < values[2]) values[2] = p2, extremes[2] = i;
    if (p2 > values[3]) values[3] = p2, extremes[3] = i;
  }

  const int order[kReducedContacts] = {deepest, extremes[0], extremes[1], extremes[2], extremes[3]};
  int kept = 0;
  for (int k = 0; k < kReducedContacts; ++k) {
    bool repeated = false;
    for (int j = 0; j < k; ++j) repeated |= order[j] == order[k];
    if (!repeated) out[kept++] = contacts[order[k]];
  }
  return kept;
}

int BoxMeshContacts(const CollisionMesh& mesh, const RigidBody& body, ContactRecord* out,
                    std::span<const PhysicsSurface> surfaces, int limit, bool precise) {
  if (!mesh.IsLoaded() || !body.shape) return 0;
  const BoxShape& box = body.shape->box;
  Vector3 centre, half;
  ObbWorldBounds(box, body.transform, centre, half);

  // A triangle farther from the box's world bounds than any rounding of the
  // box-frame test below could bridge gives no contact: it is passed over
  // before it is converted. The margin is centimetres where the rounding is
  // a fraction of a millimetre even a kilometre out.
  const float margin = 0.05f + 1e-4f * (MaxAbs(centre) + MaxAbs(half));
  const Vector3 widen{margin, margin, margin};
  const Vector3 nearLo = centre - half - widen, nearHi = centre + half + widen;
  const BoxFrame frame(body, box.centre, box.halfExtents);
  int total = 0;
  const auto contact = [&](const CollisionTriangle& world) {
    BoxTriangle triangle;
    for (int k = 0; k < 3; ++k) {
      triangle.world[k] = world.vertices[k];
      triangle.local[k] = frame.ToBox(world.vertices[k]);
    }
    triangle.edgeFlags = uint32_t(world.edgeFlags);
    triangle.surface = world.surfaceId;
    total += TriangleBoxContact(triangle, body, frame, precise, out[total]);
    return total < kBoxMeshMaxContacts;
  };
  int64_t qmin[3], qmax[3];
  if (!mesh.QuantiseBox(centre - half, centre + half, 0, qmin, qmax)) return 0;
  const auto leafWanted = [&, regions = BoxRegionFilter(mesh, box, body.transform, centre)](const GridRegion& region) {
    return regions.Overlaps(region);
  };
  if (body.meshCache && body.meshCache->Near(mesh, surfaces, kBodyCollision, nearLo, nearHi, kBoxMeshTriangleLimit)) {
    mesh_tree::ForEachNearTriangle(*body.meshCache, nearLo, nearHi, qmin, qmax, leafWanted,
                                   [&](const CollisionMeshCache::NearTriangle& t) { return contact(t.triangle); });
  } else {
    const GridBoxFilter near(mesh, nearLo, nearHi);
    mesh_tree::ForEachListedTriangle(
        mesh, qmin, qmax, kBodyCollision, leafWanted, kBoxMeshTriangleLimit,
        [&](const MeshTriangle& decoded) {
          // Only the surface's body-collision flag selects; the
          // flagged-triangle path of the other queries is not taken here.
          if (!TriangleSelected(decoded, surfaces, kBodyCollision) || !near.Passes(decoded)) return true;
          CollisionTriangle world;
          mesh.ToWorld(decoded, world);
          return contact(world);
        },
        near, body.meshCache);
  }
  if (total <= 3) return total;

  ContactRecord kept[kReducedContacts];
  const int keptCount = ReduceContacts(out, total, limit, kept);
  if (keptCount >= total) return total;
  for (int i = 0; i < keptCount; ++i) out[i] = kept[i];
  return keptCount;
}

}  // namespace vv
