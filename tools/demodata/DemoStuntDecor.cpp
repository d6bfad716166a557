/*
 * Turns the named points of a stunt arena into coloured triangle meshes. DemoStuntDecor fetches
 * the track's dummies once and picks a builder by the event number. The builder looks up its
 * points, fills one or two DemoDecor meshes through Quad, Box and Ring, and moves them onto the
 * result list. Apart from the rings, a builder that lacks its points adds nothing. Heights are
 * measured from a floor at y = 0.
 */
#include "DemoStuntDecor.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "DemoStuntArena.h"

namespace vv::demo {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr Vector3 kUp{0.0f, 1.0f, 0.0f};
// The stunt kinds that show their targets with drawn pieces.
constexpr int kCurling = 1, kBullseye = 2, kHighJump = 3, kRingOfFire = 5, kSkiJump = 9, kSoccer = 14;
// A texture place in the first colour of every paint the pieces use.
constexpr std::pair<float, float> kFirstCell{0.1f, 0.1f};

// A linear search in which the first match wins. The pointer leads into the caller's vector, so it
// holds only while that vector lives unchanged; null means no dummy has the name.
const DemoStuntDummy* Find(const std::vector<DemoStuntDummy>& dummies, const std::string& name) {
  for (const DemoStuntDummy& d : dummies)
    if (d.name == name) return &d;
  return nullptr;
}

// A post from the floor up to `top`, striped a metre a colour (the paint's
// bands repeat every two metres up it).
void StripedPost(DemoMesh& mesh, float x, float z, float top, float halfWidth) {
  // Centring the box at half of `top` puts its foot at y = 0. The v coordinate is half the height,
  // so a 1.5 m post runs from v = 0 to 0.75.
  mesh.Box({x, 0.5f * top, z}, {halfWidth, 0.5f * top, halfWidth},
           [](const Vector3& p) { return std::pair{0.1f, p.y * 0.5f}; });
}

// Each ring a burning tube with tongues of flame round its outside, on a
// thin post.
void RingsOfFire(const std::vector<DemoStuntDummy>& dummies, std::vector<DemoDecor>& out) {
  // Both pieces gather every ring. With Ring's default 24 segments and 6 sides a ring adds 576
  // tube vertices and up to 256 for its tongues, so 26 rings need 21632, which the mesh's 16-bit
  // indices can address.
  DemoDecor fire{"stunt_fire", SurfacePaint::kFlame, 0xFFFF6010u, 0xFFFFC030u, {}};
  DemoDecor posts{"stunt_post", SurfacePaint::kMetal, 0xFF606060u, 0xFF404040u, {}};
  // The letters must run on without a gap: with rings a, b and d, the loop stops at c and d is not
  // drawn. Both pieces are still added when no ring is found, with empty meshes.
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const DemoStuntDummy* centre = Find(dummies, std::string("dummy_ring") + letter + "_center");
    const DemoStuntDummy* edge = Find(dummies, std::string("dummy_ring") + letter + "_edge");
    if (!centre || !edge) break;
    const Vector3 c = centre->position;
    const Vector3 axis = centre->hasUp ? centre->up.Normalized() : Vector3{1.0f, 0.0f, 0.0f};
    const float radius = (edge->position - c).Length();
    fire.mesh.Ring(c, axis, radius, 0.18f);
    // The tongues: two crossed blades pointing out from the ring, their
    // lengths varying round it.
    Vector3 e1 = axis.Cross(kUp);
    // An upright axis has no cross product with kUp, so a fixed horizontal direction stands in and
    // the tongues still get a plane to turn in.
    if (e1.Normalize() == 0.0f) e1 = {0.0f, 0.0f, 1.0f};
    const Vector3 e2 = axis.Cross(e1);
    constexpr int kTongues = 16;
    for (int k = 0; k < kTongues; ++k) {
      // The half step puts the first tongue at 11.25 degrees and the others 22.5 degrees apart.
      const float a = 2.0f * kPi * (float(k) + 0.5f) / float(kTongues);
      const Vector3 out = e1 * std::cos(a) + e2 * std::sin(a);
      const Vector3 along = axis.Cross(out);
      // The lengths cycle through three values. For ring 'a' (code 97) the first tongues are 0.75,
      // 1.0 and 0.5 m long.
      const float length = 0.5f + 0.25f * float((k * 7 + int(letter)) % 3);
      const Vector3 base = c + out * radius, tip = c + out * (radius + length);
      // v is the distance from the middle of the tongue's foot divided by its length, so it is 1
      // at the tip and 0.2 / length at the two foot corners.
      auto uv = [&](const Vector3& p) { return std::pair{0.3f, (p - base).Length() / length}; };
      // The tip is given twice, so the quad's second triangle has no area and the blade is drawn
      // as a single triangle on each side.
      fire.mesh.Quad(base - along * 0.2f, base + along * 0.2f, tip, tip, axis, uv, true);
      fire.mesh.Quad(base - axis * 0.2f, base + axis * 0.2f, tip, tip, along, uv, true);
    }
    // The post reaches the underside of the tube: a centre at 3 m with a 1.5 m radius gives a post
    // of 1.32 m. A ring that touches or dips below the floor gets none.
    const float bottom = c.y - radius - 0.18f;
    if (bottom > 0.0f) posts.mesh.Box({c.x, 0.5f * bottom, c.z}, {0.06f, 0.5f * bottom, 0.06f},
                                      [](const Vector3&) { return kFirstCell; });
  }
  out.push_back(std::move(fire));
  out.push_back(std::move(posts));
}

// The uprights just outside the bar's plane, a red and white stripe for
// each metre of height, and the bar across their tops.
void HighJump(const std::vector<DemoStuntDummy>& dummies, std::vector<DemoDecor>& out) {
  const std::vector<DemoStuntBox> uprights = DemoHighJumpUprights(dummies);
  // The bar is laid between exactly two uprights, so with another number nothing is drawn.
  if (uprights.size() != 2) return;
  DemoDecor bar{"stunt_stripes", SurfacePaint::kBands, 0xFFD02020u, 0xFFF8F8F8u, {}};
  for (const DemoStuntBox& u : uprights) StripedPost(bar.mesh, u.centre.x, u.centre.z, 2.0f * u.half.y, u.half.x);
  const Vector3 low = uprights[0].centre, high = uprights[1].centre;
  // The bar's middle lies half a metre below twice the first upright's centre height: a centre at
  // 2.25 m puts it at 4 m.
  const float top = 2.0f * low.y - 0.5f;
  // The first upright must be the one with the lower z, since the half length is high.z - low.z
  // halved and a negative one would turn the box's faces inwards.
  bar.mesh.Box({low.x, top, 0.5f * (low.z + high.z)}, {0.05f, 0.05f, 0.5f * (high.z - low.z)},
               [](const Vector3& p) { return std::pair{0.1f, p.z * 0.5f}; });
  out.push_back(std::move(bar));
}

// Lines across the landing zone every 5 m from its front (every 10 m a
// wider one), its sides, and a striped post either side at every 10 m.
void SkiJumpMarks(const std::vector<DemoStuntDummy>& dummies, std::vector<DemoDecor>& out) {
  const DemoStuntDummy* frontRight = Find(dummies, "dummy_skijump_frontright");
  const DemoStuntDummy* frontLeft = Find(dummies, "dummy_skijump_frontleft");
  const DemoStuntDummy* backRight = Find(dummies, "dummy_skijump_backright");
  if (!frontRight || !frontLeft || !backRight) return;
  DemoDecor marks{"stunt_marks", SurfacePaint::kGloss, 0xFFF8F8F8u, 0xFFE0E0E0u, {}};
  DemoDecor posts{"stunt_stripes", SurfacePaint::kBands, 0xFFD02020u, 0xFFF8F8F8u, {}};
  const float front = frontRight->position.x, back = backRight->position.x;
  const float zLow = std::min(frontRight->position.z, frontLeft->position.z);
  const float zHigh = std::max(frontRight->position.z, frontLeft->position.z);
  // Paint lying exactly in the floor's plane would flicker against it in the depth test, so it is
  // raised by 3 cm.
  constexpr float kLift = 0.03f;
  auto uv = [](const Vector3&) { return kFirstCell; };
  // The zone may run either way along x, and `way` carries the sign. The line count is cut down to
  // a whole number, so a 42 m zone has nine lines, from 0 to 40 m.
  const float way = back < front ? -1.0f : 1.0f;
  const int lines = int(std::fabs(back - front) / 5.0f);
  for (int k = 0; k <= lines; ++k) {
    const float x = front + way * 5.0f * float(k), half = k % 2 == 0 ? 0.3f : 0.15f;
    marks.mesh.Quad({x - half, kLift, zLow}, {x + half, kLift, zLow}, {x + half, kLift, zHigh}, {x - half, kLift, zHigh},
                    kUp, uv);
    // The front line gets no posts. The others stand 0.8 m outside the zone's sides.
    if (k % 2 == 0 && k > 0)
      for (float z : {zLow - 0.8f, zHigh + 0.8f}) StripedPost(posts.mesh, x, z, 1.5f, 0.1f);
  }
  // The corners run backwards when the zone goes towards lower x, but Quad turns the front to kUp
  // either way.
  for (float z : {zLow, zHigh})
    marks.mesh.Quad({front, kLift, z - 0.1f}, {back, kLift, z - 0.1f}, {back, kLift, z + 0.1f}, {front, kLift, z + 0.1f},
                    kUp, uv);
  out.push_back(std::move(marks));
  out.push_back(std::move(posts));
}

// The target painted on its sand: red and blue bands round the centre
// out to its edge point, the sand showing between them.
void FloorTarget(const std::vector<DemoStuntDummy>& dummies, std::vector<DemoDecor>& out) {
  const DemoStuntDummy* centre = Find(dummies, "dummy_curling_center");
  const DemoStuntDummy* edge = Find(dummies, "dummy_curling_edge");
  if (!centre || !edge) return;
  const Vector3 c = centre->position + Vector3{0.0f, 0.03f, 0.0f};
  // The radius is measured from the unraised centre, so the lift given to `c` does not lengthen
  // it.
  const float r = (edge->position - centre->position).Length();
  DemoDecor red{"stunt_target_red", SurfacePaint::kGloss, 0xFFD02020u, 0xFFC81C1Cu, {}};
  DemoDecor blue{"stunt_target_blue", SurfacePaint::kGloss, 0xFF2050C0u, 0xFF1C4AB8u, {}};
  // With a 5 m target the bands cover 0 to 0.75 m, 2 to 3 m and 4.1 to 5 m. The table points at
  // the local pieces, so they may be moved out only after the loop has filled them.
  const struct {
    DemoDecor* piece;
    float inner, outer;  // of the radius
  } bands[] = {{&red, 0.0f, 0.15f}, {&blue, 0.4f, 0.6f}, {&red, 0.82f, 1.0f}};
  constexpr int kSegments = 48;
  auto uv = [](const Vector3&) { return kFirstCell; };
  for (const auto& band : bands) {
    for (int k = 0; k < kSegments; ++k) {
      auto at = [&](int i, float f) {
        const float a = 2.0f * kPi * float(i) / float(kSegments);
        return c + Vector3{std::cos(a), 0.0f, std::sin(a)} * (r * f);
      };
      // In the innermost band the first and last corners both fall on the centre, which leaves one
      // triangle per segment.
      band.piece->mesh.Quad(at(k, band.inner), at(k, band.outer), at(k + 1, band.outer), at(k + 1, band.inner), kUp,
                            uv);
    }
  }
  out.push_back(std::move(red));
  out.push_back(std::move(blue));
}

// The soccer goal's net from its mouth to its back: the back, the roof
// and the two sides, a fine white mesh seen from either side.
void SoccerNet(const std::vector<DemoStuntDummy>& dummies, std::vector<DemoDecor>& out) {
  const DemoStuntDummy* topLeft = Find(dummies, "dummy_soccer_top_left");
  const DemoStuntDummy* topRight = Find(dummies, "dummy_soccer_top_right");
  const DemoStuntDummy* backLeft = Find(dummies, "dummy_soccer_left_back");
  if (!topLeft || !topRight || !backLeft) return;
  DemoDecor net{"stunt_net", SurfacePaint::kNet, 0xFFF8F8F8u, 0xFF909090u, {}};
  // The mouth, the back, the height and the width come from three dummies. The net's foot is put
  // at y = 0 and the back dummy's own height is not used.
  const float mouth = topLeft->position.x, back = backLeft->position.x, top = topLeft->position.y;
  const float left = topLeft->position.z, right = topRight->position.z;
  auto uv = [](const Vector3& p) { return std::pair{p.x + p.z, p.y}; };
  const Vector3 bl{back, 0.0f, left}, br{back, 0.0f, right}, tl{back, top, left}, tr{back, top, right};
  const Vector3 ml{mouth, top, left}, mr{mouth, top, right};
  net.mesh.Quad(bl, br, tr, tl, {1.0f, 0.0f, 0.0f}, uv, true);
  net.mesh.Quad(tl, tr, mr, ml, kUp, uv, true);
  for (const float z : {left, right})
    net.mesh.Quad({back, 0.0f, z}, {mouth, 0.0f, z}, {mouth, top, z}, {back, top, z}, {0.0f, 0.0f, 1.0f}, uv, true);
  out.push_back(std::move(net));
}

}  // namespace

// Walks a grid of segments round the ring and sides round the tube, giving each cell four vertices
// of its own. `axis` must have unit length, because it is used unscaled in the tube's normals. The
// mesh must stay within 65536 vertices, as the indices are 16 bits wide.
void DemoMesh::Ring(const Vector3& centre, const Vector3& axis, float radius, float tube, int segments, int sides) {
  Vector3 e1 = axis.Cross(kUp);
  if (e1.Normalize() == 0.0f) e1 = Vector3{1.0f, 0.0f, 0.0f};
  const Vector3 e2 = axis.Cross(e1);
  auto at = [&](int i, int j, Vector3* normal) {
    const float a = 2.0f * kPi * float(i) / float(segments), b = 2.0f * kPi * float(j) / float(sides);
    const Vector3 out = e1 * std::cos(a) + e2 * std::sin(a);
    *normal = out * std::cos(b) + axis * std::sin(b);
    return centre + out * radius + *normal * tube;
  };
  for (int i = 0; i < segments; ++i) {
    for (int j = 0; j < sides; ++j) {
      Vector3 n[4];
      const Vector3 p[4] = {at(i, j, &n[0]), at(i + 1, j, &n[1]), at(i + 1, j + 1, &n[2]), at(i, j + 1, &n[3])};
      const Vector3 facing = n[0] + n[1] + n[2] + n[3];
      const uint16_t first = uint16_t(vertices.size());
      // Corners 1 and 2 belong to the next segment, corners 2 and 3 to the next side. u runs from
      // 0 to 4 round the ring, and because vertices are not shared the last segment ends at 4 and
      // does not jump back to 0.
      for (int k = 0; k < 4; ++k)
        vertices.push_back({p[k], n[k], 4.0f * float(i + (k == 1 || k == 2)) / float(segments),
                            float(j + (k >= 2)) / float(sides)});
      // The winding is tested against the sum of the four outward normals, so the front faces out
      // of the tube for whatever direction the axis has.
      const bool flip = (p[1] - p[0]).Cross(p[2] - p[0]).Dot(facing) < 0.0f;
      const uint16_t order[6] = {0, 1, 2, 0, 2, 3}, reversed[6] = {0, 2, 1, 0, 3, 2};
      for (uint16_t k : flip ? reversed : order) indices.push_back(uint16_t(first + k));
    }
  }
}

// Starting from the first vertex keeps the origin out of the box unless the mesh reaches it. An
// empty mesh gives two default vectors.
void DemoMesh::BoxCorners(Vector3& lo, Vector3& hi) const {
  lo = hi = vertices.empty() ? Vector3{} : vertices[0].position;
  for (const Vertex& v : vertices) {
    lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z)};
    hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z)};
  }
}

std::vector<DemoDecor> DemoStuntDecor(const DemoTrack& track) {
  std::vector<DemoDecor> decor;
  const std::vector<DemoStuntDummy> dummies = DemoStuntDummies(track);
  switch (track.source.event) {
    // Both kinds are drawn from the same pair of curling dummies.
    case kCurling:
    case kBullseye: FloorTarget(dummies, decor); break;
    case kHighJump: HighJump(dummies, decor); break;
    case kRingOfFire: RingsOfFire(dummies, decor); break;
    case kSkiJump: SkiJumpMarks(dummies, decor); break;
    case kSoccer: SoccerNet(dummies, decor); break;
    default: break;
  }
  return decor;
}

}  // namespace vv::demo
