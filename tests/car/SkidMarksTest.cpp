#include "car/SkidMarks.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "CarEffectsTestSupport.h"
#include "render/DeviceBuffer.h"

namespace vv::test {
namespace {

const Vector3 kUp{0, 1, 0};
const Vector3 kFallback{1, 0, 0};

void Mark(SkidMarks& marks, const Vector3& p, int variant = 0, float intensity = 1.0f) {
  marks.AddPoint(&p, kUp, kFallback, intensity, 1.0f, variant);
}

// A straight strip along z from z0 to z1 in steps.
void Drive(SkidMarks& marks, float x, float z0, float z1, float step, int variant = 0) {
  const int n = int((z1 - z0) / step + 0.5f);
  for (int i = 0; i <= n; ++i) Mark(marks, {x, 0, z0 + float(i) * step}, variant);
}

Vector3 Mid(const SkidMarks& marks, int slot) {
  const EffectVertex& l = marks.Vertices()[slot];
  const EffectVertex& r = marks.Vertices()[slot + 1];
  return {(l.x + r.x) / 2, (l.y + r.y) / 2, (l.z + r.z) / 2};
}

TEST(SkidMarks, StripGrowsOnlyAfterEachHalfMetreOfTravel) {
  SkidMarks marks;
  // Slipping on the spot and creeping up to 0.5 m: one pending pair.
  for (float z : {0.0f, 0.0f, 0.2f, 0.4f, 0.5f}) Mark(marks, {0, 0, z});
  EXPECT_EQ(marks.Segment(0).count, 4);
  EXPECT_NEAR(Mid(marks, 2).z, 0.5f, 1e-6f);
  EXPECT_NEAR(marks.Distance(), 0.5f, 1e-6f);

  // Every 0.125 m to 3 m: a pair is laid whenever the pending pair had
  // gone more than 0.5 m.
  SkidMarks strip;
  Drive(strip, 0, 0, 3.0f, 0.125f);
  const SkidSegment& s = strip.Segment(0);
  ASSERT_EQ(s.count, 12);
  const float laid[] = {0, 0.625f, 1.25f, 1.875f, 2.5f, 3.0f};
  for (int pair = 0; pair < 6; ++pair) EXPECT_NEAR(Mid(strip, 2 * pair).z, laid[pair], 1e-5f) << pair;
  // Left of the direction of travel is +x; the texture runs 2 units a metre
  // along the strip and across the first mark's quarter.
  const EffectVertex& left = strip.Vertices()[10];
  const EffectVertex& right = strip.Vertices()[11];
  EXPECT_NEAR(left.x, 0.2f, 1e-6f);
  EXPECT_NEAR(right.x, -0.2f, 1e-6f);
  EXPECT_NEAR(left.u, 6.0f, 1e-4f);
  EXPECT_EQ(left.v, 0.25f);
  EXPECT_EQ(right.v, 0.0f);
  EXPECT_EQ(left.color >> 24, 255u);
  EXPECT_FLOAT_EQ(s.boundsMin.x, -0.2f);
  EXPECT_FLOAT_EQ(s.boundsMax.z, 3.0f);
}

TEST(SkidMarks, ShortEndsLoseTheirLastPair) {
  struct Case {
    float lastStep;  // how far the tyre went after the last laid pair
    int kept;
  };
  for (const Case& c : {Case{0.046875f, 8}, Case{0.0f, 8}, Case{0.25f, 10}}) {
    SCOPED_TRACE(c.lastStep);
    SkidMarks marks;
    Drive(marks, 0, 0, 1.5f, 0.75f);
    Mark(marks, {0, 0, 2.25f});  // lays the pair at 1.5
    Mark(marks, {0, 0, 2.25f + c.lastStep});
    ASSERT_EQ(marks.Segment(0).count, 10);
    marks.AddPoint(nullptr, kUp, kFallback, 1, 1, 0);
    EXPECT_FALSE(marks.Active());
    EXPECT_EQ(marks.Segment(0).count, c.kept);
  }
  // A strip of only its first pair goes altogether.
  SkidMarks marks;
  Drive(marks, 0, 0, 1.0f, 0.5f);
  Mark(marks, {0, 0, 1.0f}, 1);  // a new segment, joined to the first where it ended
  ASSERT_EQ(marks.Tail(), 1);
  marks.EndStrip();
  EXPECT_EQ(marks.Tail(), 0);
  EXPECT_EQ(marks.Segment(1).count, 0);
  SkidMarks single;
  Mark(single, {0, 0, 0});
  single.EndStrip();
  EXPECT_EQ(single.Segment(0).count, 0);
}

TEST(SkidMarks, VariantChangeStartsASegmentJoinedToTheLast) {
  SkidMarks marks;
  Drive(marks, 0, 0, 2.0f, 0.25f);
  const SkidSegment first = marks.Segment(0);
  const EffectVertex lastLeft = marks.Vertices()[first.first + first.count - 2];
  Mark(marks, {0, 0, 2.3f}, 2);
  ASSERT_EQ(marks.Tail(), 1);
  EXPECT_EQ(marks.Segment(0).count, first.count);
  const SkidSegment& joined = marks.Segment(1);
  EXPECT_EQ(joined.first, first.first + first.count);
  EXPECT_EQ(joined.count, 4);
  const EffectVertex& start = marks.Vertices()[joined.first];
  EXPECT_EQ(start.x, lastLeft.x);
  EXPECT_EQ(start.z, lastLeft.z);
  EXPECT_EQ(start.v, 0.75f);
  EXPECT_EQ(marks.Vertices()[joined.first + 1].v, 0.5f);
  EXPECT_NEAR(marks.Vertices()[joined.first + 2].u, lastLeft.u + 0.6f, 1e-4f);
}

TEST(SkidMarks, SeventeenthSegmentReusesTheOldestEntry) {
  SkidMarks marks;
  for (int strip = 0; strip < 17; ++strip) {
    Drive(marks, float(strip), 0, 1.0f, 0.5f);
    marks.EndStrip();
    EXPECT_EQ(marks.Tail(), strip % 16);
  }
  EXPECT_EQ(marks.Head(), 1);
  EXPECT_EQ(marks.Tail(), 0);
  EXPECT_NEAR(marks.Vertices()[marks.Segment(0).first].x, 16.2f, 1e-5f);
}

// The segments from head to tail lie in the ring without wrapping past its
// end and without sharing a slot.
void ExpectRingIntact(const SkidMarks& marks) {
  bool used[SkidMarks::kCapacity] = {};
  for (int i = marks.Head();; i = (i + 1) & 15) {
    const SkidSegment& s = marks.Segment(i);
    ASSERT_GE(s.first, 0);
    ASSERT_GE(s.count, 0);
    ASSERT_EQ(s.count % 2, 0);
    ASSERT_LE(s.first + s.count, SkidMarks::kCapacity);
    for (int slot = s.first; slot < s.first + s.count; ++slot) {
      ASSERT_FALSE(used[slot]) << "slot " << slot << " of segment " << i;
      used[slot] = true;
    }
    if (i == marks.Tail()) break;
  }
}

TEST(SkidMarks, LongRandomDriveStaysInsideTheRing) {
  for (uint32_t seed : {1234u, 7u, 99u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> step(0.0f, 1.2f), turn(-0.6f, 0.6f);
    SkidMarks marks;
    Vector3 p;
    float heading = 0;
    int variant = 0;
    for (int i = 0; i < 20000; ++i) {
      const uint32_t r = random() % 100;
      if (r < 3) {
        marks.EndStrip();
      } else if (r < 5) {
        variant = int(random() % 4);
      } else {
        heading += turn(random);
        p += Vector3{std::sin(heading), 0, std::cos(heading)} * step(random);
        Mark(marks, p, variant, float(random() % 100) / 99.0f);
      }
      ExpectRingIntact(marks);
      if (HasFatalFailure()) return;
    }
  }
}

class SkidMarksRenderTest : public TopDownTest {
 protected:
  void SetUp() override {
    TopDownTest::SetUp();
    material.blendMode = 1;
    SetMaterialShader(material, Device(), 0);
  }
  void TearDown() override {
    SkidMarkList::Marks().Clear();
    TopDownTest::TearDown();
  }
  Material material;
};

TEST_F(SkidMarksRenderTest, LaidStripReadsBackWhereItsVerticesProject) {
  SkidMarks marks;
  marks.color = 0xFFFF0000u;
  marks.width = 1.0f;  // 2 m wide
  SkidMarks::Register(marks);
  SkidMarks::Register(marks);
  EXPECT_EQ(SkidMarkList::Marks().Count(), 1u);
  Drive(marks, 2, -3, 3, 0.5f);
  LookDown(12.0f);
  DrawGround(0xFF000000u);
  SkidMarks::Render(&material, camera);
  EXPECT_GT(RgbAt({2, 0, 0}) >> 16, 0xF0u);
  EXPECT_EQ(RgbAt({2, 0, 0}) & 0xFFFF, 0u);
  EXPECT_EQ(RgbAt({-2, 0, 0}), 0u);
  EXPECT_EQ(RgbAt({2, 0, 5}), 0u);
}

TEST_F(SkidMarksRenderTest, StripsBeyond150MetresAreCulled) {
  LookDown(200.0f, 1000.0f);
  struct Case {
    float height;  // of the strip below the camera's far limit
    uint32_t draws;
  };
  for (const Case& c : {Case{200 - 140.0f, 1}, Case{200 - 160.0f, 0}}) {
    SkidMarks marks;
    SkidMarks::Register(marks);
    for (float z : {0.0f, 1.0f, 2.0f}) Mark(marks, {0, c.height, z});
    const uint32_t before = Device().DrawCount();
    SkidMarks::Render(&material, camera);
    EXPECT_EQ(Device().DrawCount() - before, c.draws) << c.height;
  }
}

TEST_F(SkidMarksRenderTest, BatchesSplitAtTheBuffersLimits) {
  LookDown(12.0f);
  VertexBuffer* vb = Device().GetDynamicVertexBuffer(kEffectVertexFormat, sizeof(EffectVertex));
  IndexBuffer* ib = Device().GetDynamicIndexBuffer0();
  vb->Rewind();
  ib->Rewind();
  // 12 tyres of more than 200 vertices each: more than one batch's 2048.
  std::vector<std::unique_ptr<SkidMarks>> tyres;
  for (int t = 0; t < 12; ++t) {
    tyres.push_back(std::make_unique<SkidMarks>());
    SkidMarks::Register(*tyres.back());
    Drive(*tyres.back(), float(t) * 0.5f - 3, -35, 35, 0.3f);
    ASSERT_EQ(tyres.back()->Tail(), 0);
    ASSERT_GT(tyres.back()->Segment(0).count, 200);
  }
  uint32_t before = Device().DrawCount();
  SkidMarks::Render(&material, camera);
  EXPECT_EQ(Device().DrawCount() - before, 2u);

  // With room for only 300 more vertices in the dynamic ring, the first
  // batch stops there; the next finds the ring rewound.
  SkidMarkList::Marks().Clear();
  DrawGround(0xFF000000u);
  vb = Device().GetDynamicVertexBuffer(kEffectVertexFormat, sizeof(EffectVertex));
  vb->Rewind();
  ib->Rewind();
  for (int t = 0; t < 4; ++t) {
    tyres[t] = std::make_unique<SkidMarks>();
    tyres[t]->color = 0xFFFFFFFFu;
    tyres[t]->width = 0.5f;
    SkidMarks::Register(*tyres[t]);
    Drive(*tyres[t], float(t), -12, 12, 0.3f);
  }
  const uint32_t strip = uint32_t(tyres[0]->Segment(0).count);
  ASSERT_LT(3 * strip, 300u);
  ASSERT_GT(4 * strip, 300u);
  ASSERT_NE(vb->LockAppend((vb->freeCount - 300) * sizeof(EffectVertex)), nullptr);
  vb->Unlock();
  ASSERT_EQ(vb->freeCount, 300u);
  before = Device().DrawCount();
  SkidMarks::Render(&material, camera);
  EXPECT_EQ(Device().DrawCount() - before, 2u);
  // Both batches drew their strips.
  EXPECT_EQ(RgbAt({0, 0, 0}), 0xFFFFFFu);
  EXPECT_EQ(RgbAt({3, 0, 0}), 0xFFFFFFu);
  EXPECT_EQ(RgbAt({-2.5f, 0, 0}), 0u);
}

}  // namespace
}  // namespace vv::test
