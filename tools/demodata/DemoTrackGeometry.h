#pragma once

// The drawn world of a demo track: its collision triangles turned into
// textured surfaces (one material per kind of ground), roadside trees that
// fade to billboards, a few named nodes, the dynamic objects (props, gates
// and poles of DemoTrackProps.h), the weather's vertex colours and
// lightmap, and the stage's textures.

#include <string>
#include <vector>

#include "DemoTrack.h"
#include "world/TrackGeometryFile.h"
#include "world/VisibilityWriter.h"

namespace vv::demo {

// One ground of one piece of the track: a surface of its own, drawn from
// a leaf of its own.
struct DemoBatch {
  size_t piece = 0;
  uint8_t ground = 0;
  std::vector<size_t> triangles;
  Vector3 boxMin, boxMax;
};
// The pieces' grounds in order (piece by piece, each ground in surface-id
// order).
std::vector<DemoBatch> DemoBatches(const DemoTrack& track);
// Where the trees stand beyond the walls, and the piece each is seen with.
std::vector<std::pair<Vector3, size_t>> DemoTreeSpots(const DemoTrack& track);
// The bounding-volume tree's leaves: one per batch, then one per tree,
// then one per drawn piece of a stunt arena (DemoStuntDecor.h),
// each with its piece's number as visibility index.
std::vector<BvhSourceLeaf> DemoGeometryLeaves(const DemoTrack& track);

// An empty vertex stream of a format and stride and its index stream.
void MakeDemoStreamPair(GeometryStreamRecord& vertices, GeometryStreamRecord& indices, uint32_t format,
                        uint32_t stride);

// Appends "geometry/track_geom.w32", "lighting/vertexcolors_w1.w32",
// "lighting/lightmap1_w1.tga" and the materials' textures under
// "textures/"; the geometry is checked by the game's reader, its colours
// against the table. False with the reason when it would be refused.
bool WriteDemoTrackGeometry(const DemoTrack& track, std::vector<DemoTrackFile>& files, std::string& error);

}  // namespace vv::demo
