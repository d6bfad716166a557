// Stunt arena targets from dummies, the disk and bat scoring, and the prop
// registry's names.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/rules/StuntPlayerRecord.h"
#include "game/rules/StuntProps.h"
#include "game/rules/StuntRules.h"
#include "game/rules/StuntTargets.h"
#include "script/ScriptState.h"

namespace vv {
namespace {

// Gives every dummy the same second vector, +y, which a disk built on it takes as its normal.
StuntDummies Dummies(std::initializer_list<std::pair<const char*, Vector3>> points) {
  StuntDummies dummies;
  for (const auto& [name, position] : points) dummies.Set(name, {position, Vector3(0.0f, 1.0f, 0.0f)});
  return dummies;
}

TEST(StuntTargets, APlaneFromTwoDummiesIsVerticalAndSwappingThemTurnsItRound) {
  // The line from p1 to p2 climbs by 3 but stays at z = 0, so the upright plane through both is z
  // = 0. Using the climb in the normal would tilt it.
  const StuntDummies d = Dummies({{"p1", {0, 2, 0}}, {"p2", {4, 5, 0}}, {"p3", {0, 2, 3}}});
  const StuntPlane plane = PlaneFromDummies(d, "p1", "p2");
  ASSERT_TRUE(plane.valid);
  EXPECT_FLOAT_EQ(plane.normal.y, 0.0f);
  EXPECT_NEAR(plane.SignedDistance({0, 2, 0}), 0.0f, 1e-5f);
  EXPECT_NEAR(plane.SignedDistance({4, 5, 0}), 0.0f, 1e-5f);
  const Vector3 side{0, 0, 1};
  const StuntPlane swapped = PlaneFromDummies(d, "p2", "p1");
  // Only the product's sign is checked: the same point must lie on opposite sides of the two
  // planes, whichever side counts as positive.
  EXPECT_LT(plane.SignedDistance(side) * swapped.SignedDistance(side), 0.0f);
  // A third dummy makes a plane of any slant.
  const StuntPlane slanted = PlaneFromDummies(d, "p1", "p2", "p3");
  ASSERT_TRUE(slanted.valid);
  EXPECT_NEAR(slanted.SignedDistance({0, 2, 3}), 0.0f, 1e-5f);

  // Missing or coincident dummies: no plane, each missing name told once.
  EXPECT_FALSE(PlaneFromDummies(d, "p1", "nowhere").valid);
  EXPECT_FALSE(PlaneFromDummies(d, "nowhere", "p1").valid);
  EXPECT_FALSE(PlaneFromDummies(d, "p1", "p1").valid);
  // The name was looked up twice, once in each position, yet stands in the list once. The
  // coincident pair adds nothing, since p1 exists.
  EXPECT_EQ(d.Missing(), std::vector<std::string>{"nowhere"});

  // A crossing: 0 < s <= moved along the segment.
  Vector3 hit;
  // The first vector is the direction and the second the starting point: from z = 2, going down
  // one unit at a time, the plane z = 0 is reached after 2.
  const float s = SegmentPlaneHit({0, 0, -1}, {0, 0, 2}, plane, hit);
  EXPECT_NEAR(s, 2.0f, 1e-5f);
  EXPECT_NEAR(hit.z, 0.0f, 1e-5f);
  // This direction has no z part, so the path stays at z = 2. The result 0 lies outside the
  // accepted range 0 < s, so a caller testing that range sees no crossing.
  EXPECT_EQ(SegmentPlaneHit({1.0f, 0.75f, 0}, {0, 0, 2}, plane, hit), 0.0f);  // parallel
}

TEST(StuntTargets, TheDiskScoresItsBestAtTheCentreAndOneAtTheRim) {
  StuntDummies d;
  d.Set("c", {{0, 0, 0}, {0, 1, 0}});
  // The edge dummy has no direction of its own. It only sets the radius by its distance from the
  // centre, while the centre dummy supplies the normal.
  d.Set("e", {{4, 0, 0}, {}});
  const StuntDisk disk = DiskFromDummies(d, "c", "e");
  ASSERT_TRUE(disk.valid);
  EXPECT_FLOAT_EQ(disk.radius, 4.0f);
  struct Case {
    Vector3 p;
    int32_t points;
  };
  // The first point is 3 above the disk and still scores 100, because only the distance within the
  // plane counts. Halfway out, the middle between 100 and 1 is 50.5, which pays 51.
  for (const Case& c : {Case{{0, 3, 0}, 100}, Case{{2, 0, 0}, 51}, Case{{0, 0, 3.99f}, 1}, Case{{4.01f, 0, 0}, 0}}) {
    StuntRound round{};
    ScoreDiskTarget(c.p, disk, {1, 0, 0}, {0, 0, 1}, 100, round);
    EXPECT_EQ(round.IntScore, c.points) << c.p.x << " " << c.p.z;
    // The distance is stored for the miss at 4.01 as well, although it scores 0.
    EXPECT_NEAR(round.FloatScore, std::hypot(c.p.x, c.p.z), 1e-5f);
  }
  StuntRound round{};
  ScoreDiskTarget({2, 0, 0}, disk, {1, 0, 0}, {0, 0, 1}, 100, round);
  // Hit coordinates are fractions of the radius along the given axes: 2 of 4 is 0.5.
  EXPECT_FLOAT_EQ(round.hitCoords[0], 0.5f);

  // A disk of radius 0 (the edge dummy missing or on the centre) never
  // scores and never divides by zero.
  d.Set("flat", {{0, 0, 0}, {}});
  for (const char* edge : {"c", "missing"}) {
    const StuntDisk none = DiskFromDummies(d, "c", edge);
    EXPECT_FALSE(none.valid);
    StuntRound r{};
    // The point is the centre itself, the hardest case: dividing its offset by the radius would be
    // 0 / 0 and leave a NaN in the coordinates.
    ScoreDiskTarget({0, 0, 0}, none, {1, 0, 0}, {0, 0, 1}, 100, r);
    EXPECT_EQ(r.IntScore, 0);
    EXPECT_FALSE(std::isnan(r.hitCoords[0]));
  }
  EXPECT_FALSE(DiskFromDummies(d, "flat", "e").valid);  // no normal
}

TEST(StuntTargets, TheBatIsBestAtItsSweetSpotInTheIdealDirection) {
  // The bat runs 4 units along x. The hit and up dummies both stand at x = 3, which places the
  // sweet spot; from there the first points along z, the ideal direction, and the second along y,
  // the limit of the cone.
  const StuntDummies d = Dummies({{"dummy_baseball_area_left", {0, 0, 0}},
                                  {"dummy_baseball_area_right", {4, 0, 0}},
                                  {"dummy_baseball_area_hit", {3, 0, 1}},
                                  {"dummy_baseball_area_up", {3, 1, 0}}});
  const StuntTargets t = BuildStuntTargets(STUNT_BASEBALL, d);
  ASSERT_TRUE(t.bat.valid);
  // The sweet spot is measured from the left end and the rest is what remains to the right end: 3
  // + 1 = 4. The two sides therefore fade over different lengths.
  EXPECT_FLOAT_EQ(t.bat.sweetSpot, 3.0f);
  EXPECT_FLOAT_EQ(t.bat.rest, 1.0f);
  EXPECT_FLOAT_EQ(BatHitQuality({3, 0, 0.5f}, t.bat, 0.0f), 1.0f);
  // Linear along the bat with the constant 0: halfway to the sweet spot.
  EXPECT_NEAR(BatHitQuality({1.5f, 0, 0.5f}, t.bat, 0.0f), 0.5f, 1e-5f);
  // At the cone's limit (straight up) or the bat's ends: nothing.
  EXPECT_NEAR(BatHitQuality({3, 0.5f, 0}, t.bat, 0.0f), 0.0f, 1e-5f);
  // One unit past the sweet spot uses up the whole rest of 1, so the quality is 0 here, while 1.5
  // units to the left of it still leaves half.
  EXPECT_NEAR(BatHitQuality({4, 0, 0.5f}, t.bat, 0.0f), 0.0f, 1e-5f);
  // A curve bends the middle but keeps the ends.
  EXPECT_LT(BatHitQuality({1.5f, 0, 0.5f}, t.bat, 3.0f), 0.5f);
  // The curve must map 1 to 1, or a perfect hit would lose quality whenever the constant is tuned.
  EXPECT_FLOAT_EQ(BatHitQuality({3, 0, 0.5f}, t.bat, 3.0f), 1.0f);
  // Without the dummies there is no bat.
  EXPECT_EQ(BatHitQuality({3, 0, 0.5f}, BuildStuntTargets(STUNT_BASEBALL, StuntDummies()).bat, 0.0f),
            0.0f);
}

TEST(StuntTargets, ArenasTheirFilesAndTheBasketOrder) {
  // Kinds 1 and 8 are the ends of the first arena's range. Kind 0 belongs to the second arena
  // together with 9 and above, so a plain "less than 9" test would be wrong.
  EXPECT_STREQ(StuntDummyFile(1), "data/tracks/stunt/stunt1/a/data/dummies.qed");
  EXPECT_STREQ(StuntDummyFile(8), "data/tracks/stunt/stunt1/a/data/dummies.qed");
  for (const int32_t kind : {0, 9, 14, 15})
    EXPECT_STREQ(StuntDummyFile(kind), "data/tracks/stunt/stunt2/a/data/dummies.qed") << kind;

  // Every basket placed at x = its number: read back in the order of the
  // letters and numbers.
  StuntDummies d;
  // The letters have one, two or three baskets each, so a basket's number can't be computed from
  // its letter and has to follow this list.
  const char* order[18] = {"a_01", "b_01", "b_02", "c_01", "c_02", "d_01", "e_01", "e_02", "f_01",
                           "f_02", "g_01", "g_02", "h_01", "h_02", "h_03", "i_01", "i_02", "j_01"};
  for (int i = 0; i < 18; ++i) {
    // The array starts at 0 but basket numbers at 1, hence i + 1. The edge lies 0.5 from the
    // centre because a disk without a radius would not be valid.
    d.Set(std::string("dummy_basket_center_") + order[i], {{float(i + 1), 0, 0}, {0, 1, 0}});
    d.Set(std::string("dummy_basket_edge_") + order[i], {{float(i + 1), 0, 0.5f}, {}});
  }
  const StuntTargets t = BuildStuntTargets(0, d);
  EXPECT_EQ(t.arena, 2);
  for (int i = 0; i < 18; ++i) {
    EXPECT_TRUE(t.baskets[i].valid) << i;
    EXPECT_FLOAT_EQ(t.baskets[i].centre.x, float(i + 1)) << i;
  }
  // Points depend on the letter alone, from 10 for a down to 1 for j; the three h baskets, numbers
  // 13 to 15, all pay 3. Entry 0 stands for no basket and pays nothing, as does 19, past the end.
  const int32_t points[19] = {0, 10, 9, 9, 8, 8, 7, 6, 6, 5, 5, 4, 4, 3, 3, 3, 2, 2, 1};
  for (int32_t b = 0; b <= 18; ++b) EXPECT_EQ(BasketPoints(b), points[b]) << b;
  EXPECT_EQ(BasketPoints(19), 0);
  // Arena 2 reads no arena-1 target.
  EXPECT_FALSE(t.highJumpBar.valid);
}

TEST(StuntTargets, TheDummyTableIsReadWithoutRunningItsCode) {
  // The libraries must be open before the script runs, because it calls setmetatable and error.
  ScriptState state{"dummies"};
  state.OpenLibraries();
  // The metatable raises an error as soon as a missing key is looked up through it, so the reader
  // has to use raw access. The other entries cover a position that is not finite, a value that is
  // no table and a key that is no string.
  const std::string script =
      "local meta = { __index = function() error('no') end }\n"
      "Dummies = {\n"
      "  dummy_ring_center = { Position = {1, 2, 3}, Orientation = { y = {0, 0, 1} } },\n"
      "  dummy_ring_edge = { Position = {1, 4, 3} },\n"
      "  dummy_nan = { Position = {0/0, 0, 0} },\n"
      "  dummy_huge = { Position = {1/0, 0, 0} },\n"
      "  dummy_meta = setmetatable({}, meta),\n"
      "  dummy_text = 'not a table',\n"
      "  [7] = { Position = {1, 1, 1} },\n"
      "}\n";
  ASSERT_EQ(state.RunBuffer(script.data(), script.size(), "dummies"), kScriptOk);
  const StuntDummies dummies = ReadStuntDummies(state.State());
  EXPECT_EQ(dummies.Count(), 3u);  // the centre, the edge and the empty one
  const StuntDisk disk = DiskFromDummies(dummies, "dummy_ring_center", "dummy_ring_edge");
  ASSERT_TRUE(disk.valid);
  // The normal is the y axis of the centre's orientation, here (0, 0, 1). The edge dummy has no
  // orientation and is accepted all the same.
  EXPECT_FLOAT_EQ(disk.normal.z, 1.0f);
  EXPECT_FLOAT_EQ(disk.radius, 2.0f);
  EXPECT_EQ(dummies.Find("dummy_nan"), nullptr);
  EXPECT_EQ(dummies.Find("dummy_huge"), nullptr);
  ASSERT_NE(dummies.Find("dummy_meta"), nullptr);
  // An entry without a position is kept with the default one instead of being dropped.
  EXPECT_EQ(dummies.Find("dummy_meta")->position, Vector3());
  // The reader must leave the Lua stack as it found it, on the paths that skip an entry too.
  EXPECT_EQ(lua_gettop(state.State()), 0);
}

TEST(StuntProps, TheRegistryNamesAndIndices) {
  struct Case {
    const char* name;
    int32_t index;
  };
  // Indices are a group's start plus an offset. Curling disks go three to a letter, so h_02 is 7 *
  // 3 + 2 = 23. Single dart fields start at 24 with an a suffix and at 44 otherwise, so vb is 44 +
  // 4 = 48. Each puppet takes six places, itself and five sledge parts, so puppet 16 is 158 + 15 *
  // 6 = 248.
  const Case cases[] = {
      {"dyn_curling_disk_a_00", 0},     {"dyn_curling_disk_h_02", 23},     {"DYN_CURLING_DISK_B_01", 4},
      {"dyn_curling_disk_i_00", -1},    {"dyn_dart_single_ia_00", 24},     {"dyn_dart_single_xxa_00", 43},
      {"dyn_dart_single_vb_00", 48},    {"dyn_dart_single_xx_00", 63},     {"dyn_dart_double_iv_00", 67},
      {"dyn_dart_double_xxa_00", 83},   {"dyn_dart_triple_i_00", 84},      {"dyn_dart_triple_xix_00", 102},
      {"dyn_dart_single_zz_00", -1},    {"dyn_dart_single_ix", -1},        {"dyn_dart_bullseye_00", 104},
      {"dyn_hearts_ace_00", 105},       {"dyn_hearts_king_00", 117},       {"dyn_clubs_two_00", 119},
      {"dyn_spades_king_00", 156},      {"dyn_spades_joker_0", -1},        {"dyn_joker_00", 157},
      {"dyn_training_puppet_01", 158},  {"dyn_training_puppet_16", 248},   {"dyn_sledge_parta_01", 159},
      {"dyn_sledge_partb_02", 160},     {"dyn_sledge_partc_02", 161},      {"dyn_sledge_partb_01", 162},
      {"dyn_sledge_partc_01", 163},     {"dyn_sledge_partc_31", 253},      {"bowling_pin_01", 254},
      {"bowling_pin_10", 263},          {"dyn_basketball_h_03", 278},      {"dyn_doll_torso_00", 293},
      {"dyn_sledge_parta_17", 294},     {"dyn_sledge_partc_36", 303},      {"", -1},
      {"rock", -1},
      // Puppets beyond the sixteen and their sledges would write past the
      // registry: no props.
      {"dyn_training_puppet_17", -1},   {"dyn_training_puppet_99999999999", -1},
      {"dyn_sledge_parta_19", -1},      {"dyn_sledge_partb_33x", -1},      {"dyn_sledge_partz_01", -1},
      {"dyn_training_puppet_00", -1},
  };
  for (const Case& c : cases) {
    const int32_t index = StuntPropIndex(c.name);
    EXPECT_EQ(index, c.index) << c.name;
    EXPECT_LT(index, kStuntPropCount) << c.name;
  }
  // Cards by name agree with the card scoring's indices.
  EXPECT_EQ(CardFromIndex(StuntPropIndex("dyn_diamonds_five_00")).suit, 3);
  // Each suit takes 13 places from the ace up, and diamonds are the third suit: 105 + 26 + 4 =
  // 135, the five.
  EXPECT_EQ(CardFromIndex(StuntPropIndex("dyn_diamonds_five_00")).value, 5);
  // Dart fields by name agree with the darts scoring.
  EXPECT_EQ(DartFromIndex(StuntPropIndex("dyn_dart_double_vii_00")).number, 7);
  // Doubles start at 64, so vii is 64 + 6 = 70, which the darts scoring reads as a double 7.
  EXPECT_EQ(DartFromIndex(StuntPropIndex("dyn_dart_double_vii_00")).multiplier, 2);

  struct Slot {
    int32_t position, slot;
  };
  // Slots run in four rows, each counted down from its highest position: 138 to 131 give 0 to 7,
  // 145 to 139 give 8 to 14, 151 to 146 give 15 to 20 and 156 to 152 give 21 to 25. Both ends of
  // every row are checked, as are the positions just outside, 130 and 157.
  for (const Slot& s : {Slot{138, 0}, Slot{131, 7}, Slot{145, 8}, Slot{139, 14}, Slot{151, 15}, Slot{146, 20},
                        Slot{156, 21}, Slot{152, 25}, Slot{130, -1}, Slot{157, -1}, Slot{105, -1}})
    EXPECT_EQ(VisibleSlot(s.position), s.slot) << s.position;
}

}  // namespace
}  // namespace vv
