#pragma once

// The demo tracks' plants: grass and bushes of the four plant types along
// both verges of the loop (between the kerb and the wall, none on the
// gravel trap), in cells of a few segments, each cell seen with the piece
// of its middle segment. The arena has none: its three files are empty.
// The atlas "textures/plants.tga" is 4 x 4, a texel per column and row.

#include <string>
#include <vector>

#include "DemoTrack.h"
#include "world/Vegetation.h"
#include "world/VegetationTree.h"

namespace vv::demo {

// Segments per cell and plants per segment of each verge.
inline constexpr int kDemoPlantCellSegments = 4;
inline constexpr int kDemoPlantsPerSegment = 6;

struct DemoPlants {
  PlantGeometry geometry;  // colours in the records
  std::vector<VegetationSourceLeaf> leaves;
  // Each plant's position before quantising.
  std::vector<Vector3> positions;
};

DemoPlants MakeDemoPlants(const DemoTrack& track);

// Appends "geometry/plant_vdb.gen", "geometry/plant_geom.w32",
// "lighting/plantcolors_w1.w32" and "textures/plants.tga", each read back
// through the game's readers; false with the reason when one is refused.
bool WriteDemoPlantFiles(const DemoTrack& track, std::vector<DemoTrackFile>& files, std::string& error);

}  // namespace vv::demo
