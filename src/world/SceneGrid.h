#pragma once

// A loose quadtree over the ground plane in which the scene's moving objects
// (cars and their loose parts, drivers, the track's dynamic objects) are
// filed by the centre of their bounding sphere. Every level halves the cells
// of the one above; objects live only in the leaf cells, whose boxes are
// shrunk to their objects when a view culls after a change, while the
// inner cells keep their square grown by the margin, so that an object
// reaching over its leaf's border is still inside its ancestors' boxes.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/ObjectPool.h"
#include "core/Vector3.h"

namespace vv {

class SceneNode;

// An object's place in the grid (the scene node's opaque grid entry).
struct GridEntry {
  GridEntry* next = nullptr;
  GridEntry* prev = nullptr;
  SceneNode* object = nullptr;
  uint32_t cell = 0;   // index in the leaf level, or SceneGrid::kUnfiled
  Vector3 centre;      // world centre of the bounding sphere
  float radius = 0;    // the object's radius + 0.01
  float size = 0;      // compared with the distance when culling
};

struct GridCell {
  uint32_t firstChild = 0;        // inner cell: the first of four adjacent children
  GridEntry* objects = nullptr;   // leaf cell: its list
  Vector3 centre, half;
};

class SceneGrid {
 public:
  static constexpr uint32_t kUnfiled = 0x7FFFFFFF;
  // One block of the pool, and no second: a grid holds at most this many.
  static constexpr size_t kMaxObjects = 10000;

  SceneGrid() = default;
  SceneGrid(const SceneGrid&) = delete;
  SceneGrid& operator=(const SceneGrid&) = delete;

  // Sizes the levels so that a leaf cell is no narrower than six margins,
  // and fills the cells. Objects filed before are forgotten.
  void Build(const Vector3& boxMin, const Vector3& boxMax, float margin);

  // Files an object by its world bounding sphere; a size not above 0 takes
  // the sphere's radius. The 10,001st object is fatal.
  GridEntry* Insert(SceneNode& object, float size);
  // Takes an entry out of its cell and back into the pool.
  void Remove(GridEntry& entry);
  // Files an unfiled entry in the leaf cell of its centre.
  void Place(GridEntry& entry);
  // Takes a filed entry out of its cell; it is left unfiled.
  void Unlink(GridEntry& entry);
  // The object moved: recomputes the centre (not the radius) and re-files
  // the entry when it changed cell.
  void Move(GridEntry& entry);
  // Shrinks the boxes of the leaf cells that changed to their objects'
  // spheres; nothing when nothing changed since the last call.
  void RefreshBoxes();

  // The leaf-level index of the cell under a world point (clamped into the
  // grid), and its place in the cell array.
  uint32_t LeafOf(float x, float z) const;
  uint32_t CellIndexOfLeaf(uint32_t leaf) const { return firstLeaf_ + leaf; }

  int LevelCount() const { return levels_; }
  int CellCount() const { return int(cells_.size()); }
  int LeavesPerSide() const { return side_; }
  const GridCell& Cell(uint32_t index) const { return cells_[index]; }
  bool IsLeafCell(uint32_t index) const { return index >= firstLeaf_; }
  bool Changed() const { return changed_; }
  bool Dirty(uint32_t leaf) const { return (dirty_[leaf >> 5] >> (leaf & 31)) & 1; }

 private:
  void MarkDirty(uint32_t leaf) {
    dirty_[leaf >> 5] |= 1u << (leaf & 31);
    changed_ = true;
  }
  void Push(GridEntry& entry, uint32_t leaf);
  static Vector3 WorldCentre(const SceneNode& object);

  ObjectPool pool_{sizeof(GridEntry), kMaxObjects, ObjectPool::kOneBlockFatal};
  std::vector<GridCell> cells_;
  std::vector<uint32_t> dirty_;
  // The bits of a column (or row) number spread to every other bit, so a
  // leaf's index is the interleaving of its row and column: the leaf level
  // is ordered as the build lays out each cell's four children.
  std::vector<uint32_t> spread_;
  uint32_t firstLeaf_ = 0;
  int levels_ = 0;
  int side_ = 0;
  bool changed_ = false;
  Vector3 origin_;
  float cellX_ = 1, cellZ_ = 1, height_ = 0;
  float invCellX_ = 1, invCellZ_ = 1;
};

}  // namespace vv
