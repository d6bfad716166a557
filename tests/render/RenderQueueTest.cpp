/*
 * Tests the order in which RenderQueue hands surfaces to a renderer, without a render device: a
 * recording renderer turns calls into lines of text that are compared with expected lists. A test
 * appends items of surface, context, depth and word to numbered buckets, runs a drawer, and looks
 * at the recorded calls or at the tags of the surfaces drawn. Drawing rewinds a bucket, so another
 * run needs its items appended again. Drawers also change materials as they work, and some tests
 * check which changes are undone and which stay. The final tests cover the distance rules that
 * choose bucket and alpha on submission.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/CameraNode.h"
#include "render/DeviceTexture.h"
#include "render/Material.h"
#include "render/NullRenderer.h"
#include "render/RenderQueue.h"
#include "render/SurfaceRecord.h"

namespace vv {
namespace {

// Records the calls the drawers make, one line each.
class RecordingRenderer : public NullRenderer {
 public:
  std::vector<std::string> calls;
  // Holds pointers only, so the surfaces must still be alive when a test reads their tags.
  std::vector<const SurfaceRecord*> drawn;
  const Material* material = nullptr;

  int BeginMaterial(const Material* m) override {
    // Remembered for CommitShaderChanges, which reads the material at the moment of the draw.
    // Changes a drawer makes only for one pass therefore show up in the record.
    material = m;
    std::string call = "begin " + std::string(m->name.c_str());
    // Replacement materials show the texture and sides they were given.
    if (m->textures[0])
      call += " " + std::string(m->textures[0]->name.c_str()) + " sides " + std::to_string(m->flags & kMaterialTwoSided);
    calls.push_back(call);
    return passes;
  }
  void EndMaterial() override { calls.push_back("end"); }
  void BeginPass(int i) override { calls.push_back("pass " + std::to_string(i)); }
  void SetWorldIdentity() override { calls.push_back("identity"); }
  // A matrix is named by its x translation cut to a whole number, so a test gives each matrix a
  // different value in m[3][0].
  void SetWorldMatrix(const Matrix4& m) override { calls.push_back("world " + std::to_string(int(m.m[3][0]))); }
  void SetRenderOption(int option, int value) override {
    calls.push_back("option " + std::to_string(option) + "=" + std::to_string(value));
  }
  // Must come after a BeginMaterial, since it reads through the material pointer set there. The
  // text format is repeated in the expected strings of the tests, so both have to change together.
  void CommitShaderChanges(SurfaceRecord& s, uint32_t word) override {
    drawn.push_back(&s);
    calls.push_back("draw " + std::to_string(s.vertexCount) + " " + std::to_string(word) + " blend " +
                    std::to_string(material->blendMode) + " ref " + std::to_string(material->alphaRef) + " flags " +
                    std::to_string(material->flags));
  }
  int passes = 1;
};

Material Named(const char* name, int kind = 0) {
  Material m;
  m.name = name;
  m.kind = kind;
  return m;
}

// The renderer is declared before the queue that refers to it, so it is built first and destroyed
// last.
struct QueueTest : ::testing::Test {
  RecordingRenderer renderer;
  RenderQueue queue{renderer};

  // A surface whose vertex count names it in the record.
  SurfaceRecord Surface(uint32_t tag, Material* m) {
    SurfaceRecord s;
    s.vertexCount = tag;
    s.material = m;
    return s;
  }
  std::vector<uint32_t> DrawnTags() {
    std::vector<uint32_t> tags;
    for (const SurfaceRecord* s : renderer.drawn) tags.push_back(s->vertexCount);
    return tags;
  }
};

TEST(RadixSortTest, FloatKeysSortStablyBothWays) {
  std::vector<uint32_t> scratch;
  // The repeated values 2.5 and -1 show whether ties keep their order, and the two zeros differ
  // only in their sign bit.
  const float keys[] = {2.5f, -1.0f, 0.0f, 2.5f, -7.0f, 100.0f, -1.0f, -0.0f};
  std::vector<uint32_t> up = {0, 1, 2, 3, 4, 5, 6, 7};
  RadixSortFloat(keys, up.data(), up.size(), false, scratch);
  // -0 sorts before +0; equal keys keep their order.
  EXPECT_EQ(up, (std::vector<uint32_t>{4, 1, 6, 7, 2, 0, 3, 5}));
  std::vector<uint32_t> down = {0, 1, 2, 3, 4, 5, 6, 7};
  RadixSortFloat(keys, down.data(), down.size(), true, scratch);
  // Descending order is not the ascending list reversed: the two 2.5 keys stay 0 before 3, and the
  // two -1 keys stay 1 before 6.
  EXPECT_EQ(down, (std::vector<uint32_t>{5, 0, 3, 2, 7, 1, 6, 4}));

  // 0x01000000 has only its top byte set, so a sort that skipped that byte would put it next to 0.
  // The values 10 to 14 are not positions in the key array, which shows that keys and values are
  // paired by place: key 0 is fifth, so 14 comes first.
  const uint32_t ukeys[] = {0x01000000u, 5, 0xFFFFFFFFu, 5, 0};
  std::vector<uint32_t> v = {10, 11, 12, 13, 14};
  RadixSortUInt(5, ukeys, v.data(), false, scratch);
  EXPECT_EQ(v, (std::vector<uint32_t>{14, 11, 13, 10, 12}));
  v = {10, 11, 12, 13, 14};
  RadixSortUInt(5, ukeys, v.data(), true, scratch);
  EXPECT_EQ(v, (std::vector<uint32_t>{12, 10, 11, 13, 14}));
}

// Even the identity matrix and the option changes that drawers otherwise begin with must not be
// sent when there is nothing to draw.
TEST_F(QueueTest, EmptyBucketDrawsNothingAndSetsNoState) {
  ViewMaterials none;
  queue.DrawRaceView(none);
  queue.DrawMenuScene(none);
  queue.DrawSunOcclusion(none);
  EXPECT_TRUE(renderer.calls.empty());
}

TEST_F(QueueTest, StateOrderGroupsByMaterialThenDepthAndSetsMatricesOnlyOnChange) {
  Material red = Named("red"), blue = Named("blue");
  SurfaceRecord s1 = Surface(1, &red), s2 = Surface(2, &blue), s3 = Surface(3, &red), s4 = Surface(4, &blue);
  Matrix4 m7, m9;
  m7.m[3][0] = 7;
  m9.m[3][0] = 9;
  // Blue is nearest, so it is the first material met near to far.
  queue.Append(0, {&s1, &m7, 5, 0});
  queue.Append(0, {&s2, &m7, 1, 0});
  queue.Append(0, {&s3, &m9, 3, 0xFFFF0001u});
  // A null context stands for the identity matrix. The word 0x12345678 reaches the draw as
  // 0x12340000, while 0xFFFF0001 below arrives unchanged, so the upper half and bit 0 are seen to
  // get through.
  queue.Append(0, {&s4, nullptr, 4, 0x12345678u});
  queue.DrawBucketA(0);
  // Blue's second surface switched to identity, so matrix 7 has to be sent again for red's first
  // surface even though blue had used it before.
  const std::vector<std::string> expected = {
      "begin blue", "pass 0", "world 7",  "draw 2 0 blend 0 ref 8 flags 0",
      "identity",   "draw 4 " + std::to_string(0x12340000u) + " blend 0 ref 8 flags 0",
      "end",        "begin red", "pass 0", "world 7", "draw 1 0 blend 0 ref 8 flags 0",
      "world 9",    "draw 3 " + std::to_string(0xFFFF0001u) + " blend 0 ref 8 flags 0", "end"};
  EXPECT_EQ(renderer.calls, expected);
  EXPECT_EQ(red.sortId, 0);   // ids are cleared after the run
  EXPECT_EQ(blue.sortId, 0);
  EXPECT_EQ(queue.Bucket(0).Count(), 0u);   // drawing rewinds
}

// The runs of one shader go front to back, whatever their textures: the
// nearest material first (its texture's id the larger), so that the depth
// test rejects what it hides before it is shaded.
TEST_F(QueueTest, StateOrderDrawsTheRunsOfAShaderFrontToBack) {
  DeviceTexture early("early", 0), late("late", 0);
  // An order by texture id would draw road (1) before wall (900). By depth, wall at 5 comes first,
  // then road's surfaces at 9 and 40, which gives the tags 2, 3, 1.
  early.id = 1;
  late.id = 900;
  Material road = Named("road"), wall = Named("wall");
  road.textures[0] = &early;
  wall.textures[0] = &late;
  SurfaceRecord s1 = Surface(1, &road), s2 = Surface(2, &wall), s3 = Surface(3, &road);
  queue.Append(0, {&s1, nullptr, 40, 0});
  queue.Append(0, {&s2, nullptr, 5, 0});
  queue.Append(0, {&s3, nullptr, 9, 0});
  queue.DrawBucketA(0);
  EXPECT_EQ(DrawnTags(), (std::vector<uint32_t>{2, 3, 1}));
}

// What is drawn between goes in before the first run that lets what lies
// behind it show (blended, or not writing its depth), once, with the world
// matrix set again after it; with no such run it comes last, and in an
// empty bucket alone.
TEST_F(QueueTest, HidingFirstRunsBetweenBeforeTheFirstSeeThroughRun) {
  Material near = Named("near"), glass = Named("glass"), far = Named("far"), ghost = Named("ghost");
  glass.blendMode = 7;
  ghost.flags = kMaterialNoDepthWrite;
  SurfaceRecord s1 = Surface(1, &near), s2 = Surface(2, &glass), s3 = Surface(3, &far), s4 = Surface(4, &ghost);
  Matrix4 m7;
  m7.m[3][0] = 7;
  // Changes the world matrix behind the drawer's back, as real drawing in between would. The
  // drawer must therefore forget which matrix it set last.
  const auto between = [&] {
    renderer.calls.push_back("between");
    renderer.SetWorldIdentity();
  };
  for (bool seeThrough : {true, false}) {
    renderer.calls.clear();
    queue.Append(0, {&s1, &m7, 1, 0});
    queue.Append(0, {&s3, &m7, 3, 0});
    if (seeThrough) queue.Append(0, {&s2, &m7, 2, 0});
    EXPECT_EQ(queue.HidesBehind(0), !seeThrough);
    queue.DrawHidingFirst(0, between);
    // Matrix 7 is sent once here and stays current over a change of material, so the far run has
    // no "world 7" line of its own. The glass run does need one, because the callback replaced the
    // matrix.
    std::vector<std::string> expected = {"begin near", "pass 0", "world 7", "draw 1 0 blend 0 ref 8 flags 0", "end"};
    const std::vector<std::string> glassRun = {"between", "identity", "begin glass", "pass 0", "world 7",
                                               "draw 2 0 blend 7 ref 8 flags 0", "end"};
    if (seeThrough) expected.insert(expected.end(), glassRun.begin(), glassRun.end());
    for (const char* line : {"begin far", "pass 0", "draw 3 0 blend 0 ref 8 flags 0", "end"}) expected.push_back(line);
    if (!seeThrough) expected.insert(expected.end(), {"between", "identity"});
    EXPECT_EQ(renderer.calls, expected) << seeThrough;
  }
  // This surface is not blended; the missing depth write alone makes it see-through. The bucket is
  // rewound by hand because HidesBehind only looks at it and nothing draws it.
  queue.Append(3, {&s4, nullptr, 1, 0});
  EXPECT_FALSE(queue.HidesBehind(3));
  queue.Bucket(3).Rewind();
  renderer.calls.clear();
  queue.DrawHidingFirst(5, between);
  EXPECT_EQ(renderer.calls, (std::vector<std::string>{"between", "identity"}));
}

TEST_F(QueueTest, EqualKeysKeepSubmissionOrderThroughEverySort) {
  Material m = Named("m");
  SurfaceRecord s[6];
  for (uint32_t i = 0; i < 6; ++i) {
    // All six items share material, depth and context, so no sort key tells them apart and only
    // stability can give the order 0 to 5.
    s[i] = Surface(i, &m);
    queue.Append(0, {&s[i], nullptr, 1, 0});
    queue.Append(7, {&s[i], nullptr, 1, 0});
    queue.Append(19, {&s[i], nullptr, 1, 0});
  }
  queue.DrawBucketA(0);
  EXPECT_EQ(DrawnTags(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  renderer.drawn.clear();
  queue.DrawBucketD(7);
  EXPECT_EQ(DrawnTags(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  renderer.drawn.clear();
  // The two-pass drawer draws the run backwards (near to far) first.
  queue.DrawBucketC(19);
  EXPECT_EQ(DrawnTags(), (std::vector<uint32_t>{5, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5}));
}

// Merging the two surfaces of material a into one batch would draw one of them on the wrong side
// of b, so depth order wins and three batches are needed.
TEST_F(QueueTest, FarToNearDrawerStartsABatchAtEveryMaterialChange) {
  Material a = Named("a"), b = Named("b");
  SurfaceRecord s1 = Surface(1, &a), s2 = Surface(2, &b), s3 = Surface(3, &a);
  queue.Append(7, {&s1, nullptr, 30, 0});
  queue.Append(7, {&s2, nullptr, 20, 0});
  queue.Append(7, {&s3, nullptr, -10, 0});   // negative depth: nearest
  queue.DrawBucketD(7);
  EXPECT_EQ(DrawnTags(), (std::vector<uint32_t>{1, 2, 3}));
  int begins = 0;
  for (const auto& c : renderer.calls) begins += c.rfind("begin", 0) == 0;
  EXPECT_EQ(begins, 3);
}

TEST_F(QueueTest, TransparentDrawerGroupsByPriorityAndUsesTwoPassAlpha) {
  Material glass = Named("glass"), smoke = Named("smoke");
  glass.blendMode = 1;
  glass.alphaRef = 10;
  // Glass keeps the default priority, which is below 1. Priority is compared before depth, so
  // smoke at depth 50 still waits for glass at depth 10.
  smoke.transparentPriority = 1;
  SurfaceRecord s1 = Surface(1, &smoke), s2 = Surface(2, &glass);
  queue.Append(19, {&s1, nullptr, 50, 0});
  queue.Append(19, {&s2, nullptr, 10, 0});
  queue.DrawBucketC(19);
  // Glass has the lower priority: drawn first although nearer.
  EXPECT_EQ(DrawnTags(), (std::vector<uint32_t>{2, 2, 1, 1}));
  // Skips the leading identity call and takes the nine calls of glass. The first pass draws
  // unblended with an alpha reference of 192; the second uses the material's own blend mode 1 and
  // reference 10. Flags 66 are the alpha-test and no-depth-write bits together, so the second pass
  // leaves the depth buffer alone.
  const std::vector<std::string> glassRun(renderer.calls.begin() + 1, renderer.calls.begin() + 10);
  const std::vector<std::string> expected = {
      "option 3=4", "begin glass", "pass 0", "draw 2 0 blend 0 ref 192 flags 64", "end",
      "option 3=2", "begin glass", "pass 0", "draw 2 0 blend 1 ref 10 flags 66"};
  EXPECT_EQ(glassRun, expected);
  EXPECT_EQ(renderer.calls.front(), "identity");
  EXPECT_EQ(renderer.calls.back(), "option 3=4");
  // Unlike the world drawer tested next, this one leaves its flags on the material, so code that
  // uses the material later will see them.
  EXPECT_EQ(glass.flags, uint32_t(kMaterialAlphaTest | kMaterialNoDepthWrite));   // kept afterwards
}

TEST_F(QueueTest, WorldDrawerAlphaTestsFlaggedMaterialsAndRestoresThem) {
  Material leaves = Named("leaves");
  leaves.blendMode = 3;
  leaves.alphaRef = 7;
  leaves.flags = kMaterialQueueAlphaTested | kMaterialNoDepthWrite;
  SurfaceRecord s = Surface(1, &leaves);
  queue.Append(6, {&s, nullptr, 1, 0});
  queue.DrawBucketB(6);
  // For the draw, blending is switched off, the reference becomes 64, bit 0x40 is set and the
  // no-depth-write flag is dropped. The three checks below make sure that the material gets its
  // own values back.
  EXPECT_EQ(renderer.calls[3], "draw 1 0 blend 0 ref 64 flags " + std::to_string(kMaterialQueueAlphaTested | 0x40));
  EXPECT_EQ(leaves.blendMode, 3u);
  EXPECT_EQ(leaves.alphaRef, 7u);
  EXPECT_EQ(leaves.flags, uint32_t(kMaterialQueueAlphaTested | kMaterialNoDepthWrite));
}

TEST_F(QueueTest, SkinnedDrawerHandsTheBonesToTheSurface) {
  Material skin = Named("skin");
  SurfaceRecord s = Surface(1, &skin);
  BoneSet bones;
  // The context is a bone set here and a matrix in other buckets. The item does not say which, so
  // the bucket's drawer has to be the one that expects it.
  queue.Append(kBucketSkinned, {&s, &bones, 1, 0});
  queue.DrawBucketG(kBucketSkinned);
  // The pointer is still in the record after the draw, so the bones must live as long as the
  // record may be drawn.
  EXPECT_EQ(s.objectData, &bones);
  for (const auto& c : renderer.calls) EXPECT_EQ(c.find("world"), std::string::npos);
}

TEST_F(QueueTest, ReplacementDrawersPickMaterialsByKind) {
  Material r0 = Named("r0"), r1 = Named("r1"), r2 = Named("r2"), r3 = Named("r3");
  Material* set[4] = {&r0, &r1, &r2, &r3};
  Material k0 = Named("k0", 0), k1 = Named("k1", 1), k35 = Named("k35", 35), k9 = Named("k9", 9);
  SurfaceRecord s0 = Surface(0, &k0), s1 = Surface(1, &k1), s35 = Surface(35, &k35), s9 = Surface(9, &k9);
  // Submitted in the reverse of the expected order, so that the order 0, 1, 35 must come from the
  // drawer's sort. Kind 0 takes set[0], kind 1 takes set[2] and kind 35 takes set[1].
  for (SurfaceRecord* s : {&s9, &s35, &s1, &s0}) queue.Append(0, {s, nullptr, 1, 0});
  queue.DrawBucketH(0, set);
  std::vector<std::string> begins;
  for (const auto& c : renderer.calls)
    if (c.rfind("begin", 0) == 0) begins.push_back(c);
  EXPECT_EQ(begins, (std::vector<std::string>{"begin r0", "begin r2", "begin r1"}));
  EXPECT_EQ(DrawnTags(), (std::vector<uint32_t>{0, 1, 35}));   // kind 9 has none
}

TEST_F(QueueTest, NearPartsDrawTwiceWithTheBatchMaterialNearToFarThenFarToNear) {
  Material own = Named("own"), batch = Named("batch");
  batch.blendMode = 2;
  batch.alphaRef = 10;
  // Set beforehand to show that the first pass removes the flag: it is recorded with the
  // alpha-test flag alone.
  batch.flags = kMaterialNoDepthWrite;
  SurfaceRecord s5 = Surface(5, &own), s1 = Surface(1, &own), s3 = Surface(3, &own);
  queue.Append(kBucketNear, {&s5, nullptr, 5, 0x80FFFFFFu});
  queue.Append(kBucketNear, {&s1, nullptr, 1, 0xFFFFFFFFu});
  queue.Append(kBucketNear, {&s3, nullptr, 3, 0x40FFFFFFu});
  queue.DrawBucketF(kBucketNear, &batch);
  // Builds the same text as RecordingRenderer::CommitShaderChanges and has to follow any change
  // made there.
  auto draw = [](int tag, uint32_t word, int blend, int ref, uint32_t flags) {
    return "draw " + std::to_string(tag) + " " + std::to_string(word) + " blend " + std::to_string(blend) + " ref " +
           std::to_string(ref) + " flags " + std::to_string(flags);
  };
  const uint32_t first = kMaterialAlphaTest, second = kMaterialAlphaTest | kMaterialNoDepthWrite;
  // The surfaces' own material is ignored; the words go through whole.
  const std::vector<std::string> expected = {
      "identity", "option 3=4", "begin batch", "pass 0",
      draw(1, 0xFFFFFFFFu, 0, 192, first), draw(3, 0x40FFFFFFu, 0, 192, first), draw(5, 0x80FFFFFFu, 0, 192, first),
      "end", "option 3=2", "begin batch", "pass 0",
      draw(5, 0x80FFFFFFu, 2, 10, second), draw(3, 0x40FFFFFFu, 2, 10, second), draw(1, 0xFFFFFFFFu, 2, 10, second),
      "end", "option 3=4"};
  EXPECT_EQ(renderer.calls, expected);
  EXPECT_EQ(batch.flags, second);   // kept afterwards
  EXPECT_EQ(queue.Bucket(kBucketNear).Count(), 0u);

  // Without the track's batch material the bucket is only rewound.
  queue.Append(kBucketNear + 1, {&s1, nullptr, 1, 0});
  renderer.calls.clear();
  queue.DrawBucketF(kBucketNear + 1, nullptr);
  EXPECT_TRUE(renderer.calls.empty());
  EXPECT_EQ(queue.Bucket(kBucketNear + 1).Count(), 0u);
}

TEST_F(QueueTest, TexturedReplacementTakesEachRunsTextureAndSidedness) {
  Material r0 = Named("r0"), r1 = Named("r1");
  Material* set[2] = {&r0, &r1};
  DeviceTexture bark("bark", 0), leaf("leaf", 0);
  bark.id = 2;
  leaf.id = 1;
  Material trunk = Named("trunk", 39), crown = Named("crown", 3), odd = Named("odd", 9), other = Named("other", 9);
  trunk.textures[0] = &bark;
  crown.textures[0] = &leaf;
  crown.flags = kMaterialTwoSided;
  odd.textures[0] = &bark;
  other.textures[0] = &leaf;
  SurfaceRecord s1 = Surface(1, &trunk), s2 = Surface(2, &crown), s3 = Surface(3, &odd), s4 = Surface(4, &other);
  // Taking both contexts from one array makes their address order certain, which separate local
  // variables would not.
  alignas(64) Matrix4 context[2];   // a lower address sorts first
  Matrix4 &a = context[0], &b = context[1];
  queue.Append(kBucketTransparent, {&s4, &a, 1, 0});
  queue.Append(kBucketTransparent, {&s1, &b, 1, 0});
  queue.Append(kBucketTransparent, {&s2, &a, 1, 0});
  queue.Append(kBucketTransparent, {&s3, &a, 1, 0});
  queue.DrawBucketI(kBucketTransparent, set);
  // Runs by first texture (leaf = 1 before bark = 2), then by context. The
  // unknown kind 9 before any known kind is not drawn; later it keeps the
  // previous run's replacement, with its own texture and sides.
  EXPECT_EQ(DrawnTags(), (std::vector<uint32_t>{2, 3, 1}));
  std::vector<std::string> begins;
  for (const auto& c : renderer.calls)
    if (c.rfind("begin", 0) == 0) begins.push_back(c);
  EXPECT_EQ(begins, (std::vector<std::string>{"begin r1 leaf sides 1", "begin r1 bark sides 0", "begin r0 bark sides 0"}));
  // The locals bark and leaf are destroyed before r0 and r1, which were declared earlier. Clearing
  // the pointers keeps the replacement materials from ending up with destroyed textures.
  r0.textures[0] = r1.textures[0] = nullptr;
}

TEST_F(QueueTest, RaceViewDrainsBucketsInItsOrder) {
  // Lists buckets in the order they are drawn, which is not numeric: 10 comes before 2, and 17
  // before 4. Buckets 11 to 16 are not filled in this test.
  static const int kRace[] = {3, 0, 10, 2, 1, 17, 4, 18, 5, 19, 6, 7, 8, 9};
  Material m = Named("m"), batch = Named("batch");
  SurfaceRecord s[20];
  for (int b : kRace) {
    s[b] = Surface(uint32_t(b), &m);
    queue.Append(b, {&s[b], nullptr, 1, 0});
  }
  ViewMaterials v;
  // Given no batch material, DrawBucketF rewinds its bucket without drawing, and the tags from
  // such a bucket would be missing from the order.
  v.batch = &batch;
  queue.DrawRaceView(v);
  std::vector<uint32_t> order;
  for (uint32_t tag : DrawnTags())
    if (order.empty() || order.back() != tag) order.push_back(tag);
  EXPECT_EQ(order, (std::vector<uint32_t>{3, 0, 10, 2, 1, 17, 4, 18, 5, 19, 6, 7, 8, 9}));
  for (int b = 0; b < kBucketCount; ++b) EXPECT_EQ(queue.Bucket(b).Count(), 0u) << b;

  // The menu scene never draws bucket 18.
  for (int b : kRace) queue.Append(b, {&s[b], nullptr, 1, 0});
  queue.DrawMenuScene(v);
  EXPECT_EQ(queue.Bucket(18).Count(), 1u);
  // Bucket 10 is left alone as well, neither drawn nor rewound, so its item stays queued until
  // something else drains or clears it.
  EXPECT_EQ(queue.Bucket(10).Count(), 1u);
}

// --- Far batches -----------------------------------------------------------------

struct FadeCase {
  int level, kind;
  float distance;
  bool hasFar;
  // Expected items: bucket and alpha, in submission order.
  std::vector<std::pair<int, uint32_t>> items;
};

TEST_F(QueueTest, FadedBatchesCrossFadeAtTheDetailLevelsDistances) {
  SpriteRecord far;
  SurfaceRecord ground, nearPart, sprites;
  // Fading splits 255 between the far part and the near ones. Halfway, 127.5 rounds to 128 for the
  // far part and leaves 255 - 128 = 127; at 140 on level 2 the split is 85 and 170. Kind 0 uses
  // buckets 11, 13 and 15, kind 1 uses 12, 14 and 16, and both use 10. Past the limit of the kind
  // nothing is submitted.
  const FadeCase cases[] = {
      {0, 0, 1.5f, true, {{15, 255}}},
      {0, 0, 0.5f, true, {{10, 0}, {11, 127}, {13, 127}, {15, 128}}},   // 127.5 rounds to even
      {2, 0, 140, true, {{10, 0}, {11, 170}, {13, 170}, {15, 85}}},
      {2, 0, 100, true, {{10, 0}, {11, 255}, {13, 255}}},
      {2, 1, 140, true, {{16, 255}}},
      {2, 0, 1024.5f, true, {}},
      {2, 0, 1000, false, {{10, 0}, {11, 255}, {13, 255}}},   // no far part: no fade
      {1, 1, 201, true, {}},                                   // beyond kind 1's limit
      {1, 1, 45, true, {{10, 0}, {12, 127}, {14, 127}, {16, 128}}},
  };
  for (const FadeCase& c : cases) {
    RenderQueue::SetDetailLevel(c.level);
    // No drawer runs in this test, so the items of the previous case would otherwise still be
    // counted.
    queue.Clear();
    CameraNode camera;
    FadedBatch batch;
    batch.kind = c.kind;
    batch.farPart = c.hasFar ? &far : nullptr;
    batch.groundPart = &ground;
    batch.nearPart = &nearPart;
    batch.spritePart = &sprites;
    // The offset of 5 in y must not count, because distance is measured along the view. A
    // straight-line distance would turn 0.5 into about 5.02 and spoil the halfway case.
    batch.matrix.SetTranslation({0, 5, c.distance});   // along the camera's view
    batch.Submit(camera, 0, queue);
    std::vector<std::pair<int, uint32_t>> got;
    // Collected by rising bucket number, so the expected lists have to be written in that order.
    // The word of bucket 10 is not checked and is entered as 0.
    for (int b = 10; b <= 16; ++b)
      for (const RenderItem& item : queue.Bucket(b)) got.push_back({b, b == 10 ? 0 : item.word >> 24});
    EXPECT_EQ(got, c.items) << c.level << " " << c.kind << " " << c.distance;
  }
  // The detail level is static and shared by all queues, so it is set back to 2 for the tests that
  // follow.
  RenderQueue::SetDetailLevel(2);
}

TEST_F(QueueTest, PointSpritesUseFixedLimitsPerKind) {
  // At this level the far part of a kind 0 batch has already replaced the near ones at 1.5, yet a
  // point at 1000 is accepted below, so points do not follow the batch distances.
  RenderQueue::SetDetailLevel(0);
  CameraNode camera;
  SpriteRecord sprite;
  queue.SubmitPoint(camera, {0, 0, 1000}, &sprite, 0);
  queue.SubmitPoint(camera, {0, 0, 300}, &sprite, 1);
  queue.SubmitPoint(camera, {0, 0, 250}, &sprite, 1);
  queue.SubmitPoint(camera, {0, 0, 10}, nullptr, 0);
  // Kind 0 goes to bucket 15 and kind 1 to bucket 16. The kind 1 point at 300 is too far while the
  // one at 250 is kept, and the null sprite is dropped although it is near.
  EXPECT_EQ(queue.Bucket(15).Count(), 1u);
  ASSERT_EQ(queue.Bucket(16).Count(), 1u);
  EXPECT_EQ(queue.Bucket(16)[0].word, 0xFF000000u);
  RenderQueue::SetDetailLevel(2);
}

}  // namespace
}  // namespace vv
