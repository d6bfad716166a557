// The visibility files: the writers' output read back, and damaged files
// refused with their reason (fatal, naming the file, when loaded).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FatalTrap.h"
#include "TempDir.h"
#include "VisibilityTestSupport.h"
#include "world/TrackScene.h"

namespace vv {
namespace {

using test::TreeBytes;
using test::TreeNodeRecord;

// Takes the bounding-volume tree and the potentially visible set through their writers and back
// through Parse, then gives Parse and Load broken input. Generated scenes with fixed seeds show
// that what was written comes back; hand-made node records and small edits to a good file provoke
// the refusals. A failed Parse returns false with a reason and leaves the object empty, while Load
// makes that reason part of a fatal message with the path. The last test covers a rule that needs
// both files: a leaf's visibility index must fit in the set's bitmap.
std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Compares the two boxes' minimum and maximum on each axis. The slack of 1e-4 absorbs rounding in
// turning corners into centre and half size: near 300, neighbouring floats are already about 3e-5
// apart.
bool Contains(const BvhNode& outer, const Vector3& centre, const Vector3& half) {
  for (int i = 0; i < 3; ++i) {
    if (centre[i] - half[i] < outer.centre[i] - outer.half[i] - 1e-4f) return false;
    if (centre[i] + half[i] > outer.centre[i] + outer.half[i] + 1e-4f) return false;
  }
  return true;
}

TEST(VisibilityFiles, TreeReadsBackWithEveryLeafInOneRunInOrder) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> place(-300, 300), size(0.5f, 10);
  // The counts include an empty tree and both sides of the limit of four leaves a run: 4 leaves
  // can share one run, 5 cannot.
  for (size_t count : {0u, 1u, 4u, 5u, 37u, 308u}) {
    std::vector<BvhSourceLeaf> leaves;
    // Visibility indices count down, 5 to 1 for five leaves, so a reader that confused them with
    // leaf positions would be caught.
    for (size_t i = 0; i < count; ++i)
      leaves.push_back({{place(random), place(random) * 0.1f, place(random)}, {size(random), size(random), size(random)},
                        uint32_t(count - i)});
    const std::vector<uint8_t> bytes = WriteBoundingVolumeTree(leaves);
    BoundingVolumeTree tree;
    std::string error;
    ASSERT_TRUE(tree.Parse(bytes.data(), bytes.size(), error)) << error;
    ASSERT_EQ(tree.leaves.size(), count);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(tree.leaves[i].centre, leaves[i].centre);
      EXPECT_EQ(tree.leaves[i].half, leaves[i].half);
      EXPECT_EQ(tree.leaves[i].visibilityIndex, leaves[i].visibilityIndex);
      EXPECT_EQ(tree.leaves[i].drawable, nullptr);
    }
    // An empty tree has no root, so the walk below, which starts by reading node 0, must be
    // skipped.
    if (count == 0) {
      EXPECT_TRUE(tree.nodes.empty());
      continue;
    }
    // A walk, first child first, meets the leaves in order, each once, and
    // every box holds its children's.
    std::vector<uint32_t> stack{0};
    uint32_t next = 0;
    while (!stack.empty()) {
      const BvhNode& n = tree.nodes[stack.back()];
      stack.pop_back();
      // A non-zero leafCount marks a run, and child is then its first leaf; with zero, child is
      // the first of two neighbouring child nodes. After parsing both are array indices, no longer
      // the byte offsets of the file.
      if (n.leafCount) {
        EXPECT_LE(n.leafCount, 4u);
        for (uint32_t l = n.child; l < n.child + n.leafCount; ++l) {
          EXPECT_EQ(l, next++);
          EXPECT_TRUE(Contains(n, tree.leaves[l].centre, tree.leaves[l].half));
        }
        continue;
      }
      for (uint32_t c : {n.child, n.child + 1}) EXPECT_TRUE(Contains(n, tree.nodes[c].centre, tree.nodes[c].half));
      // The stack is last in, first out, so the second child goes on first for the first child's
      // whole subtree to be walked before it.
      stack.push_back(n.child + 1);
      stack.push_back(n.child);
    }
    // Each leaf met had to equal next, so reaching count means that none was left out at the end.
    EXPECT_EQ(next, count);
  }
}

TEST(VisibilityFiles, SetReadsBackWithEachCellsIndices) {
  std::mt19937 random(9);
  PvsSource source;
  source.boundsMin = {-100, -10, -80};
  source.boundsMax = {100, 50, 80};
  // Five columns along x and four rows along z make cells of 40 by 40, numbered row * 5 + column;
  // the loop below probes their centres, starting at x = -80, z = -60 for cell 0.
  source.MakeGridTree(5, 4);
  source.clusterCount = 40;
  // Indices 3, 10, 17 and so on get -1, which means no cluster: they must come back clear for
  // every cell.
  for (int i = 0; i < 60; ++i) source.indexClusters.push_back(int16_t(i % 7 == 3 ? -1 : int(random() % 40)));
  source.cells.resize(20);
  for (size_t c = 0; c < source.cells.size(); ++c) {
    if (c % 9 == 4) {
      source.cells[c].seesNothing = true;
      continue;
    }
    if (c % 5 == 1) {   // the same row as cell 0
      source.cells[c].clusters = {0, 5, 39};
      continue;
    }
    for (int k = 0; k < 40; ++k)
      if (random() % 3 == 0) source.cells[c].clusters.push_back(k);
  }
  // Cell 0 is set after the loop because the loop has given it random clusters; from here on cells
  // 0, 1, 6, 11 and 16 have equal rows.
  source.cells[0].clusters = {0, 5, 39};
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(WritePotentiallyVisibleSet(source, bytes, error)) << error;
  PotentiallyVisibleSet set;
  ASSERT_TRUE(set.Parse(bytes.data(), bytes.size(), error)) << error;
  EXPECT_TRUE(set.Present());
  // The bitmap is whole bytes: 60 indices take 8 bytes, hence 64 bits.
  EXPECT_EQ(set.BitCount(), 64u);
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 5; ++column) {
      const uint32_t cell = uint32_t(row * 5 + column);
      EXPECT_EQ(set.FindCell({-100 + 40 * (float(column) + 0.5f), 0, -80 + 40 * (float(row) + 0.5f)}), cell);
      std::vector<uint8_t> bitmap(8, 0);
      set.DecodeCell(cell, bitmap.data());
      for (int i = 0; i < 60; ++i) {
        const int cluster = source.indexClusters[size_t(i)];
        const auto& seen = source.cells[cell].clusters;
        const bool expected = cluster >= 0 && std::find(seen.begin(), seen.end(), cluster) != seen.end();
        // Index i is bit i & 7 of byte i >> 3, lowest bit first: index 10 is bit 2 of byte 1.
        EXPECT_EQ(bool((bitmap[size_t(i) >> 3] >> (i & 7)) & 1), expected) << "cell " << cell << " index " << i;
      }
    }
  }
  EXPECT_EQ(set.truncatedRows, 0u);
}

// Every row byte the same symbol: the decoding tree is one leaf and no bit
// is read.
TEST(VisibilityFiles, ASetOfOneSymbolDecodesWithoutBits) {
  PvsSource source = test::ThreeCells();
  source.cells[0].clusters = source.cells[1].clusters = {0, 1};
  // The cell is copied whole, unlike cell 1, so that it takes over cell 0's seesNothing along with
  // its clusters.
  source.cells[2] = source.cells[0];
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(WritePotentiallyVisibleSet(source, bytes, error)) << error;
  PotentiallyVisibleSet set;
  ASSERT_TRUE(set.Parse(bytes.data(), bytes.size(), error)) << error;
  uint8_t bitmap = 0;
  set.DecodeCell(2, &bitmap);
  // 0x0B has bits 0, 1 and 3 set; index 2 stays clear although the cell sees both clusters.
  EXPECT_EQ(bitmap, 0x0B);
}

// A row of 32 different bytes (5 bits each) whose stream is cut short:
// what was read is seen, the rest not, and nothing is read past the end.
TEST(VisibilityFiles, DecodingStopsAtTheEndOfTheStream) {
  PvsSource source;
  source.boundsMin = {0, 0, 0};
  source.boundsMax = {1, 1, 1};
  source.MakeGridTree(1, 1);
  source.clusterCount = 256;
  // Index i belongs to cluster i, so the decoded bitmap can be compared byte for byte with the row
  // written below.
  for (int i = 0; i < 256; ++i) source.indexClusters.push_back(int16_t(i));
  source.cells.resize(1);
  // Row byte b gets the value b + 1, so the values 1 to 32 occur once each. Byte 5, for example,
  // holds 6, which is bits 1 and 2, or clusters 41 and 42.
  for (int byte = 0; byte < 32; ++byte)
    for (int bit = 0; bit < 8; ++bit)
      if (((byte + 1) >> bit) & 1) source.cells[0].clusters.push_back(byte * 8 + bit);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(WritePotentiallyVisibleSet(source, bytes, error)) << error;
  // At 5 bits each, 32 symbols take 160 bits, or 20 bytes. Dropping 10 bytes from the end
  // therefore cuts the row about halfway and leaves the tables whole, so Parse still accepts the
  // file and the shortage shows only in DecodeCell. The bytes checked below, 0, 5 and 31, lie well
  // away from the cut.
  bytes.resize(bytes.size() - 10);
  PotentiallyVisibleSet set;
  ASSERT_TRUE(set.Parse(bytes.data(), bytes.size(), error)) << error;
  std::vector<uint8_t> bitmap(32, 0);
  set.DecodeCell(0, bitmap.data());
  EXPECT_EQ(set.truncatedRows, 1u);
  EXPECT_EQ(bitmap[0], 1);    // byte 0 read
  EXPECT_EQ(bitmap[5], 6);
  EXPECT_EQ(bitmap[31], 0);   // past the end
}

// A tree of three leaves: the root's children are a run of two leaves and
// a run of one.
std::vector<BvhSourceLeaf> ThreeLeaves() {
  return {{{0, 0, 0}, {1, 1, 1}, 0}, {{2, 0, 0}, {1, 1, 1}, 1}, {{4, 0, 0}, {1, 1, 1}, 2}};
}
// Each record is centre, half size, child and leafCount, with child as a byte offset into an array
// of 32-byte records. The root's 32 is node 1, with node 2 after it; node 1 takes two leaves from
// offset 0, and node 2's 64 is leaf 2. The boxes fit the leaves: the root spans x from -1 to 5,
// node 1 from -1 to 3 and node 2 from 3 to 5.
std::vector<TreeNodeRecord> ThreeNodes() {
  return {{{2, 0, 0}, {3, 1, 1}, 32, 0}, {{1, 0, 0}, {2, 1, 1}, 0, 2}, {{4, 0, 0}, {1, 1, 1}, 64, 1}};
}

TEST(VisibilityFiles, DamagedTreesAreRefusedWithTheReason) {
  using Nodes = std::vector<TreeNodeRecord>;
  // The edits rely on the file's layout: the leaf count at byte 8, the leaves from byte 12, and
  // the node count after them, at 12 + 3 * 32 = 108. Cutting to 40 bytes leaves 28 for leaves that
  // need 96, so the leaf count is blamed; losing just the last byte leaves the nodes short, so the
  // node count is. A root child of 64 names nodes 2 and 3, and there is no node 3.
  const struct {
    const char* what;
    std::function<std::vector<uint8_t>()> bytes;
    const char* error;
  } cases[] = {
      {"cut short", [] { auto b = TreeBytes(ThreeLeaves(), ThreeNodes()); b.pop_back(); return b; },
       "bad node count"},
      {"cut in the leaves", [] { auto b = TreeBytes(ThreeLeaves(), ThreeNodes()); b.resize(40); return b; },
       "bad leaf count"},
      {"a byte too many", [] { auto b = TreeBytes(ThreeLeaves(), ThreeNodes()); b.push_back(0); return b; },
       "1 bytes after the nodes"},
      {"header only", [] { return std::vector<uint8_t>(8, 0); }, "unexpected end of file"},
      {"negative leaf count", [] { auto b = TreeBytes(ThreeLeaves(), ThreeNodes()); StoreLE32(&b[8], 0xFFFFFFFF); return b; },
       "bad leaf count"},
      {"node count past the file",
       [] { auto b = TreeBytes(ThreeLeaves(), ThreeNodes()); StoreLE32(&b[12 + 3 * 32], 4); return b; }, "bad node count"},
      {"misaligned children", [] { Nodes n = ThreeNodes(); n[0].child = 33; return TreeBytes(ThreeLeaves(), n); },
       "node 0 has a misaligned child offset"},
      {"children at itself", [] { Nodes n = ThreeNodes(); n[0].child = 0; return TreeBytes(ThreeLeaves(), n); },
       "node 0 names child nodes outside the array or before itself"},
      {"second child past the array", [] { Nodes n = ThreeNodes(); n[0].child = 64; return TreeBytes(ThreeLeaves(), n); },
       "node 0 names child nodes outside the array or before itself"},
      {"leaves past the array", [] { Nodes n = ThreeNodes(); n[1].leafCount = 4; return TreeBytes(ThreeLeaves(), n); },
       "node 1 names leaves beyond the leaf array"},
      {"misaligned leaves", [] { Nodes n = ThreeNodes(); n[2].child = 70; return TreeBytes(ThreeLeaves(), n); },
       "node 2 has a misaligned child offset"},
      {"shared children",
       [] {
         // Nodes 1 and 2 both name offset 96, nodes 3 and 4. Those offsets are aligned, in range
         // and after both parents, so sharing is what gets refused, and node 2 is blamed as the
         // second to claim them.
         Nodes n = ThreeNodes();
         n[1] = {{}, {9, 9, 9}, 96, 0};
         n[2] = {{}, {9, 9, 9}, 96, 0};
         n.push_back({{}, {1, 1, 1}, 0, 1});
         n.push_back({{}, {1, 1, 1}, 32, 1});
         return TreeBytes(ThreeLeaves(), n);
       },
       "node 2 shares its children with another node"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes = c.bytes();
    BoundingVolumeTree tree;
    std::string error;
    EXPECT_FALSE(tree.Parse(bytes.data(), bytes.size(), error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_TRUE(tree.leaves.empty() && tree.nodes.empty()) << c.what;
  }
  // The undamaged records must parse, or the cases above could be failing for a reason other than
  // their damage.
  const std::vector<uint8_t> good = TreeBytes(ThreeLeaves(), ThreeNodes());
  BoundingVolumeTree tree;
  std::string error;
  EXPECT_TRUE(tree.Parse(good.data(), good.size(), error)) << error;
}

TEST(VisibilityFiles, DamagedSetsAreRefusedWithTheReason) {
  std::vector<uint8_t> good;
  std::string error;
  ASSERT_TRUE(WritePotentiallyVisibleSet(test::ThreeCells(), good, error)) << error;
  // The table positions are read from the good file's header, so the edits below hit the right
  // entries wherever the writer places the tables.
  const uint32_t cellRows = LoadLE32(&good[0x04]), indexClusters = LoadLE32(&good[0x08]);
  const uint32_t cellTree = LoadLE32(&good[0x0C]), rowTable = LoadLE32(&good[0x14]), decodeTree = LoadLE32(&good[0x18]);
  const uint32_t size = uint32_t(good.size());
  ASSERT_GE(int16_t(LoadLE16(&good[decodeTree])), 0);   // two symbols: an inner entry first
  // Some cases pass one check to reach a later one: 0x8000 cells is a bad count, while 0x7000 is
  // accepted as a count and fails because the table would run past the file. A table starting at
  // size - 4 has 4 bytes for three 16-bit cells, which need 6. The float 0x7FC00000 is a NaN, and
  // 0xFFFE is row -2, refused although -1 is valid for a cell that sees nothing.
  const struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* error;
  } cases[] = {
      {"shorter than the header", [](auto& b) { b.resize(0x6B); }, "the file is shorter than its header"},
      {"too many cells", [](auto& b) { StoreLE32(&b[0x54], 0x8000); }, "bad cell count"},
      {"negative cells", [](auto& b) { StoreLE32(&b[0x54], 0xFFFFFFFF); }, "bad cell count"},
      {"too many clusters", [](auto& b) { StoreLE32(&b[0x58], 16385); }, "bad cluster count"},
      {"negative indices", [](auto& b) { StoreLE32(&b[0x68], 0x80000000); }, "bad visibility-index count"},
      {"bounds not finite", [](auto& b) { StoreLE32(&b[0x44], 0x7FC00000); }, "the bounds are not finite"},
      {"cell rows outside", [=](auto& b) { StoreLE32(&b[0x04], size - 4); },
       "the cell-to-row table lies outside the file"},
      {"more cells than the table", [](auto& b) { StoreLE32(&b[0x54], 0x7000); },
       "the cell-to-row table lies outside the file"},
      {"index clusters outside", [=](auto& b) { StoreLE32(&b[0x08], 0xFFFFFFF0); },
       "the index-to-cluster table lies outside the file"},
      {"stream outside", [=](auto& b) { StoreLE32(&b[0x1C], size + 1); }, "the bit stream starts outside the file"},
      {"a row past the row table", [=](auto& b) { StoreLE16(&b[cellRows + 2], 0x7000); },
       "cell 1 names a row outside the row table"},
      {"a row of -2", [=](auto& b) { StoreLE16(&b[cellRows + 4], 0xFFFE); }, "cell 2 names a row outside the row table"},
      {"a row past the stream", [=](auto& b) { StoreLE32(&b[rowTable + 4], 1000); }, "row 1 starts past the bit stream"},
      {"a cluster past the count", [=](auto& b) { StoreLE16(&b[indexClusters + 2], 2); },
       "visibility index 1 names a cluster past the cluster count"},
      {"cell tree outside", [=](auto& b) { StoreLE32(&b[0x0C], size); }, "the cell tree lies outside the file"},
      {"cell tree leading outside", [=](auto& b) { StoreLE16(&b[cellTree], 0x7FFF); },
       "cell-tree node 0 leads outside the file"},
      {"decoding tree outside", [=](auto& b) { StoreLE32(&b[0x18], size); }, "the decoding tree lies outside the file"},
      {"decoding tree looping", [=](auto& b) { StoreLE16(&b[decodeTree], 0); },
       "decoding-tree entry 0 leads outside the tree or back"},
      {"decoding tree leading outside", [=](auto& b) { StoreLE16(&b[decodeTree], 0x7000); },
       "decoding-tree entry 0 leads outside the tree or back"},
  };
  for (const auto& c : cases) {
    // Every case damages its own copy, so edits do not add up from one case to the next.
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    PotentiallyVisibleSet set;
    EXPECT_FALSE(set.Parse(bytes.data(), bytes.size(), error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    // A refused set behaves like one without a file: not present, and with the default number of
    // bits.
    EXPECT_FALSE(set.Present()) << c.what;
    EXPECT_EQ(set.BitCount(), PotentiallyVisibleSet::kBitsWithoutFile) << c.what;
  }
}

TEST(VisibilityFiles, LoadingIsFatalForAMissingTreeOrADamagedFileAndNamesIt) {
  test::TempDir dir;
  const std::string missing = dir / "geometry/track_bvh.gen";
  BoundingVolumeTree tree;
  EXPECT_FATAL(tree.Load(missing.c_str()), "Cannot open file: " + missing);

  std::vector<uint8_t> bytes = TreeBytes(ThreeLeaves(), ThreeNodes());
  bytes.push_back(0);
  const std::string damaged = dir.Write("bad/track_bvh.gen", Text(bytes));
  EXPECT_FATAL(tree.Load(damaged.c_str()),
               "Visibility tree file '" + damaged + "' is corrupt: 1 bytes after the nodes");

  std::string error;
  ASSERT_TRUE(WritePotentiallyVisibleSet(test::ThreeCells(), bytes, error));
  // 0x20 bytes cannot hold the header, whose count at 0x68 alone reaches to 0x6C.
  bytes.resize(0x20);
  const std::string badSet = dir.Write("bad/track_spvs.gen", Text(bytes));
  PotentiallyVisibleSet set;
  EXPECT_FATAL(set.Load(badSet.c_str()),
               "Visibility set file '" + badSet + "' is corrupt: the file is shorter than its header");

  // Without a set every index of the default count is seen.
  set.Load((dir / "geometry/track_spvs.gen").c_str());
  EXPECT_FALSE(set.Present());
  EXPECT_EQ(set.BitCount(), 16384u);
  // 16,384 bits are 2,048 bytes, so this is the bitmap's last byte.
  EXPECT_EQ(set.Bitmap()[2047], 0xFF);
}

TEST(VisibilityFiles, ALeafPastTheSetsBitmapIsFatalNamingTheTree) {
  test::TempDir dir;
  std::vector<BvhSourceLeaf> leaves = ThreeLeaves();
  // Index 8 is the first past a bitmap of 8 bits, which hold 0 to 7. The tree alone is valid, so
  // the fault can show only once the size of the set is known.
  leaves[2].visibilityIndex = 8;
  const std::string treePath = dir.Write("g/track_bvh.gen", Text(TreeBytes(leaves, ThreeNodes())));
  auto scene = std::make_unique<TrackScene>();
  // Without a set the bitmap has 16,384 bits.
  scene->LoadVisibility(treePath.c_str(), (dir / "g/track_spvs.gen").c_str());
  EXPECT_EQ(scene->tree.leaves.size(), 3u);

  std::vector<uint8_t> set;
  std::string error;
  ASSERT_TRUE(WritePotentiallyVisibleSet(test::ThreeCells(), set, error));
  // The set is written only now, at the path the first load found empty; the same tree file is
  // then refused against its 8 bits.
  const std::string setPath = dir.Write("g/track_spvs.gen", Text(set));
  EXPECT_FATAL(scene->LoadVisibility(treePath.c_str(), setPath.c_str()),
               "Visibility tree file '" + treePath + "' is corrupt: leaf 2 has visibility index 8, past the set's 8 bits");
}

}  // namespace
}  // namespace vv
