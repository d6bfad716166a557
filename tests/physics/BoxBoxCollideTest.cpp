/*
 * Checks box contacts and overlap answers on arrangements whose results can be worked out by hand,
 * and on random pairs where the two must agree. Collide hands two boxes and their transforms to
 * BoxBoxCollide, which fills the records up to a budget and returns how many it wrote.
 * BoxBoxContacts takes whole bodies instead and chooses between a compound's hull boxes and its
 * whole box. Normals point from the second box towards the first, so the order of the arguments
 * matters throughout. The clipping and culling helpers are also tested directly on flat points.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "PhysicsTestSupport.h"
#include "core/MersenneTwister.h"
#include "physics/BoxBoxCollide.h"

namespace vv {
namespace {

using test::BoxBody;

// A box with half sizes of 1, turned by 45 degrees, reaches this far from its centre.
const float kRoot2 = std::sqrt(2.0f);

int Collide(const BoxBody& a, const BoxBody& b, ContactRecord* out, int budget) {
  return BoxBoxCollide(a.shape.box, a.body.transform, b.shape.box, b.body.transform, out, budget);
}

void ExpectVectorNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(BoxBoxCollideTest, BoxRestingFlatGivesFourCornerContacts) {
  // Sizes are half extents: the ground's top is at 0.5 and the box's bottom at 0.99 - 0.5 = 0.49,
  // which gives the depth of 0.01.
  BoxBody ground({5, 0.5f, 5}), box({0.5f, 0.5f, 0.5f}, {1, 0.99f, -2});
  for (int budget : {8, 4}) {
    ContactRecord out[8];
    ASSERT_EQ(Collide(box, ground, out, budget), 4) << budget;
    std::set<std::pair<float, float>> corners;
    for (int i = 0; i < 4; ++i) {
      ExpectVectorNear(out[i].normal, {0, 1, 0});  // from box 2 towards box 1
      EXPECT_NEAR(out[i].depth, 0.01f, 1e-5f);
      EXPECT_NEAR(out[i].position.y, 0.5f, 1e-5f);
      // Taking off the box's centre, x 1 and z -2, leaves the corner offsets. A set is used
      // because the order of the contacts does not matter here.
      corners.insert({out[i].position.x - 1, out[i].position.z + 2});
    }
    std::set<std::pair<float, float>> expected{{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}};
    EXPECT_EQ(corners, expected);
  }
  // Swapped roles: the normal still points from box 2 towards box 1.
  ContactRecord out[8];
  ASSERT_EQ(Collide(ground, box, out, 8), 4);
  ExpectVectorNear(out[0].normal, {0, -1, 0});
}

TEST(BoxBoxCollideTest, SmallBudgetKeepsTheDeepestAndSpreadsTheRest) {
  BoxBody ground({5, 0.5f, 5}), box({0.5f, 0.5f, 0.5f}, {0, 0.985f, 0});
  box.Turn({1, 0, 1}, 0.02f);  // one corner lowest
  // Set again after the turn, so that the height does not depend on what Turn does to the
  // position.
  box.body.SetPosition({0, 0.985f, 0});
  ContactRecord all[8];
  // There is room for all four contacts here, so their largest depth is the reference for the
  // smaller budgets below.
  int n = Collide(box, ground, all, 8);
  ASSERT_EQ(n, 4);
  float deepest = 0.0f;
  for (int i = 0; i < n; ++i) deepest = std::max(deepest, all[i].depth);

  ContactRecord two[8];
  ASSERT_EQ(Collide(box, ground, two, 2), 2);
  // Exact equality is meant: a smaller budget selects among the contacts and must not alter their
  // depths.
  EXPECT_EQ(two[0].depth, deepest);
  // The second point is the one across the centroid: the opposite corner.
  EXPECT_LT(two[1].position.x * two[0].position.x, 0.0f);
  EXPECT_LT(two[1].position.z * two[0].position.z, 0.0f);

  ContactRecord one[8];
  ASSERT_EQ(Collide(box, ground, one, 1), 1);
  EXPECT_EQ(one[0].depth, deepest);
  // The boxes do overlap, but a budget of 0 still has to give no contacts.
  EXPECT_EQ(Collide(box, ground, one, 0), 0);
}

TEST(BoxBoxCollideTest, CrossedEdgesGiveOneContactAtTheMidpoint) {
  // Box 1's top edge runs along z at y = √2; box 2's bottom edge along x
  // at y = √2 - 0.1.
  BoxBody lower({1, 1, 1}), upper({1, 1, 1});
  lower.Turn({0, 0, 1}, float(M_PI / 4));
  upper.Turn({1, 0, 0}, float(M_PI / 4));
  upper.body.SetPosition({0, 2 * kRoot2 - 0.1f, 0});
  ContactRecord out[8];
  ASSERT_EQ(Collide(lower, upper, out, 8), 1);
  // The contact lies halfway between the two edges: the mean of √2 and √2 - 0.1 is √2 - 0.05.
  ExpectVectorNear(out[0].position, {0, kRoot2 - 0.05f, 0}, 1e-4f);
  ExpectVectorNear(out[0].normal, {0, -1, 0}, 1e-4f);
  EXPECT_NEAR(out[0].depth, 0.1f, 1e-4f);

  // Shifted along both edges, the contact follows the closest points.
  lower.body.SetPosition({0, 0, 0.3f});
  upper.body.SetPosition({0.2f, 2 * kRoot2 - 0.1f, 0});
  ASSERT_EQ(Collide(lower, upper, out, 8), 1);
  // The lower edge still has x = 0 and the upper one z = 0, so they cross at the same place as
  // before, although neither centre is above or below it any more.
  ExpectVectorNear(out[0].position, {0, kRoot2 - 0.05f, 0}, 1e-4f);
}

TEST(BoxBoxCollideTest, SeparatedBoxesGiveNoContacts) {
  struct Case {
    const char* name;
    Vector3 axis1;
    float angle1;
    Vector3 axis2;
    float angle2;
    Vector3 position2;
  };
  // Each name tells which axis separates the pair. At 3.6 the gap is certain, as one box reaches 1
  // and the other at most √3, about 1.73. In the last case the face axes do not help: the centres
  // are about 2.04 apart along them and the boxes together reach 2.71. Only the axis at right
  // angles to both edges shows the gap of 0.05.
  const Case cases[] = {
      {"box 1 x face", {0, 1, 0}, 0.0f, {1, 1, 1}, 0.3f, {3.6f, 0, 0}},
      {"box 1 y face", {0, 1, 0}, 0.0f, {1, 1, 1}, 0.3f, {0, 3.6f, 0}},
      {"box 1 z face", {0, 1, 0}, 0.0f, {1, 1, 1}, 0.3f, {0, 0, 3.6f}},
      {"box 2 face", {1, 1, 1}, 0.3f, {0, 1, 0}, 0.0f, {3.6f, 0, 0}},
      {"crossed edges", {0, 0, 1}, float(M_PI / 4), {1, 0, 0}, float(M_PI / 4), {0, 2 * kRoot2 + 0.05f, 0}},
  };
  for (const Case& c : cases) {
    BoxBody a({1, 1, 1}), b({1, 1, 1});
    a.Turn(c.axis1, c.angle1);
    b.Turn(c.axis2, c.angle2);
    b.body.SetPosition(c.position2);
    ContactRecord out[8];
    EXPECT_EQ(Collide(a, b, out, 8), 0) << c.name;
    EXPECT_FALSE(BoxBoxOverlap(a.body, a.shape.box, b.shape.box, b.body)) << c.name;
  }
}

TEST(BoxBoxCollideTest, RandomPairsAgreeWithTheOverlapTest) {
  MersenneTwister random;
  // A fixed seed gives the same 4000 pairs in each run, so the index in a failure message names a
  // pair that can be found again.
  random.Seed(99);
  int touching = 0;
  for (int i = 0; i < 4000; ++i) {
    BoxBody a({0.2f + random.NextUniform(), 0.2f + random.NextUniform(), 0.2f + random.NextUniform()});
    BoxBody b({0.2f + random.NextUniform(), 0.2f + random.NextUniform(), 0.2f + random.NextUniform()});
    a.Turn({random.NextSigned(), random.NextSigned(), random.NextSigned()}, 3 * random.NextSigned());
    b.Turn({random.NextSigned(), random.NextSigned(), random.NextSigned()}, 3 * random.NextSigned());
    a.body.SetPosition({random.NextSigned(), random.NextSigned(), random.NextSigned()});
    // The second box is spread 2.5 times as wide as the first, so that the run contains separate
    // pairs as well as touching ones.
    b.body.SetPosition(Vector3{random.NextSigned(), random.NextSigned(), random.NextSigned()} * 2.5f);
    ContactRecord out[8];
    int n = Collide(a, b, out, 8);
    bool overlap = BoxBoxOverlap(a.body, a.shape.box, b.shape.box, b.body);
    // Checked in one direction only: separate boxes must give no contacts, but an overlap without
    // contacts is let through.
    if (!overlap) {
      EXPECT_EQ(n, 0) << i;
    }
    touching += n > 0;
    for (int k = 0; k < n; ++k) {
      EXPECT_GE(out[k].depth, 0.0f);
      EXPECT_NEAR(out[k].normal.LengthSquared(), 1.0f, 1e-4f);
    }
  }
  // Without enough touching pairs the checks on depth and normal would hardly run and the test
  // would pass without proving much.
  EXPECT_GT(touching, 500);
}

TEST(BoxBoxCollideTest, OverlapCountsTouchingAndUsesEachBodysFrame) {
  BoxBody a({1, 1, 1}, {5, 0, 0}), b({1, 1, 1}, {7, 0, 0});
  a.Turn({0, 1, 0}, float(M_PI / 2));
  a.body.SetPosition({5, 0, 0});
  // The centres are 2 apart and each box reaches 1, so the faces just meet, and that counts as
  // overlap. Another 0.01 is enough to end it.
  EXPECT_TRUE(BoxBoxOverlap(a.body, a.shape.box, b.shape.box, b.body));
  b.body.SetPosition({7.01f, 0, 0});
  EXPECT_FALSE(BoxBoxOverlap(a.body, a.shape.box, b.shape.box, b.body));
  // An offset box: body 1's box sits 1 unit along its own x axis, which
  // the quarter turn points along world -z.
  BoxShape shifted{{1, 0, 0}, {0.5f, 0.5f, 0.5f}};
  b.body.SetPosition({5, 0, -2.4f});
  // The shifted box covers z from -1.5 to -0.5 and the other from -3.4 to -1.4, an overlap of 0.1.
  // With the offset along the world's x axis they would not meet.
  EXPECT_TRUE(BoxBoxOverlap(a.body, shifted, b.shape.box, b.body));
  b.body.SetPosition({5, 0, 2.4f});
  EXPECT_FALSE(BoxBoxOverlap(a.body, shifted, b.shape.box, b.body));
}

// A car-like compound: a whole box and two hull boxes side by side at its
// bottom, so that both rest on the ground.
struct CompoundBody : BoxBody {
  // The hulls cover z from -1.9 to -0.1 and from 0.1 to 1.9. Their bottoms are at -0.25 - 0.25 =
  // -0.5, level with the whole box's.
  BoxShape hulls[2] = {{{0, -0.25f, -1}, {1, 0.25f, 0.9f}}, {{0, -0.25f, 1}, {1, 0.25f, 0.9f}}};
  explicit CompoundBody(const Vector3& position) : BoxBody({1, 0.5f, 2}, position) {
    // Points to this object's own array, so the shape must not be used after the object is gone.
    shape.extraBoxes = hulls;
    body.flags |= kBodyCompound;
  }
};

TEST(BoxBoxCollideTest, CompoundHullTestsEachHullBoxWithItsOwnBudget) {
  CompoundBody car({0, 0.99f, 0});
  BoxBody ground({10, 0.5f, 10});
  struct Case {
    int budget;
    int expected;
  };
  // The budget applies to each hull and not to the pair of bodies: 2 gives 2 + 2 contacts. A flat
  // hull has just four corners to offer, so 4, 8 and 20 each give 4 + 4.
  for (Case c : {Case{8, 8}, Case{4, 8}, Case{2, 4}, Case{20, 8}}) {
    ContactRecord out[kMaxBoxBoxContacts];
    ASSERT_EQ(BoxBoxContacts(car.body, ground.body, out, c.budget), c.expected) << c.budget;
    for (int i = 0; i < c.expected; ++i) {
      ExpectVectorNear(out[i].normal, {0, 1, 0});
      // The first hull's contacts come first.
      EXPECT_EQ(out[i].position.z < 0, i < c.expected / 2) << i;
    }
    // Body 1 stays box 1 when the compound body is body 2.
    ASSERT_EQ(BoxBoxContacts(ground.body, car.body, out, c.budget), c.expected);
    ExpectVectorNear(out[0].normal, {0, -1, 0});
  }
  // Two compound bodies use their whole boxes.
  CompoundBody other({0, 0.99f - 1.0f, 0});
  ContactRecord out[kMaxBoxBoxContacts];
  // Using one body's two hulls would give eight contacts. The centres are one unit apart, so the
  // whole boxes just meet, and that is enough for four.
  EXPECT_EQ(BoxBoxContacts(car.body, other.body, out, 8), 4);
  // The flag without the boxes is a plain box.
  car.shape.extraBoxes = nullptr;
  EXPECT_EQ(BoxBoxContacts(car.body, ground.body, out, 8), 4);
}

TEST(BoxBoxCollideTest, IntersectRectQuadClipsToTheRectangle) {
  struct Case {
    const char* name;
    float quad[8];
    int expected;
  };
  // A quad is four x, y pairs, and the rectangle runs from -1 to 1 both ways. The diamond's sides
  // cut off each corner, for example at (1, 0.5) and (0.5, 1), which makes eight points. A quad
  // that covers everything gives the rectangle's own four corners.
  const Case cases[] = {
      {"inside", {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f}, 4},
      {"diamond over the corners", {1.5f, 0, 0, 1.5f, -1.5f, 0, 0, -1.5f}, 8},
      {"covering", {-3, -3, 3, -3, 3, 3, -3, 3}, 4},
      {"outside", {2, 0, 3, 0, 3, 1, 2, 1}, 0},
      {"half over an edge", {0, -0.5f, 2, -0.5f, 2, 0.5f, 0, 0.5f}, 4},
  };
  const float half[2] = {1, 1};
  for (const Case& c : cases) {
    // Room for eight points, the most that a convex quad cut by a rectangle can have.
    float out[16];
    int n = IntersectRectQuad(half, c.quad, out);
    EXPECT_EQ(n, c.expected) << c.name;
    for (int i = 0; i < n; ++i) {
      EXPECT_LE(std::fabs(out[i * 2]), 1.0f) << c.name;
      EXPECT_LE(std::fabs(out[i * 2 + 1]), 1.0f) << c.name;
    }
  }
}

TEST(BoxBoxCollideTest, CullContactPointsSpreadsByAngle) {
  float octagon[16], hexagon[12];
  for (int i = 0; i < 8; ++i) {
    octagon[i * 2] = std::cos(float(i) * float(M_PI) / 4);
    octagon[i * 2 + 1] = std::sin(float(i) * float(M_PI) / 4);
  }
  for (int i = 0; i < 6; ++i) {
    // Centred on (3, -2) and not on the origin, so the right choice depends on measuring angles
    // from the middle of the points.
    hexagon[i * 2] = 3 + std::cos(float(i) * float(M_PI) / 3);
    hexagon[i * 2 + 1] = -2 + std::sin(float(i) * float(M_PI) / 3);
  }
  int chosen[8];
  CullContactPoints(8, octagon, 4, 2, chosen);
  // The start index comes first, then a point every 90 degrees: from 2 on, each second corner of
  // the octagon, back round to 0.
  EXPECT_EQ(std::vector<int>(chosen, chosen + 4), (std::vector<int>{2, 4, 6, 0}));
  CullContactPoints(6, hexagon, 3, 1, chosen);
  // Three points out of six are 120 degrees apart, which is again each second corner, here from 1
  // on.
  EXPECT_EQ(std::vector<int>(chosen, chosen + 3), (std::vector<int>{1, 3, 5}));
  // Points on one line have no area: every index is still chosen once.
  float line[8] = {0, 0, 1, 0, 2, 0, 3, 0};
  CullContactPoints(4, line, 3, 0, chosen);
  std::set<int> distinct(chosen, chosen + 3);
  EXPECT_EQ(distinct.size(), 3u);
}

}  // namespace
}  // namespace vv
