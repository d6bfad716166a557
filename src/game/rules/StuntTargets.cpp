/*
 * Turns the named points of a stunt arena into judging shapes and scores hits against them. Data
 * runs one way: a Lua dummy file is run and read into a name map, the arena's builder looks names
 * up and derives planes, disks and the bat, and the scoring functions then work on those shapes
 * alone. Failed lookups do not stop a build; they collect in the map object and are printed when
 * the build ends. Validity is settled at build time, and the disk, bat and foul-line judgements
 * test the flag before they use the numbers.
 */
#include "game/rules/StuntTargets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Geometry.h"
#include "game/rules/StuntPlayerRecord.h"
#include "script/RawTableReader.h"
#include "script/ScriptState.h"

namespace vv {

namespace {

// Baskets per letter 'a'..'j', numbered in this order.
constexpr int kBasketsPerLetter[10] = {1, 2, 2, 1, 2, 2, 2, 3, 2, 1};

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// 2^(qk) - 1 over 2^k - 1: k bends the curve, 0 keeps it straight.
float Bend(float q, float k) {
  // With k = 0 the quotient would be 0/0. For other k the ends stay at 0 and 1 while the middle
  // moves: q = 0.5 gives about 0.41 for k = 1 and about 0.59 for k = -1.
  if (k == 0.0f || !std::isfinite(k)) return q;
  return float((std::exp2(double(q) * k) - 1.0) / (std::exp2(double(k)) - 1.0));
}

}  // namespace

const StuntDummy* StuntDummies::Find(std::string_view name) const {
  const auto it = entries_.find(name);
  if (it != entries_.end()) return &it->second;
  // The list is searched first so that a name asked for twice is stored once; it is mutable
  // because lookups go through a const object.
  if (std::find(missing_.begin(), missing_.end(), name) == missing_.end()) missing_.emplace_back(name);
  return nullptr;
}

// The order of p1 and p2 decides which side is positive: swapping them turns the normal round when
// no third name is given. With p1 at the origin and p2 at (1, 0, 0) the normal is (0, 0, -1).
StuntPlane PlaneFromDummies(const StuntDummies& dummies, std::string_view p1, std::string_view p2,
                            std::string_view p3) {
  StuntPlane plane;
  const StuntDummy* a = dummies.Find(p1);
  const StuntDummy* b = dummies.Find(p2);
  const StuntDummy* c = p3.empty() ? nullptr : dummies.Find(p3);
  // Tested after all the lookups, so every absent name is recorded and not just the first.
  if (!a || !b || (!p3.empty() && !c)) return plane;
  const Vector3 third = c ? c->position : a->position - Vector3(0.0f, 10.0f, 0.0f);
  const Vector3 n = (b->position - a->position).Cross(third - a->position);
  const float length = n.Length();
  // Two points on one vertical line give a zero cross product. The negated comparison also catches
  // NaN, which `length <= 0` would let through.
  if (!(length > 0.0f) || !std::isfinite(length)) return plane;
  plane.normal = n * (1.0f / length);
  plane.distance = plane.normal.Dot(a->position);
  plane.valid = Finite(plane.normal) && std::isfinite(plane.distance);
  return plane;
}

// The radius is the full 3D distance from centre to edge, and the normal is the centre dummy's
// `up` just as it was read, without normalizing.
StuntDisk DiskFromDummies(const StuntDummies& dummies, std::string_view centre, std::string_view edge) {
  StuntDisk disk;
  const StuntDummy* c = dummies.Find(centre);
  const StuntDummy* e = dummies.Find(edge);
  if (!c || !e) return disk;
  disk.centre = c->position;
  disk.normal = c->up;
  disk.distance = disk.normal.Dot(disk.centre);
  disk.radius = (e->position - c->position).Length();
  disk.valid = disk.radius > 0.0f && std::isfinite(disk.radius) && disk.normal.LengthSquared() > 0.0f &&
               Finite(disk.normal) && std::isfinite(disk.distance);
  return disk;
}

// The result is not limited to 0..1: a negative s lies behind the start and s > 1 beyond start +
// dir, so the caller must check the range. For the plane z = 5, a start at z = 2 and a dir of 6
// along z, s is 3 / 6 = 0.5. The plane's valid flag is not looked at here.
float SegmentPlaneHit(const Vector3& dir, const Vector3& start, const StuntPlane& plane, Vector3& hit) {
  const float along = plane.normal.Dot(dir);
  if (along == 0.0f) {
    hit = start;
    return 0.0f;
  }
  const float s = -plane.SignedDistance(start) / along;
  hit = start + dir * s;
  return s;
}

const char* StuntDummyFile(int32_t kind) {
  // The same 1..8 split as in BuildStuntTargets; the two must agree, or one arena's names would be
  // looked up in the other's file.
  return kind >= 1 && kind <= 8 ? "data/tracks/stunt/stunt1/a/data/dummies.qed"
                                : "data/tracks/stunt/stunt2/a/data/dummies.qed";
}

StuntDummies ReadStuntDummies(lua_State* L) {
  StuntDummies dummies;
  const RawTableReader reader{L};
  // The stack height on entry, restored before returning so that the caller's stack is unchanged.
  const int top = lua_gettop(L);
  const int table = reader.Global("Dummies");
  if (reader.IsTable(table)) {
    for (lua_pushnil(L); lua_next(L, table); lua_pop(L, 1)) {
      const int key = lua_gettop(L) - 1, value = lua_gettop(L);
      // Only string keys: converting another key in place would derail the
      // traversal.
      if (lua_type(L, key) != LUA_TSTRING || !reader.IsTable(value)) continue;
      size_t length = 0;
      const char* name = lua_tolstring(L, key, &length);
      const int position = reader.Field(value, "Position");
      const std::array<float, 3> p = reader.Floats<3>(position);
      const int orientation = reader.Field(value, "Orientation");
      const int up = reader.Field(orientation, "y");
      const std::array<float, 3> n = reader.Floats<3>(up);
      // Drops the fields pushed for this entry and leaves key and value on top. The loop's pop
      // then removes the value, and lua_next needs the key left there to go on.
      lua_settop(L, value);
      const StuntDummy dummy{{p[0], p[1], p[2]}, {n[0], n[1], n[2]}};
      if (Finite(dummy.position) && Finite(dummy.up)) dummies.Set(std::string(name, length), dummy);
    }
  }
  lua_settop(L, top);
  return dummies;
}

StuntDummies LoadStuntDummies(int32_t kind) {
  ScriptState state("StuntDummies");
  state.OpenLibraries();
  state.RunFile(StuntDummyFile(kind), 0);
  // The result holds its own copies of names and vectors, so it outlives the script state, which
  // is closed on return.
  return ReadStuntDummies(state.State());
}

namespace {

// An absent name yields a default vector, which looks like a real position; callers that must tell
// them apart pass `found`.
Vector3 PositionOf(const StuntDummies& dummies, std::string_view name, bool* found = nullptr) {
  const StuntDummy* d = dummies.Find(name);
  if (found) *found = d != nullptr;
  return d ? d->position : Vector3();
}

// A format with one conversion simply ignores b. Names longer than 63 characters would be cut.
std::string Name(const char* format, int a, int b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

void BuildArena1(const StuntDummies& dummies, StuntTargets& t) {
  bool hasCentre = false, hasEdge = false;
  const Vector3 c = PositionOf(dummies, "dummy_curling_center", &hasCentre);
  const Vector3 e = PositionOf(dummies, "dummy_curling_edge", &hasEdge);
  t.curlingX = Vector3(1.0f, 0.0f, 0.0f);
  // The curling disk takes its normal from its two points and not from an orientation: the
  // edge-to-centre direction crossed with the x axis. An edge lying along x from the centre gives
  // no normal, and the disk stays invalid.
  t.curlingD = (c - e).Normalized();
  t.curling.centre = c;
  t.curling.normal = t.curlingD.Cross(t.curlingX).Normalized();
  t.curling.distance = t.curling.normal.Dot(c);
  t.curling.radius = (e - c).Length();
  t.curling.valid = hasCentre && hasEdge && t.curling.radius > 0.0f && std::isfinite(t.curling.radius) &&
                    t.curling.normal.LengthSquared() > 0.0f && Finite(t.curling.normal);

  t.highJumpBar = PlaneFromDummies(dummies, "dummy_highjump_topleft", "dummy_highjump_bottomright");
  t.highJumpBase = PositionOf(dummies, "dummy_highjump_bottomright").y;
  t.pool = PlaneFromDummies(dummies, "dummy_pool_front_right", "dummy_pool_front_left");
  for (int i = 0; i < 10; ++i)
    t.rings[i] = DiskFromDummies(dummies, Name("dummy_ring%c_center", 'a' + i), Name("dummy_ring%c_edge", 'a' + i));
}

void BuildArena2(const StuntDummies& dummies, StuntTargets& t) {
  // The corners are walked in one sense, back right, front right, front left, back left, so the
  // three normals all face inwards or all outwards.
  t.skiFront = PlaneFromDummies(dummies, "dummy_skijump_frontright", "dummy_skijump_frontleft");
  t.skiRight = PlaneFromDummies(dummies, "dummy_skijump_backright", "dummy_skijump_frontright");
  t.skiLeft = PlaneFromDummies(dummies, "dummy_skijump_frontleft", "dummy_skijump_backleft");

  t.goalLine = PlaneFromDummies(dummies, "dummy_fieldgoal_left", "dummy_fieldgoal_right");
  // The left post runs front to back and the right one back to front, so their normals face
  // opposite ways and one sign test can cover the gap between them. The soccer posts below follow
  // the same pattern.
  t.leftPost = PlaneFromDummies(dummies, "dummy_fieldgoal_left", "dummy_fieldgoal_left_back");
  t.rightPost = PlaneFromDummies(dummies, "dummy_fieldgoal_right_back", "dummy_fieldgoal_right");
  t.crossbar = PositionOf(dummies, "dummy_fieldgoal_left").y;
  for (int i = 0; i < 16; ++i) {
    t.puppetLeft[i] = PositionOf(dummies, Name("dummy_puppet_left_%02d", i + 1));
    t.puppetRight[i] = PositionOf(dummies, Name("dummy_puppet_right_%02d", i + 1));
  }

  // Filled in the order a_01, b_01, b_02, c_01 and so on, so baskets[i] is number i + 1 for
  // BasketPoints.
  int basket = 0;
  for (int letter = 0; letter < 10; ++letter)
    for (int n = 1; n <= kBasketsPerLetter[letter]; ++n)
      t.baskets[basket++] = DiskFromDummies(dummies, Name("dummy_basket_center_%c_%02d", 'a' + letter, n),
                                            Name("dummy_basket_edge_%c_%02d", 'a' + letter, n));

  bool found[4] = {};
  const Vector3 a = PositionOf(dummies, "dummy_baseball_area_left", &found[0]);
  const Vector3 b = PositionOf(dummies, "dummy_baseball_area_right", &found[1]);
  const Vector3 h = PositionOf(dummies, "dummy_baseball_area_hit", &found[2]);
  const Vector3 u = PositionOf(dummies, "dummy_baseball_area_up", &found[3]);
  StuntBat& bat = t.bat;
  bat.a = a;
  bat.ab = b - a;
  bat.axis = bat.ab.Normalized();
  Vector3 ph, pu;
  // The hit dummy's nearest point on the bat is the sweet spot, and the direction from there to
  // the dummy is the ideal one. The up dummy sets the cone's edge: cosLimit is the cosine between
  // its direction and the ideal.
  ClosestPointOnSegment(ph, h, {a, bat.ab});
  ClosestPointOnSegment(pu, u, {a, bat.ab});
  bat.idealDirection = (h - ph).Normalized();
  bat.cosLimit = (u - pu).Normalized().Dot(bat.idealDirection);
  bat.sweetSpot = (ph - a).Length();
  // A bat 1.0 long with its sweet spot at 0.6 leaves a rest of 0.4.
  bat.rest = bat.ab.Length() - bat.sweetSpot;
  // Both parts of the bat and the cone must have extent, or the quality
  // would divide by zero.
  bat.valid = found[0] && found[1] && found[2] && found[3] && bat.sweetSpot > 0.0f && bat.rest > 0.0f &&
              bat.idealDirection.LengthSquared() > 0.0f && bat.cosLimit < 1.0f && std::isfinite(bat.cosLimit) &&
              std::isfinite(bat.sweetSpot) && std::isfinite(bat.rest);

  const Vector3 home = PositionOf(dummies, "dummy_baseball_field_home");
  t.homeX = home.x;
  t.homeZ = home.z;
  t.infieldRadius = (PositionOf(dummies, "dummy_baseball_field_left") - home).Length();
  // Left to home, then home to right: this order puts the field on the positive side of both
  // planes, as InBaseballField expects.
  t.foulLeft = PlaneFromDummies(dummies, "dummy_baseball_field_left", "dummy_baseball_field_home");
  t.foulRight = PlaneFromDummies(dummies, "dummy_baseball_field_home", "dummy_baseball_field_right");
  t.homeRunCentre = PositionOf(dummies, "dummy_homerun_center");
  const Vector3 rim = PositionOf(dummies, "dummy_homerun_edge");
  t.homeRunRim = (rim - t.homeRunCentre).Length();
  t.homeRunHeight = rim.y;

  static const char* const kCorners[4] = {"dummy_soccer_top_left", "dummy_soccer_top_right",
                                          "dummy_soccer_bottom_left", "dummy_soccer_bottom_right"};
  for (int i = 0; i < 4; ++i) t.soccerCorners[i] = PositionOf(dummies, kCorners[i]);
  t.soccerGoal = PlaneFromDummies(dummies, "dummy_soccer_top_left", "dummy_soccer_top_right");
  t.soccerLeftPost = PlaneFromDummies(dummies, "dummy_soccer_top_left", "dummy_soccer_left_back");
  t.soccerRightPost = PlaneFromDummies(dummies, "dummy_soccer_right_back", "dummy_soccer_top_right");
  t.soccerCrossbar = t.soccerCorners[0].y;
  t.goalkeeperLeft = PositionOf(dummies, "dummy_goalkeeper_left");
  t.goalkeeperRight = PositionOf(dummies, "dummy_goalkeeper_right");
}

}  // namespace

StuntTargets BuildStuntTargets(int32_t kind, const StuntDummies& dummies) {
  StuntTargets targets;
  // Names already missed before this call are not printed again, so a second build from the same
  // dummies stays quiet about them.
  const size_t reported = dummies.Missing().size();
  targets.arena = kind >= 1 && kind <= 8 ? 1 : 2;
  if (targets.arena == 1)
    BuildArena1(dummies, targets);
  else
    BuildArena2(dummies, targets);
  // Each missing dummy is told once; its targets never score.
  for (size_t i = reported; i < dummies.Missing().size(); ++i)
    std::fprintf(stderr, "Stunt arena %d: dummy '%s' is missing\n", int(targets.arena),
                 dummies.Missing()[i].c_str());
  return targets;
}

// The point is first projected onto the disk's plane, which needs a unit normal, so its height
// above the disk does not count. FloatScore is the distance even on a miss; since 0 can mean dead
// centre or an invalid disk, IntScore has to tell them apart.
void ScoreDiskTarget(const Vector3& p, const StuntDisk& disk, const Vector3& axisX, const Vector3& axisD,
                     int32_t maxPoints, StuntRound& round) {
  round.IntScore = 0;
  round.hitPosition[0] = p.x;
  round.hitPosition[1] = p.y;
  round.hitPosition[2] = p.z;
  if (!disk.valid) {
    round.hitCoords[0] = round.hitCoords[1] = 0.0f;
    round.FloatScore = 0.0f;
    return;
  }
  const Vector3 v = p - disk.centre;
  const Vector3 w = v - disk.normal * v.Dot(disk.normal);
  const float r = disk.radius;
  round.hitCoords[0] = w.Dot(axisX) / r;
  round.hitCoords[1] = w.Dot(axisD) / r;
  const float distance = w.Length();
  round.FloatScore = distance;
  // The added 0.5 rounds to the nearest point. With 10 points and radius 2, a distance of 1 gives
  // 9 * 0.5 + 1.5 = 6, and the centre gives 10.5, floored to 10. A hit exactly on the rim scores
  // 0.
  if (distance < r) round.IntScore = int32_t(std::floor(float(maxPoints - 1) * (1.0f - distance / r) + 1.0f + 0.5f));
}

float BatHitQuality(const Vector3& p, const StuntBat& bat, float k) {
  if (!bat.valid) return 0.0f;
  Vector3 q;
  ClosestPointOnSegment(q, p, {bat.a, bat.ab});
  const float l = (bat.a - q).Length();
  // Rises from 0 at the bat's start to 1 at the sweet spot, then falls to 0 at its end. With parts
  // 0.6 and 0.4, both 0.3 and 0.8 along the bat give 0.5.
  float a = l < bat.sweetSpot ? l / bat.sweetSpot : 1.0f - (l - bat.sweetSpot) / bat.rest;
  // 1 in the ideal direction, 0 at the cone's edge and, once clamped, outside it.
  float b = ((p - q).Normalized().Dot(bat.idealDirection) - bat.cosLimit) / (1.0f - bat.cosLimit);
  a = std::clamp(a, 0.0f, 1.0f);
  b = std::clamp(b, 0.0f, 1.0f);
  // The two shortfalls add as the sides of a right triangle: 0.3 and 0.4 missing cost 0.5
  // together.
  float quality = std::clamp(1.0f - std::sqrt((1.0f - a) * (1.0f - a) + (1.0f - b) * (1.0f - b)), 0.0f, 1.0f);
  quality = Bend(quality, k);
  // A NaN passes through the clamps above and ends here as 0.
  return std::isfinite(quality) ? std::clamp(quality, 0.0f, 1.0f) : 0.0f;
}

bool InBaseballField(const Vector3& p, const StuntTargets& targets) {
  return targets.foulLeft.valid && targets.foulRight.valid && targets.foulLeft.SignedDistance(p) >= 0.0f &&
         targets.foulRight.SignedDistance(p) >= 0.0f;
}

int32_t BasketPoints(int32_t basket) {
  if (basket < 1 || basket > 18) return 0;
  int first = 1;
  for (int letter = 0; letter < 10; ++letter) {
    // Now the number of the next letter's first basket. For basket 5 it goes 2, 4, 6, and 5 < 6
    // stops at 'c', worth 8 points.
    first += kBasketsPerLetter[letter];
    if (basket < first) return 10 - letter;
  }
  return 0;
}

}  // namespace vv
