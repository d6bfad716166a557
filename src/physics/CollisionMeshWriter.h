#pragma once

// Builds a track's collision file from a triangle list: quantises the
// vertices onto the 16-bit grid, builds the split tree, packs each leaf's
// run in the smallest encoding that holds it and lays the vertices out in
// the order the leaves use them.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3.h"

namespace vv {

struct CollisionSourceVertex {
  Vector3 position;           // world units
  uint16_t values[2] = {};    // stored only for vertices of flagged triangles
};

struct CollisionSourceTriangle {
  uint32_t vertices[3] = {};  // indices into the vertex list
  uint8_t surfaceId = 0;      // 0-63
  uint8_t edgeFlags = 0;      // 6 bits; bit k keeps edge k out of edge tests
  uint8_t triangleFlags = 0;  // 2 bits; bit 0 selects for mask bit 3 and stores vertex values
};

struct CollisionSource {
  CollisionSource();
  std::vector<CollisionSourceVertex> vertices;
  std::vector<CollisionSourceTriangle> triangles;
  // Collision flags of each surface id, for the tree's layer bits (the
  // queries still filter by the track's own surface table). All three
  // layers unless given.
  uint32_t surfaceLayers[64];
  // Grid-to-world scale per axis; a zero component is chosen from the
  // mesh's extent on that axis.
  Vector3 gridToWorld;
};

struct CollisionWriteOptions {
  int leafTriangles = 8;  // most triangles per leaf, 1-127
  int encoding = -1;      // -1: the smallest that holds each leaf; 0-5: that one for every leaf
};

// The file's bytes, or false with the reason.
bool WriteCollisionMesh(const CollisionSource& source, const CollisionWriteOptions& options,
                        std::vector<uint8_t>& out, std::string& error);

// Reads the data tool's text form, one record a line ('#' starts a comment):
//   scale GX GY GZ                 grid-to-world scale (optional)
//   surface ID FLAGS               collision flags of a surface id for the layers
//   v X Y Z [VALUE1 VALUE2]        a vertex; values 0-65535
//   f I0 I1 I2 SURFACE [EDGEFLAGS [TRIANGLEFLAGS]]   a triangle; indices from 0
bool ParseCollisionSource(const std::string& text, CollisionSource& source, std::string& error);

}  // namespace vv
