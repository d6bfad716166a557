/*
 * Files objects in the leaf cells of a quadtree by the x and z of their sphere's centre. The cells
 * of all levels share one array, with leaves last; each leaf heads a doubly linked list of entries
 * taken from a pool. Build must run before anything is inserted. Filing, moving and unlinking mark
 * leaves dirty, and RefreshBoxes later refits the boxes of the marked ones, so several changes to
 * a leaf cost one refit.
 */
#include "world/SceneGrid.h"

#include <algorithm>
#include <new>

#include "render/SceneNode.h"

namespace vv {

void SceneGrid::Build(const Vector3& boxMin, const Vector3& boxMax, float margin) {
  float ex = boxMax.x - boxMin.x, ez = boxMax.z - boxMin.z;
  int levels = 1;
  size_t count = 1;
  // The size is tested before it is halved, so leaves can end up narrower than six margins: a 960
  // m square with margin 20 halves down to 60 m, giving 5 levels and 341 cells. A positive margin
  // is what ends the loop.
  while (ez >= 6 * margin) {
    count += size_t(1) << (2 * levels);
    ++levels;
    ex *= 0.5f;
    ez *= 0.5f;
    if (ex < 6 * margin) break;
  }
  levels_ = levels;
  side_ = 1 << (levels - 1);
  origin_ = boxMin;
  cellX_ = ex;
  cellZ_ = ez;
  height_ = boxMax.y - boxMin.y;
  invCellX_ = cellX_ > 0 ? 1 / cellX_ : 0;
  invCellZ_ = cellZ_ > 0 ? 1 / cellZ_ : 0;

  cells_.assign(count, GridCell{});
  dirty_.assign((size_t(side_) * size_t(side_) + 31) / 32, 0);
  changed_ = false;
  spread_.assign(size_t(side_), 0);
  // Moves bit n of the number to bit 2n: 5 (101) becomes 17 (10001).
  for (uint32_t v = 0; v < uint32_t(side_); ++v)
    for (int bit = 0; bit < levels_; ++bit) spread_[v] |= ((v >> bit) & 1u) << (2 * bit);

  // Level by level from the root; each level lists the children of the one
  // above in order, four at a time (x-low z-low, x-high z-low, x-low
  // z-high, x-high z-high), so a cell's column and row bits interleave into
  // its index within the level.
  const float y = boxMin.y + height_ * 0.5f;
  uint32_t levelStart = 0;
  for (int level = 0; level < levels_; ++level) {
    const uint32_t perSide = 1u << level, levelCount = perSide * perSide;
    const uint32_t nextStart = levelStart + levelCount;
    const float sizeX = (boxMax.x - boxMin.x) / float(perSide), sizeZ = (boxMax.z - boxMin.z) / float(perSide);
    for (uint32_t i = 0; i < levelCount; ++i) {
      uint32_t cx = 0, cz = 0;
      for (int bit = 0; bit < level; ++bit) {
        cx |= ((i >> (2 * bit)) & 1u) << bit;
        cz |= ((i >> (2 * bit + 1)) & 1u) << bit;
      }
      GridCell& cell = cells_[levelStart + i];
      cell.centre = {boxMin.x + (float(cx) + 0.5f) * sizeX, y, boxMin.z + (float(cz) + 0.5f) * sizeZ};
      cell.half = {sizeX * 0.5f + margin, height_ * 0.5f, sizeZ * 0.5f + margin};
      // On level 1, which starts at index 1, cell 2 has its children at 5 + 4 * 2 = 13 to 16. A
      // leaf stores 0, which is the root and so can't be a child.
      cell.firstChild = level + 1 < levels_ ? nextStart + 4 * i : 0;
      cell.objects = nullptr;
    }
    if (level + 1 == levels_) firstLeaf_ = levelStart;
    levelStart = nextStart;
  }
}

uint32_t SceneGrid::LeafOf(float x, float z) const {
  auto column = [&](float v) {
    // Truncation toward zero, then the clamp; NaN lands in column 0.
    const float c = v;
    if (!(c > 0)) return 0;
    if (c >= float(side_ - 1)) return side_ - 1;
    return int(c);
  };
  const int cx = column((x - origin_.x) * invCellX_), cz = column((z - origin_.z) * invCellZ_);
  // Column 2 and row 3 spread to 4 and 5, giving 4 | 10 = 14, the same order Build used for the
  // cells. Points outside the grid were clamped, so they land in a border leaf.
  return spread_[size_t(cx)] | spread_[size_t(cz)] << 1;
}

Vector3 SceneGrid::WorldCentre(const SceneNode& object) { return object.world.TransformPoint(object.centre); }

GridEntry* SceneGrid::Insert(SceneNode& object, float size) {
  auto* entry = new (pool_.Alloc()) GridEntry;
  entry->object = &object;
  // Must be set before Place, which ignores an entry that seems filed; the default cell of 0 is a
  // real leaf.
  entry->cell = kUnfiled;
  entry->centre = WorldCentre(object);
  entry->radius = object.radius + 0.01f;
  entry->size = size > 0 ? size : entry->radius;
  Place(*entry);
  return entry;
}

void SceneGrid::Remove(GridEntry& entry) {
  Unlink(entry);
  entry.~GridEntry();
  pool_.Free(&entry);
}

// The entry must be in no list, as its links are overwritten. It becomes the head of the leaf's
// list.
void SceneGrid::Push(GridEntry& entry, uint32_t leaf) {
  GridCell& cell = cells_[firstLeaf_ + leaf];
  entry.prev = nullptr;
  entry.next = cell.objects;
  if (cell.objects) cell.objects->prev = &entry;
  cell.objects = &entry;
  entry.cell = leaf;
  MarkDirty(leaf);
}

void SceneGrid::Place(GridEntry& entry) {
  if (entry.cell != kUnfiled) return;
  Push(entry, LeafOf(entry.centre.x, entry.centre.z));
}

void SceneGrid::Unlink(GridEntry& entry) {
  if (entry.cell == kUnfiled) return;
  // Marked while the entry still knows its leaf; the index is cleared at the end.
  MarkDirty(entry.cell);
  if (entry.prev) entry.prev->next = entry.next;
  else cells_[firstLeaf_ + entry.cell].objects = entry.next;
  if (entry.next) entry.next->prev = entry.prev;
  entry.next = entry.prev = nullptr;
  entry.cell = kUnfiled;
}

void SceneGrid::Move(GridEntry& entry) {
  // Done even for an unfiled entry, so that a later Place uses the current centre.
  entry.centre = WorldCentre(*entry.object);
  if (entry.cell == kUnfiled) return;
  // Needed even when the leaf stays the same, because its box must follow the sphere.
  MarkDirty(entry.cell);
  const uint32_t leaf = LeafOf(entry.centre.x, entry.centre.z);
  if (leaf == entry.cell) return;
  Unlink(entry);
  Push(entry, leaf);
}

void SceneGrid::RefreshBoxes() {
  if (!changed_) return;
  for (size_t word = 0; word < dirty_.size(); ++word) {
    // Each pass clears the lowest set bit, so bits 1010 visit leaves 1 and 3 of the word. The loop
    // condition keeps zero from __builtin_ctz, which is undefined for it.
    for (uint32_t bits = dirty_[word]; bits; bits &= bits - 1) {
      const uint32_t leaf = uint32_t(word * 32) + uint32_t(__builtin_ctz(bits));
      GridCell& cell = cells_[firstLeaf_ + leaf];
      // An emptied leaf keeps its last box, as there is no sphere to fit it to.
      if (!cell.objects) continue;
      Vector3 lo = cell.objects->centre, hi = lo;
      for (const GridEntry* e = cell.objects; e; e = e->next) {
        const Vector3 r{e->radius, e->radius, e->radius};
        const Vector3 a = e->centre - r, b = e->centre + r;
        lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)};
        hi = {std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z)};
      }
      cell.centre = (lo + hi) * 0.5f;
      cell.half = (hi - lo) * 0.5f;
    }
  }
  std::fill(dirty_.begin(), dirty_.end(), 0u);
  changed_ = false;
}

}  // namespace vv
