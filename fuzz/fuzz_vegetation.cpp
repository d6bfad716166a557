// The three plant files from bytes: a little-endian length, that many
// bytes (at most what is there) as a tree file, the rest as a plant
// geometry file, which is also read as
// the colour file of its own plants. What the readers accept together is
// culled by a view and every visible cell is expanded into quads, without
// reading outside the plants or the tree.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/LittleEndian.h"
#include "render/CameraNode.h"
#include "world/TrackScene.h"
#include "world/Vegetation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vv;
  static TrackScene* scene = new TrackScene;
  if (size < 4) return 0;
  const size_t treeSize = std::min<size_t>(LoadLE32(data), size - 4);
  const uint8_t* rest = data + 4 + treeSize;
  const size_t restSize = size - 4 - treeSize;
  std::string error;
  VegetationTree& tree = scene->plantTree;
  const bool treeOk = tree.Parse(data + 4, treeSize, error);
  if (!treeOk && tree.LeafCount() != 0) __builtin_trap();

  PlantGeometry geometry;
  if (!ReadPlantGeometry(rest, restSize, geometry, error)) return 0;
  std::vector<PlantRecord> coloured = geometry.plants;
  ReadPlantColours(rest, restSize, coloured, error);
  for (const PlantCell& cell : geometry.cells)
    if (cell.plantCount < 0 || uint64_t(cell.firstPlant) + uint64_t(cell.plantCount) > geometry.plants.size())
      __builtin_trap();

  // A colour per plant, so that only the tree and the cells can disagree.
  const std::vector<uint8_t> colours(geometry.plants.size() * 4, 0x80);
  Vegetation v;
  if (!v.Set(std::move(geometry), colours, tree.LeafCount(), error)) return 0;
  v.BuildColorTables();
  CameraNode camera;
  camera.world = Matrix4::Identity();
  MakeFrustumFromFov(camera.bounds, 1.2f, 0.75f, 0.5f, 1000);
  std::vector<VisibleCell> list;
  v.Cull(camera, *scene, list);
  if (list.size() > tree.LeafCount()) __builtin_trap();
  Vegetation::View view;
  Vegetation::MakeWind(0.5f, view.wind);
  view.forward = {0, 0, 1};
  static Vertex2D quads[4 * Vegetation::kQuadsPerLock];
  for (const VisibleCell& visible : list) {
    const PlantCell& cell = v.cells[visible.cell];
    uint32_t from = 0;
    while (from < uint32_t(cell.plantCount))
      v.WriteQuads(cell, from, view, quads, Vegetation::kQuadsPerLock, from);
  }
  return 0;
}
