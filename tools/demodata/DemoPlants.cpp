/*
 * Scatters grass and bushes over a loop's verges and packs them for the game's vegetation files.
 * MakeDemoPlants works in three passes: it places spots cell by cell, measures the range they
 * cover, then quantises each spot against that range, so no record can be packed before the last
 * spot is known. The variety comes from hashing a plant's side, segment and number, with no
 * generator state. WriteDemoPlantFiles serialises the result and hands the files over once they
 * have been read back.
 */
#include "DemoPlants.h"

#include <algorithm>
#include <cmath>

#include "DemoTextures.h"

namespace vv::demo {

namespace {

// The types' smallest and largest {half width, height}: two grasses, two
// bushes.
constexpr float kGradientMin[4][2] = {{0.2f, 0.3f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {0.6f, 0.8f}};
constexpr float kGradientMax[4][2] = {{0.4f, 0.6f}, {0.5f, 0.8f}, {0.8f, 1.0f}, {1.0f, 1.2f}};

// The same numbers on every run.
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// Uses the low 16 bits alone and reaches both 0 and 1; a caller shifts the hash by 16 to get a
// second value from it.
float Unit(uint32_t h) { return float(h & 0xFFFF) / 65535.0f; }

uint32_t Quantise(float v, const float r[2], float steps) {
  // Rounds to the nearest step: 25 in the range {0, 100} with 4095 steps is 0.25 * 4095 = 1023.75,
  // stored as 1024. The range must not have zero width.
  const float t = (v - r[0]) / (r[1] - r[0]);
  return uint32_t(std::lround(std::clamp(t, 0.0f, 1.0f) * steps));
}

}  // namespace

DemoPlants MakeDemoPlants(const DemoTrack& track) {
  DemoPlants out;
  PlantGeometry& g = out.geometry;
  std::copy(&kGradientMin[0][0], &kGradientMin[0][0] + 8, &g.gradientMin[0][0]);
  std::copy(&kGradientMax[0][0], &kGradientMax[0][0] + 8, &g.gradientMax[0][0]);
  // Without a loop the result still carries the size gradients, but no plants, cells or leaves.
  if (track.source.kind != DemoTrackSource::kLoop || track.centre.empty()) return out;

  const DemoTrackSource& s = track.source;
  const float kerb = s.roadWidth * 0.5f + s.kerbWidth;
  const int count = int(track.centre.size());
  struct Spot {
    Vector3 at;
    uint32_t bits;
  };
  std::vector<std::vector<Spot>> cells;
  std::vector<size_t> cellPiece;
  for (int side = 0; side < 2; ++side) {
    const float sign = side == 0 ? -1.0f : 1.0f;
    const bool gravelSide = (side == 1) == track.gravelOnRight;
    for (int first = 0; first < count; first += kDemoPlantCellSegments) {
      std::vector<Spot> spots;
      for (int k = first; k < std::min(count, first + kDemoPlantCellSegments); ++k) {
        if (gravelSide && k >= track.gravelFrom && k < track.gravelTo) continue;
        const Vector3& a = track.centre[size_t(k)];
        const Vector3& b = track.centre[size_t((k + 1) % count)];
        const Vector3& ra = track.right[size_t(k)];
        const Vector3& rb = track.right[size_t((k + 1) % count)];
        for (int i = 0; i < kDemoPlantsPerSegment; ++i) {
          // The key is distinct for each plant while the loop has at most 6250 segments: side 1,
          // segment 2, plant 3 gives 100035.
          const uint32_t h = Hash(uint32_t(side * 100000 + k * 16 + i));
          // Each plant keeps to its own sixth of the segment, which spreads them out: plant 2
          // lands between 0.33 and 0.5.
          const float along = (float(i) + Unit(h)) / float(kDemoPlantsPerSegment);
          // Keep clear of the kerb and the wall's foot.
          const float lateral = kerb + 0.3f + (s.vergeWidth - 0.6f) * Unit(h >> 16);
          const Vector3 centre = a + (b - a) * along, right = (ra + (rb - ra) * along).Normalized();
          // Hashing again gives the plant's look fresh bits, since h already decided its position.
          spots.push_back({centre + right * (sign * lateral), Hash(h)});
        }
      }
      // The gravel trap can swallow a whole cell; dropping it here lets the last pass read the
      // first spot of every cell.
      if (spots.empty()) continue;
      cells.push_back(std::move(spots));
      cellPiece.push_back(size_t(std::min(count - 1, first + kDemoPlantCellSegments / 2)));
    }
  }

  float low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (const auto& cell : cells)
    for (const Spot& spot : cell)
      for (int a = 0; a < 3; ++a) {
        low[a] = std::min(low[a], spot.at[a]);
        high[a] = std::max(high[a], spot.at[a]);
      }
  for (int a = 0; a < 3; ++a) {
    g.range[a][0] = low[a];
    // At least one unit of span, or level ground would make Quantise divide by zero.
    g.range[a][1] = std::max(high[a], low[a] + 1.0f);
  }
  for (size_t c = 0; c < cells.size(); ++c) {
    PlantCell cell;
    cell.firstPlant = uint32_t(g.plants.size());
    cell.plantCount = int32_t(cells[c].size());
    VegetationSourceLeaf leaf;
    leaf.visibilityIndex = uint32_t(track.pieces.empty() ? 0 : std::min(cellPiece[c], track.pieces.size() - 1));
    leaf.boxMin = leaf.boxMax = cells[c][0].at;
    for (const Spot& spot : cells[c]) {
      const uint32_t h = spot.bits;
      const uint32_t type = h & 3;
      PlantRecord p;
      p.packed = PlantRecord::Pack(Quantise(spot.at.x, g.range[0], 4095.0f), Quantise(spot.at.z, g.range[2], 4095.0f),
                                   (h >> 2) & 3, type, (h >> 4) & 15);
      p.y = uint16_t(Quantise(spot.at.y, g.range[1], 65535.0f));
      p.yaw = uint8_t(h >> 8);
      p.size = uint8_t(h >> 16);
      // 0xD0 plus at most 0x2F ends at 0xFF, so the grey never spills into the next channel.
      const uint32_t light = 0xD0 + ((h >> 24) & 0x2F);
      p.colour = 0xFF000000u | light << 16 | light << 8 | light;
      g.plants.push_back(p);
      out.positions.push_back(spot.at);
      for (int a = 0; a < 3; ++a) {
        leaf.boxMin[a] = std::min(leaf.boxMin[a], spot.at[a]);
        leaf.boxMax[a] = std::max(leaf.boxMax[a], spot.at[a]);
      }
    }
    // The quads reach out by their half widths and up by their heights.
    leaf.boxMin = leaf.boxMin - Vector3{1.0f, 0.0f, 1.0f};
    // The margins cover the largest entries of kGradientMax, 1.0 in half width and 1.2 in height;
    // larger plants there need larger margins here.
    leaf.boxMax = leaf.boxMax + Vector3{1.0f, 1.5f, 1.0f};
    g.cells.push_back(cell);
    out.leaves.push_back(leaf);
  }
  return out;
}

bool WriteDemoPlantFiles(const DemoTrack& track, std::vector<DemoTrackFile>& files, std::string& error) {
  const DemoPlants plants = MakeDemoPlants(track);
  std::vector<uint8_t> tree = WriteVegetationTree(plants.leaves);
  std::vector<uint8_t> geometry = WritePlantGeometry(plants.geometry);
  std::vector<uint8_t> colours = WritePlantColours(plants.geometry.plants);
  VegetationTree checkTree;
  PlantGeometry checkGeometry;
  Vegetation check;
  // Nothing is appended before all three checks pass, so a refusal leaves the caller's list as it
  // was.
  if (!checkTree.Parse(tree.data(), tree.size(), error) ||
      !ReadPlantGeometry(geometry.data(), geometry.size(), checkGeometry, error) ||
      !check.Set(std::move(checkGeometry), colours, checkTree.LeafCount(), error)) {
    error = "plants: " + error;
    return false;
  }
  files.emplace_back("geometry/plant_vdb.gen", std::move(tree));
  files.emplace_back("geometry/plant_geom.w32", std::move(geometry));
  files.emplace_back("lighting/plantcolors_w1.w32", std::move(colours));
  files.emplace_back("textures/plants.tga", PlantAtlasTga());
  return true;
}

}  // namespace vv::demo
