// The plants: their three files and the checks that keep a damaged one
// out, the fade, sway and shape of a plant's quad, the culling of the
// cells' tree and the drawing in locks of 2,048 quads.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FatalTrap.h"
#include "RenderFixture.h"
#include "TempDir.h"
#include "core/LittleEndian.h"
#include "render/DeviceBuffer.h"
#include "world/TrackScene.h"
#include "world/Vegetation.h"
#include "world/VisibilityWriter.h"

namespace vv {
namespace {

// Plants of given positions grouped into cells over the range x, z in
// -100..100 and y in 0..10; each cell gets a leaf over its plants.
struct PlantSet {
  PlantSet() {
    for (int k = 0; k < 4; ++k) {
      g.gradientMin[k][0] = 0.5f;
      g.gradientMin[k][1] = 1.0f;
      g.gradientMax[k][0] = 1.5f;
      g.gradientMax[k][1] = 3.0f;
    }
    g.range[0][0] = g.range[2][0] = -100;
    g.range[0][1] = g.range[2][1] = 100;
    g.range[1][1] = 10;
  }
  static uint32_t Q(float v, float lo, float hi, float steps) {
    return uint32_t(std::lround((v - lo) / (hi - lo) * steps));
  }
  void AddCell(const Vector3& at, int count, uint32_t visibilityIndex = 0) {
    PlantCell cell;
    cell.firstPlant = uint32_t(g.plants.size());
    cell.plantCount = count;
    for (int i = 0; i < count; ++i) {
      PlantRecord p;
      p.packed = PlantRecord::Pack(Q(at.x, -100, 100, 4095), Q(at.z, -100, 100, 4095), uint32_t(i) & 3,
                                   uint32_t(i >> 2) & 3, uint32_t(i) & 15);
      p.y = uint16_t(Q(at.y, 0, 10, 65535));
      p.yaw = uint8_t(i * 7);
      p.size = uint8_t(i);
      p.colour = 0xFF000000u | uint32_t(i);
      g.plants.push_back(p);
    }
    g.cells.push_back(cell);
    leaves.push_back({at - Vector3{2, 0, 2}, at + Vector3{2, 3, 2}, visibilityIndex});
  }
  std::vector<uint8_t> Tree() const { return WriteVegetationTree(leaves); }
  std::vector<uint8_t> Geometry() const { return WritePlantGeometry(g); }
  std::vector<uint8_t> Colours() const { return WritePlantColours(g.plants); }
  // Into a scene and a vegetation, as the load leaves them.
  void Install(TrackScene& scene, Vegetation& v) const {
    std::string error;
    const std::vector<uint8_t> tree = Tree(), geometry = Geometry();
    ASSERT_TRUE(scene.plantTree.Parse(tree.data(), tree.size(), error)) << error;
    PlantGeometry read;
    ASSERT_TRUE(ReadPlantGeometry(geometry.data(), geometry.size(), read, error)) << error;
    ASSERT_TRUE(v.Set(std::move(read), Colours(), scene.plantTree.LeafCount(), error)) << error;
    v.BuildColorTables();
  }

  PlantGeometry g;
  std::vector<VegetationSourceLeaf> leaves;
};

TEST(VegetationFiles, WrittenFilesReadBackAndEveryLeafHoldsItsCell) {
  PlantSet set;
  set.AddCell({10, 2, 20}, 3, 4);
  set.AddCell({-30, 0, 50}, 2, 7);
  set.AddCell({60, 1, -40}, 1, 9);
  TrackScene scene;
  Vegetation v;
  set.Install(scene, v);
  ASSERT_EQ(v.plants.size(), 6u);
  ASSERT_EQ(v.cells.size(), 3u);
  EXPECT_EQ(v.cells[1].firstPlant, 3u);
  EXPECT_EQ(v.cells[1].plantCount, 2);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(v.plants[i].packed, set.g.plants[i].packed);
    EXPECT_EQ(v.plants[i].y, set.g.plants[i].y);
    EXPECT_EQ(v.plants[i].yaw, set.g.plants[i].yaw);
    EXPECT_EQ(v.plants[i].size, set.g.plants[i].size);
    EXPECT_EQ(v.plants[i].colour, set.g.plants[i].colour);
  }
  ASSERT_EQ(scene.plantTree.LeafCount(), 3u);
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(scene.plantTree.leaves[k].cell, k);
    EXPECT_EQ(scene.plantTree.leaves[k].visibilityIndex, set.leaves[k].visibilityIndex);
  }
  EXPECT_NEAR(v.PlantPosition(v.plants[3]).x, -30, 0.05f);
  EXPECT_NEAR(v.PlantPosition(v.plants[3]).z, 50, 0.05f);
  // The size tables run from the smallest to the largest.
  EXPECT_FLOAT_EQ(v.halfWidth[2][0], 0.5f);
  EXPECT_FLOAT_EQ(v.halfWidth[2][255], 1.5f);
  EXPECT_FLOAT_EQ(v.height[3][255], 3.0f);
  // A track without plants: an empty tree and no cells.
  const std::vector<uint8_t> empty = WriteVegetationTree({});
  std::string error;
  EXPECT_TRUE(scene.plantTree.Parse(empty.data(), empty.size(), error)) << error;
  EXPECT_EQ(scene.plantTree.LeafCount(), 0u);
}

// Damages one of the files of two cells and says what the readers answer.
TEST(VegetationFiles, DamagedFilesAreRefusedWithTheReason) {
  PlantSet set;
  set.AddCell({10, 2, 20}, 3, 4);
  set.AddCell({-30, 0, 50}, 2, 7);
  const std::vector<uint8_t> tree = set.Tree(), geometry = set.Geometry(), colours = set.Colours();
  // Tree: 16 header bytes, 2 leaves, 28 bytes, node count at 92, nodes at
  // 96 (node 1 splits, 2 and 3 are the leaves).
  const size_t nodeCount = 16 + 64 + 28, node1 = nodeCount + 4, node2 = node1 + 4, node3 = node2 + 4;
  // Geometry: 96 header bytes, plant count, 5 plants, cell count, cells.
  const size_t cells = 96 + 4 + 40, cell1 = cells + 4 + 8;
  const uint32_t node2Word = LoadLE32(tree.data() + node2);
  struct Case {
    const char* what;
    int file;  // 0 tree, 1 geometry, 2 colours
    size_t offset;
    uint32_t value;   // written at the offset; ~0u: cut the file there
    const char* error;
  };
  const Case cases[] = {
      {"truncated tree", 0, node2, ~0u, "bad node count"},
      {"leaf count past the file", 0, 12, 1000, "bad leaf count"},
      {"leaf offset past the leaves", 0, node2, 64 | 3, "node 2 names a leaf outside the leaf array"},
      {"misaligned leaf offset", 0, node3, 36 | 3, "node 3 names a leaf outside the leaf array"},
      {"one leaf named twice", 0, node3, node2Word, "leaf 1 is named by two nodes"},
      {"children past the nodes", 0, node2, 0, "node 2 has children past the node words"},
      {"leaves without nodes", 0, nodeCount, 0, "leaves without nodes"},
      {"plant count past the file", 1, 96, 1000, "bad plant count"},
      {"cell reaching past the plants", 1, cell1 + 4, 4, "cell 1 names plants outside the plant array"},
      {"negative plant count", 1, cell1, 0xFFFFFFFEu, "cell 1 names plants outside the plant array"},
      {"negative first plant", 1, cell1 + 4, 0x80000000u, "cell 1 names plants outside the plant array"},
      {"geometry cut in the cells", 1, cell1 + 2, ~0u, "bad cell count"},
      {"a colour short", 2, 16, ~0u, "holds 4 colours for 5 plants"},
      {"half a colour over", 2, 20, 0, "holds 5 and a part colours for 5 plants"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> files[3] = {tree, geometry, colours};
    std::vector<uint8_t>& f = files[c.file];
    if (c.value == ~0u) {
      f.resize(c.offset);
    } else if (c.file == 2) {
      f.resize(c.offset + 2, 0);  // two bytes more than whole colours
    } else {
      StoreLE32(f.data() + c.offset, c.value);
    }
    if (c.file == 0 && c.offset == nodeCount) f.resize(nodeCount + 4);  // no node words at all
    std::string error;
    VegetationTree t;
    PlantGeometry g;
    Vegetation v;
    const bool ok = t.Parse(files[0].data(), files[0].size(), error) &&
                    ReadPlantGeometry(files[1].data(), files[1].size(), g, error) &&
                    v.Set(std::move(g), files[2], t.LeafCount(), error);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    if (c.file == 0) {
      EXPECT_EQ(t.LeafCount(), 0u) << c.what;
    }
  }
  // Bytes after the last node, and a cell count that is not the leaf count.
  std::vector<uint8_t> longer = tree;
  longer.push_back(0);
  VegetationTree t;
  std::string error;
  EXPECT_FALSE(t.Parse(longer.data(), longer.size(), error));
  EXPECT_EQ(error, "1 bytes after the nodes");
  PlantGeometry g;
  ASSERT_TRUE(ReadPlantGeometry(geometry.data(), geometry.size(), g, error));
  Vegetation v;
  EXPECT_FALSE(v.Set(std::move(g), colours, 3, error));
  EXPECT_EQ(error, "2 cells for the 3 leaves of the plant tree");
  // A visibility index past the visible set's bits.
  ASSERT_TRUE(t.Parse(tree.data(), tree.size(), error));
  EXPECT_TRUE(t.CheckVisibilityIndices(8, error));
  EXPECT_FALSE(t.CheckVisibilityIndices(7, error));
  EXPECT_EQ(error, "leaf 1 has visibility index 7 past the 7 bits of the visible set");
}

TEST(VegetationFiles, LoadingADamagedStageIsFatalNamingTheFile) {
  test::TempDir dir;
  PlantSet set;
  set.AddCell({10, 2, 20}, 3);
  const auto text = [](const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); };
  dir.Write("stage/geometry/plant_vdb.gen", text(set.Tree()));
  dir.Write("stage/geometry/plant_geom.w32", text(set.Geometry()));
  std::vector<uint8_t> colours = set.Colours();
  colours.resize(8);
  dir.Write("stage/lighting/plantcolors_w2.w32", text(colours));
  const std::string stage = dir.Path() + "/stage/";
  TrackScene scene;
  Vegetation v;
  EXPECT_FATAL(v.Load(stage, stage, 1, scene),
               "Damaged file " + stage + "lighting/plantcolors_w2.w32: holds 2 colours for 3 plants");
  // The full colours load.
  dir.Write("stage/lighting/plantcolors_w2.w32", text(set.Colours()));
  v.Load(stage, stage, 1, scene);
  EXPECT_EQ(v.plants.size(), 3u);
  EXPECT_EQ(v.material.flags, 0x43u);
  EXPECT_EQ(v.material.alphaRef, 8u);
}

TEST(Vegetation, FadeSwayAndDequantising) {
  // The fade from 50 to 80 along the view; beyond it, and nearer than the
  // near limit, nothing.
  const struct {
    float depth;
    int alpha;
  } fades[] = {{0.6f, 255}, {10, 255}, {50, 255}, {65, 128}, {79.99f, 0}, {80, 0}, {80.1f, -1}, {0.4f, -1}};
  for (const auto& f : fades) EXPECT_EQ(Vegetation::FadeAlpha(f.depth, 0.5f), f.alpha) << f.depth;

  // Phases 0 and 8 are half a period apart: the sway's angle and offset
  // change sign, its cosine stays.
  for (float clock : {0.0f, 0.7f, 3.3f, 100.25f}) {
    float wind[16][3];
    Vegetation::MakeWind(clock, wind);
    EXPECT_NEAR(wind[8][0], -wind[0][0], 1e-6f) << clock;
    EXPECT_NEAR(wind[8][1], wind[0][1], 1e-6f) << clock;
    EXPECT_NEAR(wind[8][2], -wind[0][2], 1e-6f) << clock;
    EXPECT_LE(std::fabs(std::asin(wind[3][0])), 0.2792527f + 1e-6f);
  }
  // The sway repeats every 4.096 s.
  float a[16][3], b[16][3];
  Vegetation::MakeWind(1.0f, a);
  Vegetation::MakeWind(5.096f, b);
  EXPECT_NEAR(a[5][0], b[5][0], 1e-5f);

  // The top steps give exactly the maxima.
  Vegetation v;
  v.range[0][0] = -123.4f;
  v.range[0][1] = 987.6f;
  v.range[1][0] = -3.3f;
  v.range[1][1] = 41.7f;
  v.range[2][0] = 0.1f;
  v.range[2][1] = 0.7f;
  PlantRecord p;
  p.packed = PlantRecord::Pack(4095, 4095, 0, 0, 0);
  p.y = 65535;
  const Vector3 top = v.PlantPosition(p);
  EXPECT_EQ(top.x, 987.6f);
  EXPECT_EQ(top.y, 41.7f);
  EXPECT_EQ(top.z, 0.7f);
  p.packed = PlantRecord::Pack(0, 0, 0, 0, 0);
  p.y = 0;
  EXPECT_EQ(v.PlantPosition(p).x, -123.4f);
  EXPECT_EQ(v.PlantPosition(p).y, -3.3f);
}

TEST(Vegetation, QuadStandsOnThePlantTurnedByItsYawAndSwaysFromItsFoot) {
  PlantSet set;
  set.AddCell({0, 0, 20}, 1);
  TrackScene scene;
  Vegetation v;
  set.Install(scene, v);
  PlantRecord& p = v.plants[0];
  p.packed = PlantRecord::Pack(2048, 2150, 2, 1, 8);  // column 2, row (type) 1, phase 8
  p.yaw = 64;                                         // a quarter turn
  p.size = 255;
  p.colour = 0x00123456u;
  const Vector3 at = v.PlantPosition(p);
  Vegetation::View view;
  view.eye = {0, 0, 0};
  view.forward = {0, 0, 1};
  view.nearLimit = 0.5f;
  for (auto& w : view.wind) w[0] = 0, w[1] = 1, w[2] = 0;  // still air
  Vertex2D q[4];
  uint32_t next = 0;
  ASSERT_EQ(v.WriteQuads(v.cells[0], 0, view, q, 1, next), 1u);
  EXPECT_EQ(next, 1u);
  // Turned a quarter: the bottom edge runs along z, 2 x 1.5 wide; 3 tall.
  EXPECT_NEAR(q[0].x, at.x, 1e-5f);
  EXPECT_NEAR(q[0].z, at.z + 1.5f, 1e-5f);
  EXPECT_NEAR(q[1].z, at.z - 1.5f, 1e-5f);
  EXPECT_EQ(q[0].y, at.y);
  EXPECT_NEAR(q[2].y, at.y + 3.0f, 1e-5f);
  EXPECT_NEAR(q[2].z, q[1].z, 1e-5f);
  EXPECT_NEAR(q[3].x, q[0].x, 1e-5f);
  // Atlas cell (2, 1): right/bottom, left/bottom, left/top, right/top.
  EXPECT_EQ(q[0].u, 0.75f);
  EXPECT_EQ(q[0].v, 0.5f);
  EXPECT_EQ(q[2].u, 0.5f);
  EXPECT_EQ(q[2].v, 0.25f);
  // At depth 20: opaque, the plant's colour below.
  EXPECT_EQ(q[1].color, 0xFF123456u);

  // Phase 8's wind leans the top: sideways by the sway angle, along the
  // quad by its offset, the foot stays.
  const float s = 0.25f, offset = 0.1f;
  view.wind[8][0] = std::sin(s);
  view.wind[8][1] = std::cos(s);
  view.wind[8][2] = offset;
  Vertex2D swayed[4];
  v.WriteQuads(v.cells[0], 0, view, swayed, 1, next);
  EXPECT_EQ(swayed[0].x, q[0].x);
  EXPECT_EQ(swayed[1].z, q[1].z);
  // yaw a quarter turn: c = 0, s = 1: X = h sin s, Z = wo w.
  EXPECT_NEAR(swayed[3].x - swayed[0].x, 3.0f * std::sin(s), 1e-4f);
  EXPECT_NEAR(swayed[3].z - swayed[0].z, offset * 1.5f, 1e-4f);
  EXPECT_NEAR(swayed[3].y - swayed[0].y, 3.0f * std::cos(s), 1e-4f);
}

// A scene whose visible set sees index 0 and never index 1.
void SeeOnlyIndexZero(TrackScene& scene) {
  PvsSource pvs;
  pvs.boundsMin = {-500, -50, -500};
  pvs.boundsMax = {500, 50, 500};
  pvs.MakeGridTree(1, 1);
  pvs.cells.resize(1);
  pvs.cells[0].clusters = {0};
  pvs.clusterCount = 1;
  pvs.indexClusters = {0, -1};
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(WritePotentiallyVisibleSet(pvs, bytes, error)) << error;
  ASSERT_TRUE(scene.visibleSet.Parse(bytes.data(), bytes.size(), error)) << error;
}

TEST(Vegetation, CullingKeepsTheCellsInViewThatTheSetSees) {
  PlantSet set;
  set.AddCell({0, 0, 20}, 2);       // ahead
  set.AddCell({0, 0, -20}, 2);      // behind
  set.AddCell({200, 0, 20}, 2);     // far to the right
  set.AddCell({5, 0, 40}, 2, 1);    // ahead, never seen by the set
  set.AddCell({-10, 0, 60}, 2);     // ahead, farther
  TrackScene scene;
  Vegetation v;
  set.Install(scene, v);
  SeeOnlyIndexZero(scene);
  CameraNode camera;
  camera.world = Matrix4::Identity();
  MakeFrustumFromFov(camera.bounds, 1.5707963f, 0.75f, 1, 100);
  std::vector<VisibleCell> list;
  v.Cull(camera, scene, list);
  ASSERT_EQ(list.size(), 2u);
  std::vector<uint32_t> seen = {list[0].cell, list[1].cell};
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<uint32_t>{0, 4}));
  // The farthest corner beyond the near plane: 20 + 2 - 1.
  EXPECT_NEAR(v.cells[0].depthKey, 21.0f, 1e-4f);
  EXPECT_NEAR(v.cells[4].depthKey, 61.0f, 1e-4f);
  // No leaves: nothing, without touching the list.
  TrackScene bare;
  list.clear();
  v.Cull(camera, bare, list);
  EXPECT_TRUE(list.empty());
}

class VegetationDraw : public test::PerspectiveTest {};

TEST_F(VegetationDraw, FarCellsFirstInLocksOf2048AndNothingLockedWithoutCells) {
  PlantSet set;
  set.AddCell({0, 0, 30}, 1500);
  set.AddCell({0, 0, 20}, 1000);
  set.AddCell({0, 0, 25}, 3000);  // more than one lock holds
  set.AddCell({0, 0, 95}, 10);    // past the fade: in view, not drawn
  TrackScene scene;
  Vegetation v;
  set.Install(scene, v);
  camera.world = Matrix4::Identity();
  camera.world.SetTranslation({0, 1, 0});
  View();
  VertexBuffer* vb = Device().GetDynamicVertexBuffer(0x142, 24);
  // 1,500 in the first lock, 3,000 flush it and fill a second, their 952
  // last ones and the 1,000 share a third.
  EXPECT_EQ(v.Render(Device(), camera, scene, 1.0f, 0.5f), 5500u);
  EXPECT_EQ(v.draws, 3u);
  ASSERT_EQ(v.visible.size(), 4u);
  const uint32_t order[] = {3, 0, 2, 1};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(v.visible[i].cell, order[i]) << i;
  EXPECT_EQ(vb->lastLockSize, 2048u * 4 * 24);
  // Turned away: no cell, no lock.
  vb->lastLockSize = 0;
  camera.world.SetRow(0, {-1, 0, 0});
  camera.world.SetRow(2, {0, 0, -1});
  View();
  EXPECT_EQ(v.Render(Device(), camera, scene, 1.0f, 0.5f), 0u);
  EXPECT_EQ(v.draws, 0u);
  EXPECT_EQ(vb->lastLockSize, 0u);
}

}  // namespace
}  // namespace vv
