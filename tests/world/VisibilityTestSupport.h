#pragma once

// Cameras and hand-made tree and set files for the visibility tests.

#include <cstdint>
#include <vector>

#include "core/LittleEndian.h"
#include "render/CameraNode.h"
#include "world/BoundingVolumeTree.h"
#include "world/VisibilityWriter.h"

namespace vv::test {

// A camera at `position` looking along +z (or the given axes): 90 degrees
// across, square, near 1, far 100.
inline void PlaceCamera(CameraNode& camera, const Vector3& position, const Vector3& right = {1, 0, 0},
                        const Vector3& up = {0, 1, 0}, const Vector3& forward = {0, 0, 1}) {
  camera.world = Matrix4::Identity();
  camera.world.SetRow(0, right);
  camera.world.SetRow(1, up);
  camera.world.SetRow(2, forward);
  camera.world.SetTranslation(position);
  MakeFrustumFromFov(camera.bounds, 1.5707963f, 1.0f, 1, 100);
}

struct TreeNodeRecord {
  Vector3 centre, half;
  uint32_t child = 0;       // byte offset, as in the file
  uint32_t leafCount = 0;
};

// A tree file from its records, exactly as given (for damaged files too).
inline std::vector<uint8_t> TreeBytes(const std::vector<BvhSourceLeaf>& leaves, const std::vector<TreeNodeRecord>& nodes) {
  std::vector<uint8_t> out;
  auto box = [&](const Vector3& c, const Vector3& h) {
    for (int i = 0; i < 3; ++i) AppendLEF32(out, c[i]);
    for (int i = 0; i < 3; ++i) AppendLEF32(out, h[i]);
  };
  AppendLE32(out, 0);
  AppendLE32(out, 0);
  AppendLE32(out, uint32_t(leaves.size()));
  for (const BvhSourceLeaf& l : leaves) {
    box(l.centre, l.half);
    AppendLE32(out, l.visibilityIndex);
    AppendLE32(out, 0xDEADBEEF);
  }
  AppendLE32(out, uint32_t(nodes.size()));
  for (const TreeNodeRecord& n : nodes) {
    box(n.centre, n.half);
    AppendLE32(out, n.child);
    AppendLE32(out, n.leafCount);
  }
  return out;
}

// A set of three cells side by side in x over (-15, 0, -10)..(15, 10, 10):
// cell 0 sees cluster 0, cell 1 cluster 1, cell 2 nothing (row -1).
// Visibility indices 0 and 3 are in cluster 0, 1 in cluster 1, 2 in none.
inline PvsSource ThreeCells() {
  PvsSource s;
  s.boundsMin = {-15, 0, -10};
  s.boundsMax = {15, 10, 10};
  s.MakeGridTree(3, 1);
  s.clusterCount = 2;
  s.indexClusters = {0, 1, -1, 0};
  s.cells.resize(3);
  s.cells[0].clusters = {0};
  s.cells[1].clusters = {1};
  s.cells[2].seesNothing = true;
  return s;
}

}  // namespace vv::test
