// The visibility files from bytes: the bytes as a tree file and as a set
// file. A tree that is taken is walked by a view's culling (every leaf
// carrying a drawable); a set that is taken finds the cells of positions
// taken from the bytes and decodes them, and decodes every cell number up
// to a few past its count, all without reading outside the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/CameraNode.h"
#include "world/TrackBatch.h"
#include "world/TrackScene.h"
#include "world/Visibility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vv;
  static TrackScene* scene = new TrackScene;
  static TrackBatch batch;
  std::string error;

  if (scene->tree.Parse(data, size, error)) {
    for (BvhLeaf& leaf : scene->tree.leaves) leaf.drawable = &batch;
    CameraNode camera;
    MakeFrustumFromFov(camera.bounds, 1.2f, 0.75f, 0.5f, 1000);
    VisibleList list;
    std::vector<uint8_t> bits(64, 0xA5);
    scene->frustum.SetFromMatrix(MakeViewProjection(camera));
    scene->tree.Cull(scene->frustum, bits.data(), bits.size() * 8, list);
    if (list.Count() > list.Capacity()) __builtin_trap();
  }

  PotentiallyVisibleSet& set = scene->visibleSet;
  if (set.Parse(data, size, error)) {
    std::vector<uint8_t> bitmap(set.BitCount() / 8);
    for (size_t i = 0; i + 12 <= size && i < 4096; i += 12) {
      Vector3 p;
      std::memcpy(&p, data + i, 12);
      const uint32_t cell = set.FindCell(p);
      if (cell > PotentiallyVisibleSet::kNoCell) __builtin_trap();
      set.Update(p);
    }
    for (uint32_t cell = 0; cell < set.CellCount() + 3 && cell < 64; ++cell) {
      std::fill(bitmap.begin(), bitmap.end(), 0);
      set.DecodeCell(cell, bitmap.data());
    }
  } else if (set.Present() || set.BitCount() != PotentiallyVisibleSet::kBitsWithoutFile) {
    __builtin_trap();
  }
  return 0;
}
