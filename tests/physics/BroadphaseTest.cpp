#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "PhysicsTestSupport.h"
#include "core/MersenneTwister.h"
#include "physics/Broadphase.h"

namespace vv {
namespace {

using test::BoxBody;
using PairSet = std::set<std::pair<const RigidBody*, const RigidBody*>>;

std::pair<const RigidBody*, const RigidBody*> Ordered(const RigidBody* a, const RigidBody* b) {
  return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
}

// The pairs the proxies' overlap lists report, checking on the way that
// every pair is listed by both proxies, that the counts agree and that each
// list is in ascending serial order.
PairSet ListedPairs(const std::vector<std::unique_ptr<BoxBody>>& bodies, const std::vector<bool>& inside) {
  PairSet pairs;
  for (size_t i = 0; i < bodies.size(); ++i) {
    if (!inside[i]) continue;
    const BroadphaseProxy& proxy = bodies[i]->body.proxy;
    int count = 0;
    uint64_t lastSerial = 0;
    for (OverlapNode* n = proxy.overlaps; n; n = n->next, ++count) {
      EXPECT_GT(n->Partner()->serial, lastSerial);
      lastSerial = n->Partner()->serial;
      OverlapPair* pair = OverlapPair::FromNode(n);
      EXPECT_TRUE((pair->Proxy1() == &proxy) != (pair->Proxy2() == &proxy));
      pairs.insert(Ordered(&proxy.body[0], n->Partner()->body));
    }
    EXPECT_EQ(count, proxy.overlapCount);
  }
  return pairs;
}

// What the broad phase must report: boxes overlapping (touching included)
// on x and z, quantised as the broad phase quantises them, that pass the
// pair filter.
PairSet BruteForcePairs(const std::vector<std::unique_ptr<BoxBody>>& bodies, const std::vector<bool>& inside) {
  PairSet pairs;
  auto fixed = [](float v) { return std::lrint(v * 1024.0f); };
  for (size_t i = 0; i < bodies.size(); ++i)
    for (size_t j = i + 1; j < bodies.size(); ++j) {
      if (!inside[i] || !inside[j]) continue;
      const RigidBody& a = bodies[i]->body;
      const RigidBody& b = bodies[j]->body;
      bool overlap = true;
      for (int c : {0, 2}) {
        long ca = fixed(a.Position()[c]), cb = fixed(b.Position()[c]);
        long ha = fixed(a.shape->box.halfExtents[c]), hb = fixed(b.shape->box.halfExtents[c]);
        overlap = overlap && std::labs(ca - cb) <= ha + hb;
      }
      if (overlap && Broadphase::PairAllowed(a.proxy, b.proxy)) pairs.insert(Ordered(&a, &b));
    }
  return pairs;
}

// Positions on a grid of 4/1024 and half extents of 4k+1 /1024: a minimum
// never equals a maximum, so the incremental result is exact.
float GridCoordinate(MersenneTwister& random, float range) {
  return std::round(random.NextSigned() * range * 256.0f) / 256.0f;
}

TEST(BroadphaseTest, RandomMotionMatchesBruteForce) {
  MersenneTwister random;
  random.Seed(20261214);
  const int kBodies = 240;
  std::vector<std::unique_ptr<BoxBody>> bodies;
  std::vector<bool> inside(kBodies, true);
  NodeList<RigidBody> active;
  Broadphase broadphase;
  for (int i = 0; i < kBodies; ++i) {
    Vector3 half;
    for (int c = 0; c < 3; ++c) half[c] = float(4 * (1 + random.Next() % 700) + 1) / 1024.0f;
    // Spread over more than the bucket range, so ends beyond it are covered.
    Vector3 position{GridCoordinate(random, 120.0f), 0.0f, GridCoordinate(random, 120.0f)};
    if (i % 40 == 0) position.x += 800.0f;
    auto body = std::make_unique<BoxBody>(half, position);
    body->body.proxy.category = 1u << (random.Next() % 3);
    body->body.proxy.collideMask = random.Next() % 8;
    body->body.proxy.groupId = int32_t(random.Next() % 40);  // 0: none
    broadphase.AddBody(body->body);
    if (i % 3 != 0) active.PushBack(&body->body);
    bodies.push_back(std::move(body));
  }
  ASSERT_EQ(ListedPairs(bodies, inside), BruteForcePairs(bodies, inside));

  for (int step = 0; step < 300; ++step) {
    for (RigidBody* body : active) {
      Vector3 p = body->Position();
      p.x += GridCoordinate(random, 1.5f);
      p.z += GridCoordinate(random, 1.5f);
      body->SetPosition(p);
    }
    broadphase.UpdateActive(active);
    ASSERT_EQ(ListedPairs(bodies, inside), BruteForcePairs(bodies, inside)) << "step " << step;
    // Now and then a resting body is teleported, or leaves and comes back.
    int k = int(random.Next() % kBodies);
    if (k % 3 == 0) {
      RigidBody& body = bodies[k]->body;
      if (!inside[k]) {
        broadphase.AddBody(body);
      } else if (step % 2) {
        broadphase.RemoveProxy(body.proxy);
      } else {
        body.SetPosition({GridCoordinate(random, 120.0f), 0.0f, GridCoordinate(random, 120.0f)});
        broadphase.UpdateBody(body);
      }
      if (step % 2 || !inside[k]) inside[k] = !inside[k];
    }
    PairSet listed = ListedPairs(bodies, inside);
    ASSERT_EQ(listed, BruteForcePairs(bodies, inside)) << "step " << step;
    ASSERT_EQ(int64_t(listed.size()), broadphase.PairCount());
  }
}

TEST(BroadphaseTest, OverlapOrderDoesNotDependOnMemoryLayout) {
  // The same bodies inserted in the same order, once lying in ascending and
  // once in descending memory, list their partners in the same order.
  constexpr int kCount = 12;
  auto partnerOrder = [](bool reversed) {
    std::vector<std::unique_ptr<BoxBody>> storage;
    for (int i = 0; i < kCount; ++i) storage.push_back(std::make_unique<BoxBody>(Vector3{1, 1, 1}));
    std::sort(storage.begin(), storage.end(), [&](auto& a, auto& b) { return reversed ? a > b : a < b; });
    Broadphase broadphase;
    for (int i = 0; i < kCount; ++i) {
      storage[i]->body.SetPosition({0.3f * float(i), 0, 0.2f * float(i % 3)});
      storage[i]->body.owner = reinterpret_cast<void*>(intptr_t(i));
      broadphase.AddBody(storage[i]->body);
    }
    std::vector<intptr_t> order;
    for (auto& b : storage)
      for (OverlapNode* n = b->body.proxy.overlaps; n; n = n->next)
        order.push_back(reinterpret_cast<intptr_t>(n->Partner()->body->owner));
    return order;
  };
  std::vector<intptr_t> ascending = partnerOrder(false);
  EXPECT_FALSE(ascending.empty());
  EXPECT_EQ(ascending, partnerOrder(true));
}

TEST(BroadphaseTest, PairFilter) {
  struct Case {
    uint32_t categoryA, maskA, categoryB, maskB;
    int32_t groupA, groupB;
    bool pairs;
  };
  const Case cases[] = {
      {1, 1, 1, 1, 0, 0, true},
      {1, 0, 2, 1, 0, 0, true},    // B wants A
      {1, 2, 2, 0, 0, 0, true},    // A wants B
      {1, 1, 2, 2, 0, 0, false},   // neither wants the other
      {1, 1, 1, 1, 7, 7, false},   // one car
      {1, 1, 1, 1, 7, 8, true},
      {1, 1, 1, 1, 0, 7, true},
  };
  for (const Case& c : cases) {
    Broadphase broadphase;
    BoxBody a({1, 1, 1}), b({1, 1, 1}, {0.5f, 0, 0.5f});
    a.body.proxy.category = c.categoryA;
    a.body.proxy.collideMask = c.maskA;
    a.body.proxy.groupId = c.groupA;
    b.body.proxy.category = c.categoryB;
    b.body.proxy.collideMask = c.maskB;
    b.body.proxy.groupId = c.groupB;
    broadphase.AddBody(a.body);
    broadphase.AddBody(b.body);
    // Also through a move: b leaves and comes back.
    b.body.SetPosition({20, 0, 0});
    broadphase.UpdateBody(b.body);
    b.body.SetPosition({0.5f, 0, 0.5f});
    broadphase.UpdateBody(b.body);
    EXPECT_EQ(a.body.proxy.overlapCount, c.pairs ? 1 : 0);
    EXPECT_EQ(broadphase.PairCount(), c.pairs ? 1 : 0);
  }
}

TEST(BroadphaseTest, TouchingPairsWhenCreatedButNotWhenMovedOntoEqualValue) {
  Broadphase broadphase;
  BoxBody a({1, 1, 1}), b({1, 1, 1}, {2, 0, 0});  // a's max x = b's min x
  broadphase.AddBody(a.body);
  broadphase.AddBody(b.body);
  EXPECT_EQ(broadphase.PairCount(), 1);

  BoxBody c({1, 1, 1}, {2.5f, 0, 10}), d({1, 1, 1}, {0, 0, 10});
  broadphase.AddBody(c.body);
  broadphase.AddBody(d.body);
  ASSERT_EQ(d.body.proxy.overlapCount, 0);
  c.body.SetPosition({2, 0, 10});  // c's minimum moves down onto d's maximum
  broadphase.UpdateBody(c.body);
  EXPECT_EQ(d.body.proxy.overlapCount, 0);
  c.body.SetPosition({1.5f, 0, 10});
  broadphase.UpdateBody(c.body);
  EXPECT_EQ(d.body.proxy.overlapCount, 1);
  c.body.SetPosition({2, 0, 10});  // back onto the equal value: no unpairing
  broadphase.UpdateBody(c.body);
  EXPECT_EQ(d.body.proxy.overlapCount, 1);
}

TEST(BroadphaseTest, EnclosedBoxPairsOnlyOnceMarkersCross) {
  Broadphase broadphase;
  BoxBody big({11, 11, 11}), small({1, 1, 1});
  broadphase.AddBody(big.body);
  broadphase.AddBody(small.body);
  EXPECT_EQ(broadphase.PairCount(), 0);
  big.body.SetPosition({0.5f, 0, 0});  // no marker crosses another
  broadphase.UpdateBody(big.body);
  EXPECT_EQ(broadphase.PairCount(), 0);
  small.body.SetPosition({13, 0, 0});  // out past big's maximum...
  broadphase.UpdateBody(small.body);
  EXPECT_EQ(broadphase.PairCount(), 0);
  small.body.SetPosition({0, 0, 0});  // ...and back in: its minimum crosses it
  broadphase.UpdateBody(small.body);
  EXPECT_EQ(broadphase.PairCount(), 1);
}

TEST(BroadphaseTest, QuerySphereMatchesStrictBruteForce) {
  MersenneTwister random;
  random.Seed(77);
  std::vector<std::unique_ptr<BoxBody>> bodies;
  Broadphase broadphase;
  for (int i = 0; i < 200; ++i) {
    Vector3 half{0.2f + 2 * random.NextUniform(), 0.2f + random.NextUniform(), 0.2f + 2 * random.NextUniform()};
    Vector3 position{50 * random.NextSigned(), 3 * random.NextSigned(), 50 * random.NextSigned()};
    bodies.push_back(std::make_unique<BoxBody>(half, position));
    bodies.back()->Turn({random.NextSigned(), random.NextSigned(), 1.0f}, random.NextSigned());
    broadphase.AddBody(bodies.back()->body);
  }
  for (int q = 0; q < 200; ++q) {
    Vector3 point{50 * random.NextSigned(), 3 * random.NextSigned(), 50 * random.NextSigned()};
    float radius = 6 * random.NextUniform();
    RigidBody* out[256];
    int count = broadphase.QuerySphere(out, 256, point, radius);
    std::set<const RigidBody*> found(out, out + count);
    EXPECT_EQ(found.size(), size_t(count));  // each body once
    std::set<const RigidBody*> expected;
    for (auto& b : bodies) {
      const BroadphaseProxy& p = b->body.proxy;
      long x[3] = {std::lrint(point.x * 1024), std::lrint(point.y * 1024), std::lrint(point.z * 1024)};
      long r = std::lrint(radius * 1024);
      bool inside = true;
      for (int c = 0; c < 3; ++c) inside = inside && std::labs(x[c] - p.centre[c]) - p.half[c] - r < 0;
      if (inside) expected.insert(&b->body);
    }
    EXPECT_EQ(found, expected);
    if (count > 1) {
      EXPECT_EQ(broadphase.QuerySphere(out, 1, point, radius), 1);
    }
  }
  // A radius of 0 at a box's centre still finds it: the box itself has
  // extent. A point on a face with radius 0 does not (the test is strict).
  RigidBody* out[4];
  BoxBody lone({1, 1, 1}, {300, 0, 300});
  broadphase.AddBody(lone.body);
  EXPECT_EQ(broadphase.QuerySphere(out, 4, {300, 0, 300}, 0.0f), 1);
  EXPECT_EQ(broadphase.QuerySphere(out, 4, {301, 0, 300}, 0.0f), 0);
  EXPECT_EQ(broadphase.QuerySphere(out, 0, {300, 0, 300}, 1.0f), 0);
}

TEST(BroadphaseTest, FrameMovesBodiesAndQueriesIntoRange) {
  Broadphase broadphase;
  Matrix4 frame;
  frame.SetTranslation({-1000, 0, 0});
  broadphase.SetFrame(frame);
  broadphase.SetRange(100.0f);
  BoxBody a({1, 1, 1}, {1000, 0, 0}), b({1, 1, 1}, {1001.5f, 0, 0});
  broadphase.AddBody(a.body);
  broadphase.AddBody(b.body);
  EXPECT_EQ(a.body.proxy.centre[0], 0);
  EXPECT_EQ(broadphase.PairCount(), 1);
  broadphase.SetRange(768.0f);  // the buckets move; the bodies stay sorted
  b.body.SetPosition({1003, 0, 0});
  broadphase.UpdateBody(b.body);
  EXPECT_EQ(broadphase.PairCount(), 0);
  RigidBody* out[2];
  ASSERT_EQ(broadphase.QuerySphere(out, 2, {1003, 0, 0}, 0.5f), 1);
  EXPECT_EQ(out[0], &b.body);
  // Both axes are kept in ascending order, bucket markers included.
  for (int axis = 0; axis < 2; ++axis)
    for (SortMarker* m = broadphase.Head(axis); m && m->next; m = m->next) EXPECT_LE(m->value, m->next->value);
}

TEST(BroadphaseTest, FarAndBrokenCoordinatesStaySafe) {
  Broadphase broadphase;
  BoxBody near({1, 1, 1}), far({1, 1, 1}, {1e9f, 0, -1e30f}), broken({1, 1, 1}, {NAN, NAN, 5000});
  for (BoxBody* b : {&near, &far, &broken}) broadphase.AddBody(b->body);
  far.body.SetPosition({-1e12f, 1e20f, INFINITY});
  broadphase.UpdateBody(far.body);
  broken.body.SetPosition({0.5f, 0, 0.5f});
  broadphase.UpdateBody(broken.body);
  EXPECT_EQ(near.body.proxy.overlapCount, 1);
  RigidBody* out[4];
  EXPECT_EQ(broadphase.QuerySphere(out, 4, {1e30f, 0, 0}, 1.0f), 0);
  EXPECT_EQ(broadphase.QuerySphere(out, 4, {NAN, 0, 0}, INFINITY), 3);
  EXPECT_EQ(broadphase.QuerySphere(out, 4, {0, 0, 0}, 2.0f), 2);
  for (BoxBody* b : {&near, &far, &broken}) broadphase.RemoveProxy(b->body.proxy);
  EXPECT_EQ(broadphase.PairCount(), 0);
}

}  // namespace
}  // namespace vv
