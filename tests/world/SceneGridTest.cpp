// The track's scene grid: its shape, where objects are filed, re-filing
// through the moved list, the leaf boxes and the pool's limit.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "FatalTrap.h"
#include "world/TrackScene.h"

namespace vv {
namespace {

// The square of a cell on the ground: its box without the margin.
float SquareMinX(const GridCell& c) { return c.centre.x - (c.half.x - TrackScene::kGridMargin); }
float SquareMaxX(const GridCell& c) { return c.centre.x + (c.half.x - TrackScene::kGridMargin); }
float SquareMinZ(const GridCell& c) { return c.centre.z - (c.half.z - TrackScene::kGridMargin); }
float SquareMaxZ(const GridCell& c) { return c.centre.z + (c.half.z - TrackScene::kGridMargin); }

int Column(const SceneGrid& grid, float x) {
  const GridCell& c = grid.Cell(grid.CellIndexOfLeaf(grid.LeafOf(x, 0)));
  return int((SquareMinX(c) + 512) / 32);
}

struct Placed : SceneNode {
  Placed(float x, float y, float z, float r) {
    world.SetTranslation({x, y, z});
    radius = r;
  }
  void MoveTo(float x, float y, float z) {
    local.SetTranslation({x, y, z});
    UpdateWorldTransforms(*this);   // lists the node when filed
  }
};

size_t ObjectsIn(const GridCell& cell) {
  size_t n = 0;
  for (const GridEntry* e = cell.objects; e; e = e->next) ++n;
  return n;
}

TEST(SceneGridTest, TrackGridHasSixLevelsOf1365CellsAndLeavesOf32) {
  TrackScene scene;
  const SceneGrid& grid = scene.grid;
  EXPECT_EQ(grid.LevelCount(), 6);
  EXPECT_EQ(grid.CellCount(), 1365);
  EXPECT_EQ(grid.LeavesPerSide(), 32);
  const GridCell& root = grid.Cell(0);
  EXPECT_EQ(root.centre, (Vector3{0, 125, 0}));
  EXPECT_EQ(root.half, (Vector3{520, 175, 520}));
  const GridCell& leaf = grid.Cell(grid.CellIndexOfLeaf(grid.LeafOf(-500, -500)));
  EXPECT_EQ(leaf.centre, (Vector3{-496, 125, -496}));
  EXPECT_EQ(leaf.half, (Vector3{24, 175, 24}));
  EXPECT_EQ(leaf.objects, nullptr);
}

TEST(SceneGridTest, PointsFallInTheirColumnClampedAtTheEdges) {
  TrackScene scene;
  const struct {
    float x;
    int column;
  } cases[] = {{-600, 0}, {-512, 0}, {-480.5f, 0}, {-480, 1}, {0, 16}, {511, 31}, {600, 31}, {1e30f, 31}};
  for (const auto& c : cases) EXPECT_EQ(Column(scene.grid, c.x), c.column) << c.x;
}

// Every point's leaf cell is the one reached by going down the tree into
// the child whose square holds it, so an object is always inside the boxes
// of its cell's ancestors (filing by row-major parents would break this).
TEST(SceneGridTest, LeafOfAPointIsTheLeafBelowTheCellsThatHoldIt) {
  TrackScene scene;
  const SceneGrid& grid = scene.grid;
  std::mt19937 random(3);
  std::uniform_real_distribution<float> place(-511.9f, 511.9f);
  for (int i = 0; i < 2000; ++i) {
    const float x = place(random), z = place(random);
    uint32_t cell = 0;
    while (!grid.IsLeafCell(cell)) {
      const uint32_t first = grid.Cell(cell).firstChild;
      int holders = 0;
      for (uint32_t c = first; c < first + 4; ++c) {
        const GridCell& child = grid.Cell(c);
        if (x >= SquareMinX(child) && x < SquareMaxX(child) && z >= SquareMinZ(child) && z < SquareMaxZ(child)) {
          cell = c;
          ++holders;
        }
      }
      ASSERT_EQ(holders, 1);
    }
    const GridCell& leaf = grid.Cell(cell);
    ASSERT_TRUE(x >= SquareMinX(leaf) && x < SquareMaxX(leaf) && z >= SquareMinZ(leaf) && z < SquareMaxZ(leaf));
    ASSERT_EQ(grid.CellIndexOfLeaf(grid.LeafOf(x, z)), cell) << x << " " << z;
  }
}

TEST(SceneGridTest, ObjectsAreFiledRefiledThroughTheMovedListAndRemoved) {
  TrackScene scene;
  SceneGrid& grid = scene.grid;
  Placed a(10, 0, 10, 1), b(12, 2, 14, 0.5f);
  scene.Insert(a, 0);
  scene.Insert(b, 3);
  ASSERT_NE(a.gridEntry, nullptr);
  EXPECT_FLOAT_EQ(a.gridEntry->radius, 1.01f);
  EXPECT_FLOAT_EQ(a.gridEntry->size, 1.01f);   // size 0: the radius
  EXPECT_FLOAT_EQ(b.gridEntry->size, 3.0f);
  const uint32_t cellA = grid.CellIndexOfLeaf(a.gridEntry->cell);
  EXPECT_EQ(a.gridEntry->cell, b.gridEntry->cell);
  EXPECT_EQ(ObjectsIn(grid.Cell(cellA)), 2u);
  EXPECT_TRUE(grid.Changed());

  // Boxes shrink to the spheres of the changed cell's objects.
  grid.RefreshBoxes();
  EXPECT_FALSE(grid.Changed());
  const GridCell& cell = grid.Cell(cellA);
  EXPECT_FLOAT_EQ(cell.centre.x - cell.half.x, 10 - 1.01f);
  EXPECT_FLOAT_EQ(cell.centre.z + cell.half.z, 14 + 0.51f);
  EXPECT_FLOAT_EQ(cell.centre.y + cell.half.y, 2 + 0.51f);

  // A move within the cell keeps it there; across the border it goes.
  a.MoveTo(20, 0, 20);
  EXPECT_TRUE(a.flags & kNodeListed);
  scene.UpdateDirty();
  EXPECT_EQ(grid.CellIndexOfLeaf(a.gridEntry->cell), cellA);
  EXPECT_EQ(a.flags & kNodeGridClearMask, 0u);
  a.MoveTo(-100, 0, 20);
  b.MoveTo(-101, 0, 21);
  scene.UpdateDirty();
  EXPECT_EQ(a.gridEntry->cell, grid.LeafOf(-100, 20));
  EXPECT_EQ(grid.Cell(cellA).objects, nullptr);
  EXPECT_EQ(MovedNodeList::Nodes().Count(), 0u);

  // The emptied cell keeps its last box.
  const Vector3 before = grid.Cell(cellA).centre;
  grid.RefreshBoxes();
  EXPECT_EQ(grid.Cell(cellA).centre, before);

  // Filed again: the same entry, not a second one.
  GridEntry* entry = a.gridEntry;
  scene.Insert(a, 0);
  EXPECT_EQ(a.gridEntry, entry);
  EXPECT_EQ(ObjectsIn(grid.Cell(grid.CellIndexOfLeaf(entry->cell))), 2u);

  a.MoveTo(0, 0, 0);
  scene.Remove(a);
  EXPECT_EQ(a.gridEntry, nullptr);
  EXPECT_FALSE(a.flags & kNodeListed);
  EXPECT_EQ(ObjectsIn(grid.Cell(grid.CellIndexOfLeaf(b.gridEntry->cell))), 1u);
  scene.Remove(b);
}

TEST(SceneGridTest, The10001stObjectIsFatal) {
  TrackScene scene;
  std::vector<std::unique_ptr<Placed>> nodes;
  for (size_t i = 0; i < SceneGrid::kMaxObjects; ++i) {
    nodes.push_back(std::make_unique<Placed>(float(i % 1000) - 500, 0, float(i / 1000) * 50 - 250, 1));
    scene.Insert(*nodes.back(), 0);
  }
  Placed last(0, 0, 0, 1);
  EXPECT_FATAL(scene.Insert(last, 0), "Out of poolmememory!");
  // A removed object's entry is taken again.
  scene.Remove(*nodes[5]);
  scene.Insert(last, 0);
  EXPECT_NE(last.gridEntry, nullptr);
}

}  // namespace
}  // namespace vv
