/*
 * Turns a Lua description of a track into a mesh, maps and the data files made from them.
 * ParseDemoTrackSource reads and range-checks the description, BuildDemoTrack builds a loop or an
 * arena from it, and WriteDemoTrackFiles encodes the result and reads many of the files back
 * before listing them. DemoTrack is the state they share: the builders fill its centre line,
 * collision mesh, pieces and reset map, and the map coordinates and effect zones are worked out
 * from those afterwards, so the order matters. Each stage returns false with a reason in `error`.
 */
#include "DemoTrack.h"
#include "DemoShadowMap.h"
#include "DemoVisibility.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <tuple>

#include "DemoTrackAi.h"
#include "DemoPlants.h"
#include "DemoTrackGeometry.h"
#include "DemoStuntArena.h"
#include "DemoTrackSplines.h"
#include "physics/CollisionMesh.h"
#include "render/Image.h"
#include "script/ScriptState.h"
#include "world/EffectMap.h"
#include "world/EnvironmentMaps.h"
#include "world/ResetMap.h"

namespace vv::demo {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr Vector3 kUp{0.0f, 1.0f, 0.0f};
// The reset map's cells are set more than this far outside the road or the
// arena wall.
constexpr float kResetMargin = 3.0f;
// Two road heights of a reset map cell this close are one road's.
constexpr float kSameRoad = 2.0f;
// The reset map's bits: put the car back; on the road or its roadside.
constexpr int kResetBit = 1;
constexpr int kRoadsideBit = 2;
// The start grid behind the start line: each car on a row of its own, the
// rows stepping across the road lane by lane, so that the car straight
// behind another stands a whole round of lanes back and has room to pull
// out when the one ahead does not move off.
constexpr int kGridSlots = 8;
constexpr float kGridRowSpacing = 5.0f;
constexpr float kGridLanes[] = {-3.0f, 0.0f, 3.0f};
constexpr int kSplitCount = 4;
// Two parts of a loop cross when they are this far apart along the lap and
// one passes this much above the other within the lower one's grass: the
// upper is a bridge, its deck this deep, on a pillar this wide on either
// side of the road below, this far out from its walls.
constexpr float kCrossingApart = 100.0f;
constexpr float kBridgeClearance = 4.0f;
constexpr float kDeckDepth = 0.8f;
constexpr float kPillarHalfWidth = 1.0f;
constexpr float kPillarOutside = 3.0f;

// ---- description ----

class SourceReader {
 public:
  explicit SourceReader(lua_State* L) : L_(L) {}
  // Once `error` is set, further reads return at once and leave `out` alone. The parser can
  // therefore list its reads without testing each, and the first reason is the one reported. A
  // value out of range has already been written to `out` when the read fails.
  bool Number(const char* name, float& out, float low, float high) {
    if (!error.empty()) return false;
    lua_getglobal(L_, name);
    const bool ok = lua_isnumber(L_, -1);
    if (ok) out = float(lua_tonumber(L_, -1));
    lua_pop(L_, 1);
    if (!ok) return Fail(std::string("'") + name + "' must be a number");
    // Written as a negated "inside" test so that a NaN, which fails both comparisons, is refused
    // too.
    if (!(out >= low && out <= high)) return Fail(std::string("'") + name + "' is out of range");
    return true;
  }
  bool Field(const char* table, const char* name, float& out, float low, float high) {
    if (!error.empty()) return false;
    lua_getglobal(L_, table);
    bool ok = lua_istable(L_, -1);
    // Indexing a value that is not a table would raise a Lua error, so the field is fetched only
    // after this test. The inner pop removes the field and the outer one the table, which leaves
    // the stack level on both paths.
    if (ok) {
      lua_getfield(L_, -1, name);
      ok = lua_isnumber(L_, -1);
      if (ok) out = float(lua_tonumber(L_, -1));
      lua_pop(L_, 1);
    }
    lua_pop(L_, 1);
    if (!ok) return Fail(std::string("'") + table + "." + name + "' must be a number");
    if (!(out >= low && out <= high)) return Fail(std::string("'") + table + "." + name + "' is out of range");
    return true;
  }
  // Keeps the first reason only, and returns false so that a reader can return its result
  // directly.
  bool Fail(const std::string& why) {
    if (error.empty()) error = why;
    return false;
  }
  std::string error;

 private:
  lua_State* L_;
};

// ---- geometry ----

// Collects triangles with shared vertices.
class MeshBuilder {
 public:
  // One builder serves a whole track, because vertices are shared only through its own index. It
  // writes straight into `source`, which must outlive it.
  explicit MeshBuilder(CollisionSource& source) : source_(source) {}

  // Points are shared when their three floats are equal, with no tolerance. Neighbouring bands
  // therefore have to compute a common corner in the same way, or they get two vertices and a
  // seam.
  uint32_t Vertex(const Vector3& p) {
    auto key = std::make_tuple(p.x, p.y, p.z);
    // The index offered is the one the vertex would get if appended. If the point is already
    // known, the map keeps the old index and nothing is appended.
    auto [it, added] = index_.emplace(key, uint32_t(source_.vertices.size()));
    if (added) {
      CollisionSourceVertex v;
      v.position = p;
      source_.vertices.push_back(v);
    }
    return it->second;
  }
  // A triangle whose front faces `facing`.
  void Triangle(const Vector3& a, const Vector3& b, const Vector3& c, uint8_t surface, const Vector3& facing) {
    const Vector3 normal = (b - a).Cross(c - a);
    // The cross product's length is twice the area, so this drops triangles below about half a
    // millionth of a square metre. A kerb or verge of zero width vanishes here, before any vertex
    // is added for it.
    if (normal.LengthSquared() <= 1e-12f) return;  // degenerate
    CollisionSourceTriangle t;
    // When the given order faces away from `facing`, the second and third corners change places,
    // so callers need not care about winding.
    const bool flip = normal.Dot(facing) < 0.0f;
    t.vertices[0] = Vertex(a);
    t.vertices[1] = Vertex(flip ? c : b);
    t.vertices[2] = Vertex(flip ? b : c);
    t.surfaceId = surface;
    source_.triangles.push_back(t);
  }
  // The quad a-b-c-d (in order round its edge) as two triangles.
  void Quad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, uint8_t surface,
            const Vector3& facing) {
    // Each half is turned towards `facing` on its own, which also holds for a quad whose corners
    // do not lie in one plane.
    Triangle(a, b, c, surface, facing);
    Triangle(a, c, d, surface, facing);
  }

 private:
  CollisionSource& source_;
  std::map<std::tuple<float, float, float>, uint32_t> index_;
};

// Closes the piece whose triangles were built from `firstTriangle` on.
void EndPiece(DemoTrack& track, size_t firstTriangle) {
  // A piece is a run of neighbouring triangles with its bounding box, so it must be closed before
  // the next piece's triangles are added. If nothing was added since `firstTriangle`, no piece is
  // made.
  const CollisionSource& mesh = track.collision;
  if (firstTriangle >= mesh.triangles.size()) return;
  DemoPiece piece;
  piece.firstTriangle = firstTriangle;
  piece.triangleCount = mesh.triangles.size() - firstTriangle;
  piece.boxMin = piece.boxMax = mesh.vertices[mesh.triangles[firstTriangle].vertices[0]].position;
  for (size_t t = firstTriangle; t < mesh.triangles.size(); ++t) {
    for (uint32_t v : mesh.triangles[t].vertices) {
      const Vector3& p = mesh.vertices[v].position;
      piece.boxMin = {std::min(piece.boxMin.x, p.x), std::min(piece.boxMin.y, p.y), std::min(piece.boxMin.z, p.z)};
      piece.boxMax = {std::max(piece.boxMax.x, p.x), std::max(piece.boxMax.y, p.y), std::max(piece.boxMax.z, p.z)};
    }
  }
  track.pieces.push_back(piece);
}

// The curve passes through p1 at u = 0 and p2 at u = 1. Its slope at p1 is half of p2 - p0, the
// same slope the previous span ends with, so the joined spans have no kink.
Vector3 CatmullRom(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, float u) {
  const float u2 = u * u, u3 = u2 * u;
  return p1 + (p0 * -0.5f + p2 * 0.5f) * u + (p0 - p1 * 2.5f + p2 * 2.0f - p3 * 0.5f) * u2 +
         (p0 * -0.5f + p1 * 1.5f - p2 * 1.5f + p3 * 0.5f) * u3;
}

// Heights are ignored. The foot of the perpendicular is clamped to the segment, `along` receives
// its place from 0 to 1, and a segment without length is treated as the point `a`.
float HorizontalDistanceToSegment(float px, float pz, const Vector3& a, const Vector3& b, float* along = nullptr) {
  const float dx = b.x - a.x, dz = b.z - a.z;
  const float len2 = dx * dx + dz * dz;
  float t = len2 > 0.0f ? ((px - a.x) * dx + (pz - a.z) * dz) / len2 : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  if (along) *along = t;
  const float ex = a.x + t * dx - px, ez = a.z + t * dz - pz;
  return std::sqrt(ex * ex + ez * ez);
}

// `right` must be horizontal and of unit length, as the forward axis is made by turning it a
// quarter: a right of +x gives a forward of +z.
StartPoint MakeStartPoint(const Vector3& position, const Vector3& right) {
  StartPoint point;
  point.position = position;
  point.orientation = Matrix4::Identity();
  point.orientation.SetRow(0, right);
  point.orientation.SetRow(1, kUp);
  point.orientation.SetRow(2, {-right.z, 0.0f, right.x});  // forward
  return point;
}

// Reset cells over the corners, each set to value(x, z) at its centre.
template <typename Value>
void FillResetCells(DemoTrack& track, float x0, float z0, float x1, float z1, Value&& value) {
  track.resetTopLeft[0] = x0;
  track.resetTopLeft[1] = z0;
  track.resetBottomRight[0] = x1;
  track.resetBottomRight[1] = z1;
  track.resetCells.assign(ResetMap::kCellBytes, 0);
  // The corners need not be in rising order: with z1 below z0 the cell height is negative and the
  // rows step down in z.
  const float cw = (x1 - x0) / 256.0f, ch = (z1 - z0) / 256.0f;
  for (int row = 0; row < 256; ++row) {
    for (int column = 0; column < 256; ++column) {
      const int v = value(x0 + (float(column) + 0.5f) * cw, z0 + (float(row) + 0.5f) * ch) & 15;
      const int c = row * 256 + column;
      // Two cells share a byte, the even one in the low half: cell 5 is the high half of byte 2.
      // Or-ing works only because the map was zeroed above.
      track.resetCells[size_t(c >> 1)] |= uint8_t((c & 1) ? v << 4 : v);
    }
  }
}

// The stages build on one another: centre points, then headings and distances, crossings, the
// mesh, the start grid and splits, and last the reset map and borders. The parser guarantees at
// least four control points. On failure the track is left partly filled.
bool BuildLoop(DemoTrack& track, std::string& error) {
  const DemoTrackSource& s = track.source;
  const std::vector<Vector3>& cp = s.centreLine;
  const size_t n = cp.size();
  // The closed curve through the control points, finely, then cut into
  // segments of equal length.
  constexpr int kDense = 32;
  std::vector<Vector3> dense;
  for (size_t i = 0; i < n; ++i) {
    for (int j = 0; j < kDense; ++j)
      dense.push_back(CatmullRom(cp[(i + n - 1) % n], cp[i], cp[(i + 1) % n], cp[(i + 2) % n], float(j) / kDense));
  }
  // One entry longer than the points, so the last holds the length of the whole closed curve,
  // including the step back to the start.
  std::vector<float> denseDistance(dense.size() + 1, 0.0f);
  for (size_t i = 0; i < dense.size(); ++i)
    denseDistance[i + 1] = denseDistance[i] + (dense[(i + 1) % dense.size()] - dense[i]).Length();
  const float denseLength = denseDistance.back();
  // Rounding to a whole number makes the segments close the loop evenly, at a length slightly off
  // the one asked for: 1003 m at 5 m gives 201 segments of 4.99 m.
  const int count = int(std::lround(denseLength / s.segmentLength));
  if (count < 8) {
    error = "the centre line is too short for its segment length";
    return false;
  }
  // Carried over from one k to the next, because `at` only grows. The curve is thus walked once
  // and not searched afresh for every point.
  size_t d = 0;
  for (int k = 0; k < count; ++k) {
    const float at = denseLength * float(k) / float(count);
    while (denseDistance[d + 1] < at) ++d;
    const float span = denseDistance[d + 1] - denseDistance[d];
    const float u = span > 0.0f ? (at - denseDistance[d]) / span : 0.0f;
    track.centre.push_back(dense[d] + (dense[(d + 1) % dense.size()] - dense[d]) * u);
  }
  // Measured again along the straight segments, a little shorter than the fine curve, so that
  // `distance` and `length` agree with the centre points CentreAt interpolates between.
  track.length = 0.0f;
  for (int k = 0; k < count; ++k) {
    // The heading at a point runs from the one before to the one after, with its height dropped,
    // so `right` stays level on slopes. If those two coincide in plan there is no heading and the
    // build fails.
    const Vector3 ahead = track.centre[size_t((k + 1) % count)] - track.centre[size_t((k + count - 1) % count)];
    Vector3 forward{ahead.x, 0.0f, ahead.z};
    if (forward.Normalize() == 0.0f) {
      error = "the centre line turns back on itself";
      return false;
    }
    // A heading of +z gives a right of +x.
    track.right.push_back({forward.z, 0.0f, -forward.x});
    track.distance.push_back(track.length);
    track.length += (track.centre[size_t((k + 1) % count)] - track.centre[size_t(k)]).Length();
  }

  // The crossings: each segment's nearest lower part far along the lap
  // within the grass's reach, and how far across from it.
  const float grassReach = s.roadWidth * 0.5f + s.kerbWidth + s.vergeWidth + s.wallThickness + s.grassWidth;
  track.crossing.assign(size_t(count), DemoTrack::kNoCrossing);
  // Infinity stands for no road below. Each entry is filled together with the kBridge mark, so
  // only bridge segments have a finite distance and a usable height.
  std::vector<float> below(size_t(count), INFINITY), belowHeight(size_t(count), 0.0f);
  for (int k = 0; k < count; ++k) {
    for (int j = 0; j < count; ++j) {
      const float along = std::fabs(track.distance[size_t(k)] - track.distance[size_t(j)]);
      // The shorter way round the lap counts: on a 1000 m lap, places at 20 m and 990 m are 30 m
      // apart and do not cross.
      if (std::min(along, track.length - along) < kCrossingApart) continue;
      const Vector3& a = track.centre[size_t(k)];
      const Vector3& b = track.centre[size_t(j)];
      if (a.y - b.y < kBridgeClearance) continue;
      const float across = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
      if (across > grassReach || across >= below[size_t(k)]) continue;
      below[size_t(k)] = across;
      belowHeight[size_t(k)] = b.y;
      track.crossing[size_t(k)] = DemoTrack::kBridge;
      // A segment that passes over one road and under another stays a bridge whichever pair comes
      // first: this line fills only empty marks, while kBridge overwrites kUnderBridge.
      if (track.crossing[size_t(j)] == DemoTrack::kNoCrossing) track.crossing[size_t(j)] = DemoTrack::kUnderBridge;
    }
  }

  // The cross-section from the left to the right: lateral offset and height
  // of each edge, and the ground of the band that follows it.
  const float road = s.roadWidth * 0.5f, kerb = road + s.kerbWidth, wall = kerb + s.vergeWidth,
              back = wall + s.wallThickness, grass = back + s.grassWidth, h = s.wallHeight;
  // Two neighbouring edges at the same offset but different heights make a wall's upright face. A
  // 10 m road with a 1 m kerb, a 3 m verge and a 0.5 m wall has its edges at 5, 6, 9 and 9.5 m.
  struct Edge {
    float lateral, height;
    uint8_t surface;
  };
  const Edge profile[] = {{-grass, 0, kDemoGrass}, {-back, 0, kDemoWall}, {-back, h, kDemoWall}, {-wall, h, kDemoWall},
                          {-wall, 0, kDemoGrass},  {-kerb, 0, kDemoKerb}, {-road, 0, kDemoRoad}, {road, 0, kDemoKerb},
                          {kerb, 0, kDemoGrass},   {wall, 0, kDemoWall},  {wall, h, kDemoWall},  {back, h, kDemoWall},
                          {back, 0, kDemoGrass},   {grass, 0, 0}};
  constexpr int kEdges = int(std::size(profile));
  // Positions in `profile`: band 4 runs from the left wall's foot to the kerb, band 8 from the
  // right kerb to the wall. They must be changed along with the table, or the gravel lands on
  // another band.
  constexpr int kLeftVerge = 4, kRightVerge = 8;
  // Kept for later steps: the effect zones reach out to this distance from the centre line.
  track.wallInner = wall;
  // The first bend: from the first segment that turns by more than about a
  // degree, while it keeps turning the same way by more than half that;
  // its outside verge is gravel.
  auto turn = [&](int k) {
    const Vector3& r = track.right[size_t(k)];
    const Vector3& n = track.right[size_t((k + 1) % count)];
    return Vector3{-n.z, 0.0f, n.x}.Dot(r);  // the next heading along this right: > 0 turns right
  };
  // The turn is the sine of the angle between neighbouring headings, so 0.02 is about 1.15
  // degrees.
  constexpr float kBendTurn = 0.02f, kBendGoesOn = 0.01f;
  for (int k = 0; k < count && track.gravelFrom < 0; ++k)
    if (std::fabs(turn(k)) > kBendTurn) track.gravelFrom = k;
  if (track.gravelFrom >= 0) {
    // A negative turn bends left, which puts its outside on the right.
    track.gravelOnRight = turn(track.gravelFrom) < 0.0f;
    track.gravelTo = track.gravelFrom;
    // Stops one past the bend's last segment, so the range is half-open. It does not run on past
    // the start line.
    while (track.gravelTo < count && std::fabs(turn(track.gravelTo)) > kBendGoesOn &&
           (turn(track.gravelTo) < 0.0f) == track.gravelOnRight)
      ++track.gravelTo;
  }
  const int gravelEdge = track.gravelOnRight ? kRightVerge : kLeftVerge;
  MeshBuilder mesh(track.collision);
  auto at = [&](int k, const Edge& e) {
    // Wrapping k makes the last segment's far corners the very floats of the first one's near
    // corners, so MeshBuilder shares them and the loop closes without a seam.
    const size_t i = size_t(k % count);
    return track.centre[i] + track.right[i] * e.lateral + Vector3{0.0f, e.height, 0.0f};
  };
  const float pillarAt = back + kPillarOutside + kPillarHalfWidth;
  for (int k = 0; k < count; ++k) {
    const size_t firstTriangle = track.collision.triangles.size();
    const Vector3 right = (track.right[size_t(k)] + track.right[size_t((k + 1) % count)]).Normalized();
    const bool bridge = track.crossing[size_t(k)] == DemoTrack::kBridge;
    for (int e = 0; e + 1 < kEdges; ++e) {
      // A bridge's deck ends behind its walls.
      if (bridge && (e == 0 || e + 2 == kEdges)) continue;
      // The band's front faces up on the ground and towards the road's side
      // of a wall.
      const float dl = profile[e + 1].lateral - profile[e].lateral, dh = profile[e + 1].height - profile[e].height;
      // On the ground only `dl` counts and the result points up. On the right wall's inner face
      // the height rises by h, which gives -right, towards the road; on the left one it falls,
      // which gives +right.
      const Vector3 facing = right * -dh + kUp * dl;
      const bool gravel = e == gravelEdge && k >= track.gravelFrom && k < track.gravelTo;
      mesh.Quad(at(k, profile[e]), at(k, profile[e + 1]), at(k + 1, profile[e + 1]), at(k + 1, profile[e]),
                gravel ? uint8_t(kDemoDirt) : profile[e].surface, facing);
    }
    if (bridge) {
      // The deck's underside and edges, seen from the road below.
      const Vector3 depth{0.0f, -kDeckDepth, 0.0f};
      const Vector3 l0 = at(k, profile[1]), l1 = at(k + 1, profile[1]);
      const Vector3 r0 = at(k, profile[kEdges - 2]), r1 = at(k + 1, profile[kEdges - 2]);
      // The deck hangs from the outer feet of the two walls, entries 1 and kEdges - 2 of the
      // profile.
      mesh.Quad(l0 + depth, r0 + depth, r1 + depth, l1 + depth, kDemoWall, kUp * -1.0f);
      mesh.Quad(l0, l0 + depth, l1 + depth, l1, kDemoWall, right * -1.0f);
      mesh.Quad(r0, r0 + depth, r1 + depth, r1, kDemoWall, right);
      // A pillar from the ground below to the deck where the deck passes
      // the pillar's distance from the road below, at the segment end
      // farther from that road, so that it stands clear of its walls.
      const size_t next = size_t((k + 1) % count);
      const float d0 = below[size_t(k)], d1 = below[next];
      // The product is negative when the two ends lie on opposite sides of the pillar distance,
      // which picks the segment where the deck passes it. With pillarAt at 13.5 m, ends at 15 and
      // 11 m give 1.5 * -2.5, and the pillar stands at the 15 m end. The next segment must be a
      // bridge too, as otherwise its distance is infinite.
      if (track.crossing[next] == DemoTrack::kBridge && (d0 - pillarAt) * (d1 - pillarAt) <= 0.0f) {
        const Vector3 c = track.centre[d0 >= d1 ? size_t(k) : next];
        const Vector3 forward{-right.z, 0.0f, right.x};
        // The foot is sunk half a metre below the lower road's centre height, and the head ends at
        // the deck's underside.
        const float bottom = belowHeight[d0 >= d1 ? size_t(k) : next] - 0.5f, top = c.y - kDeckDepth;
        const Vector3 side[4] = {right, forward, right * -1.0f, forward * -1.0f};
        // Four upright faces without top or bottom. Each takes the next direction round as its
        // width.
        for (int f = 0; f < 4; ++f) {
          const Vector3 out = side[f] * kPillarHalfWidth, across = side[(f + 1) % 4] * kPillarHalfWidth;
          const Vector3 a{c.x + out.x - across.x, bottom, c.z + out.z - across.z};
          const Vector3 b{c.x + out.x + across.x, bottom, c.z + out.z + across.z};
          mesh.Quad(a, b, b + Vector3{0.0f, top - bottom, 0.0f}, a + Vector3{0.0f, top - bottom, 0.0f}, kDemoWall,
                    side[f]);
        }
      }
    }
    // A segment's bands, deck and pillar together form one piece.
    EndPiece(track, firstTriangle);
  }

  for (int slot = 0; slot < kGridSlots; ++slot) {
    Vector3 right;
    // A negative distance is wrapped by CentreAt to the end of the lap, behind the start line.
    // Slot 0 stands 5 m back in the lane at -3 m, and slot 3 is the next in that lane, 20 m back.
    const Vector3 centre = track.CentreAt(-kGridRowSpacing * float(slot + 1), &right);
    const float lateral = kGridLanes[slot % std::size(kGridLanes)];
    track.startPoints.push_back(MakeStartPoint(centre + right * lateral, right));
  }
  // The lap ends at the last split line, on the start line.
  for (int i = 0; i < kSplitCount; ++i) {
    Vector3 right;
    // For the last split the distance is the whole lap, which CentreAt wraps to 0.
    const Vector3 centre = track.CentreAt(track.length * float(i + 1) / kSplitCount, &right);
    track.splits.push_back({centre, centre - right * wall, centre + right * wall});
  }

  float minX = track.centre[0].x, maxX = minX, minZ = track.centre[0].z, maxZ = minZ;
  for (const Vector3& c : track.centre) {
    minX = std::min(minX, c.x);
    maxX = std::max(maxX, c.x);
    minZ = std::min(minZ, c.z);
    maxZ = std::max(maxZ, c.z);
  }
  // Ten metres beyond the grass, more than the grass plus kResetMargin that the cell walk below
  // reaches, so that reach stays inside the map's edges. Every cell starts with the reset bit set.
  const float margin = grass + 10.0f;
  // Rows run from the top-left corner's z towards the bottom-right's.
  FillResetCells(track, minX - margin, maxZ + margin, maxX + margin, minZ - margin, [](float, float) { return 1; });
  // Cells within reach of the road lose the reset bit, and the road with its
  // kerbs and verges up to the walls gets the roadside bit, segment by
  // segment.
  const float reach = road + kResetMargin, heightReach = grass + kResetMargin, extent = std::max(reach, heightReach);
  const float x0 = track.resetTopLeft[0], z0 = track.resetTopLeft[1];
  // Each cell within reach of the road's grass (where a car thrown off the
  // road comes down) learns the road's height there, one height per road:
  // the nearest segment's height within kSameRoad of another stands for
  // both.
  struct Height {
    float y, distance;
  };
  std::vector<std::vector<Height>> heights(size_t(256) * 256);
  const float cw = (track.resetBottomRight[0] - x0) / 256.0f, ch = (track.resetBottomRight[1] - z0) / 256.0f;
  for (int k = 0; k < count; ++k) {
    const Vector3& a = track.centre[size_t(k)];
    const Vector3& b = track.centre[size_t((k + 1) % count)];
    // The range takes in one cell more on either side, because the cast cuts towards zero, and is
    // clamped to the grid.
    const int c0 = std::max(0, int((std::min(a.x, b.x) - extent - x0) / cw) - 1);
    const int c1 = std::min(255, int((std::max(a.x, b.x) + extent - x0) / cw) + 1);
    // The cell height is negative here, so the larger z gives the smaller row.
    const int r0 = std::max(0, int((std::max(a.z, b.z) + extent - z0) / ch) - 1);
    const int r1 = std::min(255, int((std::min(a.z, b.z) - extent - z0) / ch) + 1);
    for (int row = r0; row <= r1; ++row) {
      for (int column = c0; column <= c1; ++column) {
        const float x = x0 + (float(column) + 0.5f) * cw, z = z0 + (float(row) + 0.5f) * ch;
        float t = 0.0f;
        const float d = HorizontalDistanceToSegment(x, z, a, b, &t);
        const int c = row * 256 + column;
        const int shift = (c & 1) ? 4 : 0;
        uint8_t& cell = track.resetCells[size_t(c >> 1)];
        // Segments only ever clear this bit, so one road near a cell is enough to keep it off,
        // whatever the other segments say.
        if (d <= reach) cell &= uint8_t(~(kResetBit << shift));
        if (d <= wall) cell |= uint8_t(kRoadsideBit << shift);
        if (d > heightReach) continue;
        // The road's height at the nearest point, taken between the segment's two ends.
        const float y = a.y + (b.y - a.y) * t;
        std::vector<Height>& cellHeights = heights[size_t(c)];
        // Heights of 0.2 and 0.5 m count as one road and the nearer segment's is kept, while 0.2
        // and 5 m are listed as two, as at a bridge.
        auto same = std::find_if(cellHeights.begin(), cellHeights.end(),
                                 [&](const Height& h) { return std::fabs(h.y - y) < kSameRoad; });
        if (same == cellHeights.end())
          cellHeights.push_back({y, d});
        else if (d < same->distance)
          *same = {y, d};
      }
    }
  }
  track.resetHeights.assign(heights.size(), {});
  for (size_t c = 0; c < heights.size(); ++c) {
    // Tested before encoding, so a layout with too many stacked roads fails with its own reason.
    if (heights[c].size() > size_t(ResetMap::kMaxHeightsPerCell)) {
      error = "more roads cross one reset map cell than it can hold";
      return false;
    }
    for (const Height& h : heights[c]) track.resetHeights[c].push_back(h.y);
    // Lowest road first, whichever order the segments were met in.
    std::sort(track.resetHeights[c].begin(), track.resetHeights[c].end());
  }

  // One border point for every second segment, at the road's edge without its kerb.
  for (int k = 0; k < count; k += 2) {
    track.leftBorder.push_back(track.centre[size_t(k)] - track.right[size_t(k)] * road);
    track.rightBorder.push_back(track.centre[size_t(k)] + track.right[size_t(k)] * road);
  }
  return true;
}

// The arena is centred on the origin with its floor at y = 0, divided into rings and sectors. The
// pool and the sand are whole cells of that grid, so their borders follow the mesh's edges.
bool BuildArena(DemoTrack& track, std::string& error) {
  const DemoTrackSource& s = track.source;
  const float R = s.radius;
  // A radius of 50 m at 5 m segments gives 10 rings and 63 sectors. The lower limits keep a
  // recognisable disc for coarse settings.
  const int rings = std::max(2, int(std::lround(R / s.segmentLength)));
  const int sectors = std::max(8, int(std::lround(2.0f * kPi * R / s.segmentLength)));
  // A patch of the floor in whole rings [in, out) and sectors [from, to).
  struct Patch {
    int in, out, from, to;
    bool Holds(int j, int k) const { return j >= in && j < out && k >= from && k < to; }
    // Ring 0 is left out because it is built as single triangles round the centre, and the
    // outermost ring so that floor remains before the wall. A patch may not run across angle zero,
    // since `from` must be below `to`.
    bool Fits(int rings, int sectors) const {
      return in >= 1 && in < out && out < rings && from >= 0 && from < to && to <= sectors;
    }
  };
  auto patch = [&](float inner, float outer, float from, float to) {
    // Radii snap to the nearest ring: with 10 rings in 50 m, 22 m becomes ring 4, at 20 m.
    auto ring = [&](float r) { return int(std::lround(r / R * float(rings))); };
    auto sector = [&](float a) { return int(std::lround(a / 360.0f * float(sectors))); };
    return Patch{ring(inner), ring(outer), sector(from), sector(to)};
  };
  const Patch pool = patch(s.poolInner, s.poolOuter, s.poolFrom, s.poolTo);
  const Patch sand = patch(s.sandInner, s.sandOuter, s.sandFrom, s.sandTo);
  if (!pool.Fits(rings, sectors)) {
    error = "the pool does not fit inside the floor";
    return false;
  }
  // Two patches are apart if either their rings or their sectors do not overlap. The ranges are
  // half-open, so patches may share an edge.
  if (!sand.Fits(rings, sectors) ||
      !(sand.out <= pool.in || sand.in >= pool.out || sand.to <= pool.from || sand.from >= pool.to)) {
    error = "the sand does not fit on the floor beside the pool";
    return false;
  }
  auto radial = [&](int k) {
    // The wrap gives the last sector's far side the same floats as the first one's near side,
    // which lets their vertices be shared.
    const float a = 2.0f * kPi * float(k % sectors) / float(sectors);
    return Vector3{std::cos(a), 0.0f, std::sin(a)};
  };
  auto tangent = [&](int k) {
    const Vector3 r = radial(k);
    return Vector3{-r.z, 0.0f, r.x};
  };
  auto ringRadius = [&](int j) { return R * float(j) / float(rings); };
  auto inPool = [&](int j, int k) { return pool.Holds(j, k); };
  const Vector3 down{0.0f, -s.poolDepth, 0.0f};

  MeshBuilder mesh(track.collision);
  for (int k = 0; k < sectors; ++k) {
    const size_t firstTriangle = track.collision.triangles.size();
    const Vector3 e0 = radial(k), e1 = radial(k + 1);
    mesh.Triangle({}, e0 * ringRadius(1), e1 * ringRadius(1), kDemoDirt, kUp);
    for (int j = 1; j < rings; ++j) {
      const float r0 = ringRadius(j), r1 = ringRadius(j + 1);
      // The cell's corners in order round its edge: inner and outer on the near radius, then outer
      // and inner on the far one.
      Vector3 a = e0 * r0, b = e0 * r1, c = e1 * r1, d = e1 * r0;
      if (!inPool(j, k)) {
        mesh.Quad(a, b, c, d, sand.Holds(j, k) ? kDemoSand : kDemoDirt, kUp);
        continue;
      }
      mesh.Quad(a + down, b + down, c + down, d + down, kDemoPoolBed, kUp);
      // The pool's sides, facing into it.
      const Vector3 mid = (e0 + e1).Normalized();
      // A side is built only where the neighbouring cell is not pool, so no wall stands inside the
      // water. The inner side faces outwards, the outer one inwards, and the two radial ones along
      // the circle.
      if (!inPool(j - 1, k)) mesh.Quad(a, d, d + down, a + down, kDemoWall, mid);
      if (!inPool(j + 1, k)) mesh.Quad(b, c, c + down, b + down, kDemoWall, -mid);
      if (!inPool(j, k - 1)) mesh.Quad(a, b, b + down, a + down, kDemoWall, tangent(k));
      if (!inPool(j, k + 1)) mesh.Quad(d, c, c + down, d + down, kDemoWall, -tangent(k + 1));
    }
    // Each sector of the floor is one piece; its stretch of wall and outer grass becomes a
    // separate piece below.
    EndPiece(track, firstTriangle);
  }
  // The wall round the floor and the grass beyond it, by the same
  // cross-section rule as the loop's: front faces up, or inwards on the
  // wall's inner face.
  const float h = s.wallHeight, back = R + s.wallThickness, grass = back + s.grassWidth;
  struct Edge {
    float radius, height;
    uint8_t surface;
  };
  const Edge profile[] = {{R, 0, kDemoWall}, {R, h, kDemoWall}, {back, h, kDemoWall}, {back, 0, kDemoGrass}, {grass, 0, 0}};
  for (int k = 0; k < sectors; ++k) {
    const size_t firstTriangle = track.collision.triangles.size();
    const Vector3 e0 = radial(k), e1 = radial(k + 1), mid = (e0 + e1).Normalized();
    for (size_t e = 0; e + 1 < std::size(profile); ++e) {
      const Edge &p = profile[e], &q = profile[e + 1];
      const Vector3 up0{0.0f, p.height, 0.0f}, up1{0.0f, q.height, 0.0f};
      const Vector3 facing = mid * -(q.height - p.height) + kUp * (q.radius - p.radius);
      mesh.Quad(e0 * p.radius + up0, e0 * q.radius + up1, e1 * q.radius + up1, e1 * p.radius + up0, p.surface, facing);
    }
    EndPiece(track, firstTriangle);
  }
  track.wallInner = R;
  if (s.stunt != 0) {
    // The launch ramp in front of the first start place: its slope faces
    // the oncoming car, its back drops to the floor.
    const size_t firstTriangle = track.collision.triangles.size();
    // The first start place lies on the +x axis and faces -x, so the ramp climbs as x falls. With
    // Near 30, Far 22, Height 2 and Width 8 it rises from x = 30 on the floor to 2 m at x = 22,
    // between z = -4 and 4.
    const float w = s.rampWidth * 0.5f;
    const Vector3 a0{s.rampNear, 0.0f, -w}, a1{s.rampNear, 0.0f, w};
    const Vector3 b0{s.rampFar, s.rampHeight, -w}, b1{s.rampFar, s.rampHeight, w};
    const Vector3 c0{s.rampFar, 0.0f, -w}, c1{s.rampFar, 0.0f, w};
    mesh.Quad(a0, a1, b1, b0, kDemoRoad, kUp);
    mesh.Triangle(a0, b0, c0, kDemoWall, {0.0f, 0.0f, -1.0f});
    mesh.Triangle(a1, b1, c1, kDemoWall, {0.0f, 0.0f, 1.0f});
    mesh.Quad(b0, b1, c1, c0, kDemoWall, {-1.0f, 0.0f, 0.0f});
    EndPiece(track, firstTriangle);
    // The event's fixed boxes, one piece: their tops and sides facing out;
    // the bottoms stand on the floor or are never met.
    const size_t firstBox = track.collision.triangles.size();
    for (const DemoStuntBox& b : DemoStuntBoxes(track)) {
      // The axes are scaled by the half sizes, so a corner is just the centre plus or minus each
      // of them, and turned boxes need no special case.
      const Vector3 axes[3] = {b.axisX * b.half.x, kUp * b.half.y, b.axisZ * b.half.z};
      auto corner = [&](float i, float j, float k) { return b.centre + axes[0] * i + axes[1] * j + axes[2] * k; };
      mesh.Quad(corner(-1, 1, -1), corner(1, 1, -1), corner(1, 1, 1), corner(-1, 1, 1), b.top, kUp);
      // An underside is built only for a box raised more than 5 cm off the floor.
      if (b.centre.y - b.half.y > 0.05f)
        mesh.Quad(corner(-1, -1, -1), corner(1, -1, -1), corner(1, -1, 1), corner(-1, -1, 1), b.sides, -kUp);
      // 0 and 2 are the two horizontal axes, and 2 - a is the other one, which spans the face's
      // width.
      for (int a : {0, 2}) {
        for (float side : {-1.0f, 1.0f}) {
          const Vector3 n = axes[a] * side;
          const Vector3 other = axes[2 - a];
          const Vector3 c = b.centre + n;
          mesh.Quad(c - other - axes[1], c + other - axes[1], c + other + axes[1], c - other + axes[1], b.sides, n);
        }
      }
    }
    EndPiece(track, firstBox);
  }

  // The grid on a circle, every car facing the centre.
  for (int i = 0; i < 8; ++i) {
    // Eight places 45 degrees apart. The first stands at (startRadius, 0, 0) with forward -x and
    // right +z.
    const float a = 2.0f * kPi * float(i) / 8.0f;
    const Vector3 out{std::cos(a), 0.0f, std::sin(a)};
    const Vector3 forward = -out;
    track.startPoints.push_back(MakeStartPoint(out * s.startRadius, {forward.z, 0.0f, -forward.x}));
  }
  // The reset bit covers everything farther than kResetMargin outside the wall's inner face.
  // Unlike the loop, the arena sets no roadside bit and lists no heights.
  const float edge = grass + 10.0f, reach = R + kResetMargin;
  FillResetCells(track, -edge, edge, edge, -edge,
                 [&](float x, float z) { return std::sqrt(x * x + z * z) > reach ? 1 : 0; });
  // Driving round with the centre on the left.
  for (int k = 0; k < sectors; ++k) {
    track.leftBorder.push_back(radial(k) * s.ringInner);
    track.rightBorder.push_back(radial(k) * s.ringOuter);
  }
  return true;
}

// ---- map coordinates and effect zones ----

// The code of a loop's segment: the start gantry, the stretch halfway
// round, or nothing.
int LoopSegmentZone(const DemoTrack& track, size_t k) {
  // A segment is judged by where it starts. On a 1000 m lap the first and last 8 m give 1, and 400
  // to 600 m give 2. The start is tested first, so it wins where a short lap makes the two
  // overlap.
  const float s = track.distance[k], L = track.length;
  if (s < 8.0f || s > L - 8.0f) return 1;
  if (std::fabs(s - 0.5f * L) <= 100.0f) return 2;
  return 0;
}

void AddMapCoordinates(DemoTrack& track) {
  CollisionSource& mesh = track.collision;
  float minX = mesh.vertices[0].position.x, maxX = minX;
  float minZ = mesh.vertices[0].position.z, maxZ = minZ;
  for (const CollisionSourceVertex& v : mesh.vertices) {
    minX = std::min(minX, v.position.x);
    maxX = std::max(maxX, v.position.x);
    minZ = std::min(minZ, v.position.z);
    maxZ = std::max(maxZ, v.position.z);
  }
  track.mapCorner[0] = minX;
  track.mapCorner[1] = minZ;
  // The longer extent serves both axes, so the map is square and keeps its proportions; the
  // shorter axis does not fill it.
  track.mapSide = std::max(maxX - minX, maxZ - minZ);
  for (CollisionSourceVertex& v : mesh.vertices) {
    const float u = (v.position.x - minX) / track.mapSide, w = (v.position.z - minZ) / track.mapSide;
    // Places from 0 to 1 spread over the whole 16-bit range. The clamp keeps a rounding error at
    // the far edge from wrapping round to 0.
    v.values[0] = uint16_t(std::lround(std::clamp(u, 0.0f, 1.0f) * 65535.0f));
    v.values[1] = uint16_t(std::lround(std::clamp(w, 0.0f, 1.0f) * 65535.0f));
  }
  for (CollisionSourceTriangle& t : mesh.triangles)
    if (t.surfaceId != kDemoWall) t.triangleFlags |= 1;

  // Cell (x, y) answers map coordinates from (x + 0.5) / 256 to
  // (x + 1.5) / 256: its code is the zone at the middle of that span.
  track.effectCells.assign(256 * 256 / 2, 0);
  const float cell = track.mapSide / 256.0f;
  auto set = [&](int x, int y) {
    const int code = DemoEffectZone(track, minX + float(x + 1) * cell, minZ + float(y + 1) * cell) & 15;
    const int c = x + 256 * y;
    track.effectCells[size_t(c >> 1)] |= uint8_t((c & 1) ? code << 4 : code);
  };
  if (track.source.kind == DemoTrackSource::kArena) {
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) set(x, y);
    return;
  }
  // Only cells near a zoned segment can hold a code.
  const size_t count = track.centre.size();
  // DemoEffectZone walks every segment of a loop, so asking it for all 65536 cells would be slow.
  // Cells outside the marked ones keep the 0 they were given.
  std::vector<bool> near(256 * 256, false);
  // Two cells beyond the wall allow for the sampling place, which lies at the cell's far corner
  // and not in its middle.
  const float reach = track.wallInner + 2.0f * cell;
  for (size_t k = 0; k < count; ++k) {
    if (LoopSegmentZone(track, k) == 0) continue;
    const Vector3& a = track.centre[k];
    const Vector3& b = track.centre[(k + 1) % count];
    const int x0 = std::max(0, int((std::min(a.x, b.x) - reach - minX) / cell) - 1);
    const int x1 = std::min(255, int((std::max(a.x, b.x) + reach - minX) / cell) + 1);
    const int y0 = std::max(0, int((std::min(a.z, b.z) - reach - minZ) / cell) - 1);
    const int y1 = std::min(255, int((std::max(a.z, b.z) + reach - minZ) / cell) + 1);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) near[size_t(x + 256 * y)] = true;
  }
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      if (near[size_t(x + 256 * y)]) set(x, y);
}

void SetAmbient(DemoTrack& track) {
  // A sky a little bluer than the default's, lit from above.
  const float rows[3][4] = {{0.48f, 0.37f, 0.06f, -0.18f}, {0.60f, 0.49f, 0.06f, -0.18f},
                            {0.82f, 0.70f, 0.06f, -0.16f}};
  // Only the first coefficient of the first row is raised, so an arena has 0.53 there and a loop
  // 0.48.
  const float arenaWarmth = track.source.kind == DemoTrackSource::kArena ? 0.05f : 0.0f;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 4; ++i) track.ambient[r][i] = rows[r][i] + (r == 0 && i == 0 ? arenaWarmth : 0.0f);
}

// ---- files ----

void Append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Each call adds at most 255 characters and anything longer is cut off without notice, so long
// text has to be added in parts.
void Append(std::string& text, const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  text += line;
}

// Three decimals keep positions to a millimetre.
void AppendVector(std::string& text, const Vector3& v) { Append(text, "{%.3f, %.3f, %.3f}", v.x, v.y, v.z); }

std::string StartPointText(const DemoTrack& track) {
  std::string text = "# Start points: position and axes (x right, y up, z forward)\n";
  // The count is written next to the list so that CheckScript can compare it with the number of
  // points.
  Append(text, "Count = %zu\nStartpoints = {\n", track.startPoints.size());
  for (const StartPoint& p : track.startPoints) {
    text += "  { Position = ";
    AppendVector(text, p.position);
    text += ", Orientation = { x = ";
    AppendVector(text, p.orientation.Row(0));
    text += ", y = ";
    AppendVector(text, p.orientation.Row(1));
    text += ", z = ";
    AppendVector(text, p.orientation.Row(2));
    text += " } },\n";
  }
  return text + "}\n";
}

std::string SplitPointText(const DemoTrack& track) {
  std::string text = "# Split lines across the road, the last on the start line\n";
  Append(text, "Count = %zu\nSplitpoints = {\n", track.splits.size());
  for (const DemoSplitLine& split : track.splits) {
    text += "  { Position = ";
    AppendVector(text, split.position);
    text += ", Left = ";
    AppendVector(text, split.left);
    text += ", Right = ";
    AppendVector(text, split.right);
    text += " },\n";
  }
  return text + "}\n";
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Runs a data file the game will run and reads its count back.
bool CheckScript(const std::string& text, const char* name, const char* countGlobal, size_t expected,
                 std::string& error) {
  // A fresh state for each text, so globals left by one file cannot make another pass. A null
  // `countGlobal` asks only that the text runs.
  ScriptState state("unnamed");
  if (state.RunBuffer(text.data(), text.size(), name) != kScriptOk ||
      (countGlobal && size_t(state.GetGlobalInt(countGlobal)) != expected)) {
    error = std::string(name) + " does not read back";
    return false;
  }
  return true;
}

}  // namespace

// Any distance is accepted, negative or beyond a lap. With points at 0, 5 and 10 m on a 15 m lap,
// -2 wraps to 13, which lies 0.6 of the way from the last point back to the first.
Vector3 DemoTrack::CentreAt(float s, Vector3* rightOut) const {
  s = std::fmod(s, length);
  if (s < 0.0f) s += length;
  const size_t count = centre.size();
  // The search finds the first point beyond s, and the one before it starts the segment. Since
  // distance[0] is 0 and s is not negative, there is such a point.
  size_t k = size_t(std::upper_bound(distance.begin(), distance.end(), s) - distance.begin()) - 1;
  const size_t next = (k + 1) % count;
  // The last segment has no following entry in `distance`, so it ends at the lap's length.
  const float span = (k + 1 < count ? distance[k + 1] : length) - distance[k];
  const float u = span > 0.0f ? (s - distance[k]) / span : 0.0f;
  if (rightOut) *rightOut = (right[k] * (1.0f - u) + right[next] * u).Normalized();
  return centre[k] + (centre[next] - centre[k]) * u;
}

// Starts from a default source and reads the common values first, then those of the chosen kind.
// On failure the source may be partly filled.
bool ParseDemoTrackSource(const std::string& text, DemoTrackSource& source, std::string& error,
                          const std::string& base) {
  source = DemoTrackSource{};
  ScriptState state("unnamed");
  lua_State* L = state.State();
  // The base runs first in the same state, so a global the track's own text sets replaces the
  // base's and the rest carry over.
  if (!base.empty() && state.RunBuffer(base.data(), base.size(), "=base") != kScriptOk) {
    error = "the base description does not run";
    return false;
  }
  if (state.RunBuffer(text.data(), text.size(), "=track") != kScriptOk) {
    error = "the description does not run";
    return false;
  }
  SourceReader in(L);
  lua_getglobal(L, "Kind");
  const char* kind = lua_tostring(L, -1);
  // Copied before the pop, because Lua's string is sure to live only while its value is on the
  // stack.
  const std::string kindName = kind ? kind : "";
  lua_pop(L, 1);
  if (kindName == "loop") {
    source.kind = DemoTrackSource::kLoop;
  } else if (kindName == "arena") {
    source.kind = DemoTrackSource::kArena;
  } else {
    error = "'Kind' must be \"loop\" or \"arena\"";
    return false;
  }
  // The results are not tested here: the reader remembers the first failure and `error` picks it
  // up at the end.
  in.Number("SegmentLength", source.segmentLength, 0.5f, 50.0f);
  in.Number("WallHeight", source.wallHeight, 0.1f, 20.0f);
  in.Number("WallThickness", source.wallThickness, 0.05f, 10.0f);
  in.Number("GrassWidth", source.grassWidth, 0.0f, 200.0f);
  in.Field("Sun", "X", source.sun.x, -1e5f, 1e5f);
  in.Field("Sun", "Y", source.sun.y, 1.0f, 1e5f);
  in.Field("Sun", "Z", source.sun.z, -1e5f, 1e5f);
  if (source.kind == DemoTrackSource::kLoop) {
    in.Number("RoadWidth", source.roadWidth, 1.0f, 100.0f);
    in.Number("KerbWidth", source.kerbWidth, 0.0f, 10.0f);
    in.Number("VergeWidth", source.vergeWidth, 0.0f, 50.0f);
    lua_getglobal(L, "CentreLine");
    if (lua_istable(L, -1)) {
      // The list ends at the first entry that is not a table, so a gap cuts off the points after
      // it.
      for (int i = 1;; ++i) {
        lua_rawgeti(L, -1, i);
        if (!lua_istable(L, -1)) {
          lua_pop(L, 1);
          break;
        }
        Vector3 p;
        for (int c = 0; c < 3; ++c) {
          lua_rawgeti(L, -1, c + 1);
          // The loop goes on after a failure to keep the stack level; the bad number is read as 0,
          // and the recorded error discards the source in the end.
          if (!lua_isnumber(L, -1)) in.Fail("every 'CentreLine' point must have three numbers");
          p[c] = float(lua_tonumber(L, -1));
          lua_pop(L, 1);
        }
        if (!(std::fabs(p.x) <= 1e5f && std::fabs(p.y) <= 1e4f && std::fabs(p.z) <= 1e5f))
          in.Fail("a 'CentreLine' point is out of range");
        source.centreLine.push_back(p);
        lua_pop(L, 1);
      }
    }
    lua_pop(L, 1);
    // Each span of the curve is shaped by four neighbouring points.
    if (source.centreLine.size() < 4) in.Fail("'CentreLine' needs at least four points");
  } else {
    // Read before the others because it is the upper limit of the radii below. In the same way the
    // ring's inner radius limits its outer one, and the ramp's near end its far end.
    in.Number("Radius", source.radius, 5.0f, 1000.0f);
    in.Number("StartRadius", source.startRadius, 1.0f, source.radius);
    in.Field("Pool", "Inner", source.poolInner, 0.0f, source.radius);
    in.Field("Pool", "Outer", source.poolOuter, 0.0f, source.radius);
    in.Field("Pool", "From", source.poolFrom, 0.0f, 360.0f);
    in.Field("Pool", "To", source.poolTo, 0.0f, 360.0f);
    in.Field("Pool", "Depth", source.poolDepth, 0.1f, 50.0f);
    in.Field("Sand", "Inner", source.sandInner, 0.0f, source.radius);
    in.Field("Sand", "Outer", source.sandOuter, 0.0f, source.radius);
    in.Field("Sand", "From", source.sandFrom, 0.0f, 360.0f);
    in.Field("Sand", "To", source.sandTo, 0.0f, 360.0f);
    in.Field("Ring", "Inner", source.ringInner, 0.0f, source.radius);
    in.Field("Ring", "Outer", source.ringOuter, source.ringInner, source.radius);
    lua_getglobal(L, "Stunt");
    // The ramp and the event are read only when `Stunt` is set; without it the source keeps its
    // defaults.
    const bool stunt = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (stunt) {
      float arena = 0.0f;
      in.Number("Stunt", arena, 1.0f, 2.0f);
      source.stunt = int(arena);
      // Read as a float and compared after the cast, so 1.5 is refused and not cut to 1. The event
      // number is checked in the same way.
      if (float(source.stunt) != arena) in.Fail("'Stunt' must be 1 or 2");
      in.Field("Ramp", "Near", source.rampNear, 0.0f, source.radius);
      in.Field("Ramp", "Far", source.rampFar, 0.0f, source.rampNear - 1.0f);
      in.Field("Ramp", "Height", source.rampHeight, 0.1f, 10.0f);
      in.Field("Ramp", "Width", source.rampWidth, 1.0f, 40.0f);
      lua_getglobal(L, "Event");
      const bool event = !lua_isnil(L, -1);
      lua_pop(L, 1);
      float kind = 0.0f;
      // The event may be left out, but if it is given it must be a valid number.
      if (event && in.Number("Event", kind, 1.0f, 14.0f)) {
        source.event = int(kind);
        if (float(source.event) != kind) in.Fail("'Event' must be a whole stunt kind 1..14");
      }
    }
  }
  error = in.error;
  return error.empty();
}

int DemoEffectZone(const DemoTrack& track, float x, float z) {
  const DemoTrackSource& s = track.source;
  if (s.kind == DemoTrackSource::kArena) {
    const float r = std::sqrt(x * x + z * z);
    float a = std::atan2(z, x) * 180.0f / kPi;
    // atan2 answers from -180 to 180, while the pool's angles run from 0 to 360: a point on the -z
    // axis moves from -90 to 270.
    if (a < 0.0f) a += 360.0f;
    return r >= s.poolInner && r <= s.poolOuter && a >= s.poolFrom && a <= s.poolTo ? 1 : 0;
  }
  // The zone of the nearest segment, inside the walls.
  const size_t count = track.centre.size();
  // Starting from the wall's distance means a place farther out finds no segment and stays 0.
  float best = track.wallInner;
  int zone = 0;
  for (size_t k = 0; k < count; ++k) {
    const float d = HorizontalDistanceToSegment(x, z, track.centre[k], track.centre[(k + 1) % count]);
    // On a tie, as at the joint of two segments, the later one wins.
    if (d <= best) {
      best = d;
      zone = LoopSegmentZone(track, k);
    }
  }
  return zone;
}

// Any earlier content of `track` is dropped. The map coordinates come after the builder because
// they need the finished mesh, the segment distances and wallInner.
bool BuildDemoTrack(const DemoTrackSource& source, DemoTrack& track, std::string& error) {
  track = DemoTrack{};
  track.source = source;
  if (!(source.kind == DemoTrackSource::kLoop ? BuildLoop(track, error) : BuildArena(track, error))) return false;
  AddMapCoordinates(track);
  SetAmbient(track);
  return true;
}

// The encoded maps, the mesh, the shadow map and the scripts are read back through their readers
// before they are added. The first failure ends the work and leaves the files listed so far in
// `files`, so a caller must go by the result and not by the list.
bool WriteDemoTrackFiles(const DemoTrack& track, std::vector<DemoTrackFile>& files, std::string& error) {
  files.clear();
  std::vector<uint8_t> collision;
  if (!WriteCollisionMesh(track.collision, CollisionWriteOptions{}, collision, error)) return false;
  {
    CollisionMesh check;
    if (!check.TryLoadFromBytes(collision.data(), collision.size(), error)) return false;
  }
  // Moved only after the check, which still needs the bytes.
  files.emplace_back("geometry/track_cdb2.gen", std::move(collision));

  {
    auto check = std::make_unique<ResetMap>();
    // The size is tested first, because Set receives only a pointer and cannot see how many bytes
    // stand behind it.
    if (track.resetCells.size() != ResetMap::kCellBytes ||
        !check->Set(track.resetTopLeft, track.resetBottomRight, track.resetCells.data(), error)) {
      if (error.empty()) error = "the reset map has the wrong size";
      return false;
    }
  }
  files.emplace_back("data/resetmap.4b", track.resetCells);
  {
    // The road heights, read back as the game reads them (the arena's
    // cells list none).
    std::vector<std::vector<float>> heights = track.resetHeights;
    // Brings an arena's empty list up to one entry per cell, the full grid the encoder is given.
    heights.resize(size_t(ResetMap::kCellsPerRow) * ResetMap::kCellsPerRow);
    std::vector<uint8_t> bytes = ResetMap::EncodeHeights(heights);
    auto check = std::make_unique<ResetMap>();
    if (!check->SetHeights(bytes.data(), bytes.size(), error)) return false;
    files.emplace_back("data/resetmap.hgt", std::move(bytes));
  }
  std::string corners = "# Corners (x, z) of the reset map's grid\n";
  Append(corners, "ResetMapTopLeft = {%.3f, %.3f}\nResetMapBottomRight = {%.3f, %.3f}\n", track.resetTopLeft[0],
         track.resetTopLeft[1], track.resetBottomRight[0], track.resetBottomRight[1]);

  {
    EffectMap check;
    if (!check.Set(track.effectCells.data(), track.effectCells.size(), error)) return false;
  }
  files.emplace_back("data/effectmap.4b", track.effectCells);
  std::string ambient = "# The ambient light's coefficients of the first weather, a row per colour\n";
  for (int r = 0; r < 3; ++r)
    Append(ambient, "%s = {%.4f, %.4f, %.4f, %.4f}\n", r == 0 ? "r" : r == 1 ? "g" : "b", track.ambient[r][0],
           track.ambient[r][1], track.ambient[r][2], track.ambient[r][3]);

  // All five texts are made and run before the first of them is listed, so a bad one adds none of
  // the group.
  const std::string starts = StartPointText(track), splits = SplitPointText(track), splines = DemoSplineText(track);
  if (!CheckScript(corners, "resetmap.qed", nullptr, 0, error) || !CheckScript(ambient, "sh_w1.ini", nullptr, 0, error) ||
      !CheckScript(starts, "startpoints.qed", "Count", track.startPoints.size(), error) ||
      !CheckScript(splits, "splitpoints.qed", "Count", track.splits.size(), error) ||
      !CheckScript(splines, "splines.ai", "Count", DemoSplineLines(track).size(), error))
    return false;
  files.emplace_back("data/resetmap.qed", Bytes(corners));
  files.emplace_back("data/startpoints.qed", Bytes(starts));
  files.emplace_back("data/splitpoints.qed", Bytes(splits));
  files.emplace_back("data/splines.ai", Bytes(splines));
  files.emplace_back("lighting/sh_w1.ini", Bytes(ambient));
  {
    std::vector<uint8_t> shadows = DemoShadowMap(track);
    Image check;
    if (!ReadShadowMap(shadows.data(), shadows.size(), check, error)) return false;
    files.emplace_back("lighting/shadowmap_w1.dat", std::move(shadows));
  }
  // Only stunt arenas have named points to write.
  if (track.source.stunt != 0) {
    std::string dummies;
    if (!DemoStuntDummyText(track, dummies, error)) return false;
    files.emplace_back("data/dummies.qed", Bytes(dummies));
  }
  std::vector<uint8_t> ai;
  if (!WriteDemoTrackAi(track, ai, error)) return false;
  files.emplace_back("data/trackai.bin", std::move(ai));
  // Each writer adds to the same list, and the chain stops at the first that fails, whose reason
  // stays in `error`.
  return WriteDemoVisibilityFiles(track, files, error) && WriteDemoTrackGeometry(track, files, error) &&
         WriteDemoPlantFiles(track, files, error);
}

}  // namespace vv::demo
