// A wire between two bodies on its own: its shape, its settling, its
// activity and its drawing into the renderer's dynamic buffers.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "RenderFixture.h"
#include "physics/RigidBody.h"
#include "render/DeviceBuffer.h"
#include "world/Wire.h"

namespace vv {
namespace {

bool Finite(const Vector3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

struct Poles {
  explicit Poles(float apart, float height = 6.0f) {
    a.transform.SetTranslation({0, 0, 0});
    b.transform.SetTranslation({apart, 0, 0});
    wire.Setup({0, height, 0}, {apart, height, 0}, &a, &b);
  }
  RigidBody a, b;
  Wire wire;
};

TEST(Wire, TheSaggingArcGivesTheLengthAndTheChainSettlesBetweenThePoles) {
  const struct {
    float apart, length, segment;
  } cases[] = {{20, 20.0749f, 1.18088f}, {10, 10.1493f, 0.597019f}};
  for (const auto& c : cases) {
    Poles p(c.apart);
    Wire& w = p.wire;
    EXPECT_NEAR(w.length, c.length, 2e-4f) << c.apart;
    EXPECT_NEAR(w.segmentLength, c.segment, 2e-5f) << c.apart;
    EXPECT_FALSE(w.active);
    EXPECT_EQ(w.centre, (Vector3{c.apart / 2, 6, 0}));
    EXPECT_EQ(w.radius, c.apart + 5);
    // Settled: the points in order between the poles, the middle lowest,
    // about the sag below the ends; at rest and in their rest places.
    for (int i = 0; i + 1 < Wire::kPoints; ++i) EXPECT_LT(w.current[i].x, w.current[i + 1].x) << i;
    EXPECT_GT(w.current[0].x, 0.0f);
    EXPECT_LT(w.current[15].x, c.apart);
    EXPECT_NEAR(w.current[7].y, 6.0f - Wire::kSag, 0.2f) << c.apart;
    for (int i = 0; i < Wire::kPoints; ++i) {
      EXPECT_EQ(w.current[i], w.rest[i]);
      EXPECT_EQ(w.previous[i], w.rest[i]);
    }
  }
}

TEST(Wire, EndsTooCloseForAnArcHangAsAStraightChain) {
  for (float apart : {1.5f, 1.0f, 0.0f}) {
    Poles p(apart);
    EXPECT_EQ(p.wire.length, apart);
    for (int i = 0; i < Wire::kPoints; ++i) {
      EXPECT_TRUE(Finite(p.wire.current[i])) << apart << " " << i;
      EXPECT_NEAR(p.wire.current[i].y, 6.0f, 0.3f) << apart << " " << i;
    }
  }
}

TEST(Wire, AWokenWireMovesUntilFourSecondsAfterItsPolesRest) {
  Poles p(20);
  Wire& w = p.wire;
  // A pole awake keeps it going; its shape moved by the pole.
  w.Activate(4.0f);
  p.a.flags |= kBodyEnabled;
  p.a.transform.SetTranslation({0, 0, 1});
  for (int step = 0; step < 600; ++step) w.Simulate(0.01f, true);
  EXPECT_TRUE(w.active);
  EXPECT_EQ(w.activityTime, Wire::kActivity);
  // Both asleep: 4 s more, then it stops where it is.
  p.a.flags &= ~kBodyEnabled;
  int steps = 0;
  while (w.active && steps < 1000) w.Simulate(0.01f, true), ++steps;
  EXPECT_NEAR(steps, 401, 1);
  EXPECT_NE(w.current[7], w.rest[7]);
  // The reset brings back the rest shape, at rest.
  w.Reset();
  EXPECT_EQ(w.current[7], w.rest[7]);
  EXPECT_FALSE(w.active);
}

class WireDraw : public test::PerspectiveTest {};

TEST_F(WireDraw, VisibleWiresAreOneStripAndNoneInViewLocksNothing) {
  std::vector<std::unique_ptr<Wire>> wires;
  RigidBody body;
  for (float z : {2.0f, 12.0f, -30.0f}) {
    wires.push_back(std::make_unique<Wire>());
    wires.back()->Setup({-3, 1, z}, {3, 1, z}, &body, &body);
  }
  camera.world = Matrix4::Identity();
  View();
  IndexBuffer* ib = Device().GetDynamicIndexBuffer0();
  VertexBuffer* vb = Device().GetDynamicVertexBuffer(0x142, 24);
  ASSERT_NE(ib, nullptr);
  ib->lastLockSize = vb->lastLockSize = 0;
  Material material;
  material.flags = kMaterialTwoSided;
  // The two in front: 36 vertices each, joined by degenerate triangles.
  Wire::RenderAll(wires, Device(), camera, material);
  EXPECT_EQ(vb->lastLockSize, 2u * 36 * 24);
  EXPECT_EQ(ib->lastLockSize, (38u * 2 - 2) * 2);
  // The ribbon shows where its middle hangs (0.1 m tall, 2 m off).
  const Vector3 middle = wires[0]->current[8];
  const auto [x, y] = PixelOf(middle);
  bool white = false;
  for (int dy = -1; dy <= 1; ++dy) white = white || Rgb(x, y + dy) == 0xFFFFFFu;
  EXPECT_TRUE(white) << x << " " << y;
  // Turned away from all of them: nothing locked.
  ib->lastLockSize = vb->lastLockSize = 0;
  camera.world.SetRow(0, {-1, 0, 0});
  camera.world.SetRow(2, {0, 0, -1});
  camera.world.SetTranslation({0, 0, -40});
  View();
  wires.pop_back();
  Wire::RenderAll(wires, Device(), camera, material);
  EXPECT_EQ(vb->lastLockSize, 0u);
  EXPECT_EQ(ib->lastLockSize, 0u);
}

}  // namespace
}  // namespace vv
