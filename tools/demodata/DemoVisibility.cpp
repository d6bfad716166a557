/*
 * Turns a demo track into its visibility files in memory. WriteDemoVisibilityFiles serialises the
 * leaves from DemoBvhLeaves and, for a loop, the set that MakeDemoVisibleSet fills in. It then
 * parses the bytes back through TrackScene and appends them to the caller's list only once every
 * check has passed, so a failure adds no file.
 */
#include "DemoVisibility.h"

#include "DemoTrackGeometry.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "world/TrackScene.h"

namespace vv::demo {

std::vector<BvhSourceLeaf> DemoBvhLeaves(const DemoTrack& track) { return DemoGeometryLeaves(track); }

bool MakeDemoVisibleSet(const DemoTrack& track, PvsSource& source, std::string& error) {
  const size_t count = track.centre.size();
  // Segment k, piece k and cluster k share one index below, hence the equal counts. A refusal
  // leaves `source` untouched.
  if (track.source.kind != DemoTrackSource::kLoop || track.pieces.size() != count || count == 0) {
    error = "a visible set is made for a loop of one piece per segment";
    return false;
  }
  Vector3 lo = track.pieces[0].boxMin, hi = track.pieces[0].boxMax;
  for (const DemoPiece& p : track.pieces) {
    lo = {std::min(lo.x, p.boxMin.x), std::min(lo.y, p.boxMin.y), std::min(lo.z, p.boxMin.z)};
    hi = {std::max(hi.x, p.boxMax.x), std::max(hi.y, p.boxMax.y), std::max(hi.z, p.boxMax.z)};
  }
  // Rounded up to whole cells: pieces spanning 100 m in x take 4 columns, and boundsMax.x lies 128
  // m from lo.x, not at hi.x.
  const int columns = int(std::ceil((hi.x - lo.x) / kDemoCellSize));
  const int rows = int(std::ceil((hi.z - lo.z) / kDemoCellSize));
  source = PvsSource{};
  source.boundsMin = {lo.x, lo.y - kDemoCellDepth, lo.z};
  source.boundsMax = {lo.x + float(columns) * kDemoCellSize, hi.y + kDemoCellHeight, lo.z + float(rows) * kDemoCellSize};
  source.MakeGridTree(columns, rows);
  source.clusterCount = int(count);
  for (size_t k = 0; k < count; ++k) source.indexClusters.push_back(int16_t(k));

  // The shorter way round the lap: on a 1,000 m loop, segments at 50 m and 950 m are 100 m apart,
  // not 900.
  auto along = [&](size_t a, size_t b) {
    const float d = std::fabs(track.distance[a] - track.distance[b]);
    return std::min(d, track.length - d);
  };
  // Where the road crosses itself the other part is in view though far
  // along the lap: the pieces round each crossing, seen from cells near it.
  std::vector<Vector3> crossings;
  for (size_t k = 0; k < count; ++k)
    if (k < track.crossing.size() && track.crossing[k] != DemoTrack::kNoCrossing) crossings.push_back(track.centre[k]);
  std::vector<bool> roundCrossing(count, false);
  for (size_t k = 0; k < count; ++k)
    for (size_t j = 0; j < count && !roundCrossing[k]; ++j)
      roundCrossing[k] = j < track.crossing.size() && track.crossing[j] != DemoTrack::kNoCrossing &&
                         along(k, j) <= kDemoCrossingReach;
  // Cells are appended row by row along z, with x changing fastest.
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const float x0 = lo.x + float(column) * kDemoCellSize, z0 = lo.z + float(row) * kDemoCellSize;
      const float cx = x0 + kDemoCellSize * 0.5f, cz = z0 + kDemoCellSize * 0.5f;
      std::vector<size_t> home;
      size_t nearest = 0;
      float best = INFINITY;
      for (size_t k = 0; k < count; ++k) {
        const Vector3& c = track.centre[k];
        // Half-open on both axes, so a centre on the edge between two cells belongs to one of them
        // only.
        if (c.x >= x0 && c.x < x0 + kDemoCellSize && c.z >= z0 && c.z < z0 + kDemoCellSize) home.push_back(k);
        const float d = (c.x - cx) * (c.x - cx) + (c.z - cz) * (c.z - cz);
        if (d < best) {
          best = d;
          nearest = k;
        }
      }
      // Keeps `home` from being empty, so a cell with no road in it still sees pieces. A segment
      // already listed may repeat harmlessly, since `home` only feeds the test below.
      home.push_back(nearest);
      bool nearCrossing = false;
      for (const Vector3& c : crossings)
        nearCrossing |= (c.x - cx) * (c.x - cx) + (c.z - cz) * (c.z - cz) <= kDemoCrossingSight * kDemoCrossingSight;
      PvsSource::Cell cell;
      // Going through the clusters once lists each at most once, in rising order, even when
      // several home segments reach it.
      for (size_t k = 0; k < count; ++k) {
        bool seen = nearCrossing && roundCrossing[k];
        for (size_t h : home) seen = seen || along(k, h) <= kDemoVisibleReach;
        if (seen) cell.clusters.push_back(int(k));
      }
      source.cells.push_back(std::move(cell));
    }
  }
  return true;
}

bool WriteDemoVisibilityFiles(const DemoTrack& track, std::vector<DemoTrackFile>& files, std::string& error) {
  std::vector<uint8_t> tree = WriteBoundingVolumeTree(DemoBvhLeaves(track));
  std::vector<uint8_t> set;
  if (track.source.kind == DemoTrackSource::kLoop) {
    PvsSource source;
    if (!MakeDemoVisibleSet(track, source, error) || !WritePotentiallyVisibleSet(source, set, error)) return false;
  }
  auto check = std::make_unique<TrackScene>();
  if (!check->tree.Parse(tree.data(), tree.size(), error)) return false;
  if (!set.empty() && !check->visibleSet.Parse(set.data(), set.size(), error)) return false;
  // Needs the parsed tree, and the set where there is one, so it comes after both.
  if (!check->CheckLeafIndices(error)) return false;
  files.emplace_back("geometry/track_bvh.gen", std::move(tree));
  if (!set.empty()) files.emplace_back("geometry/track_spvs.gen", std::move(set));
  return true;
}

}  // namespace vv::demo
