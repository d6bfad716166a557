#pragma once

// The demo tracks, built from a small description instead of game data: a
// race loop (a closed centre line with road, kerbs, verges, walls and grass)
// and a derby arena (a round floor with a wall and a pool). The builder cuts
// both into segments of a few metres and derives the stage's data files
// from the same shapes, so that the files agree with the geometry. The data
// tool writes the files; tests build tracks in memory.
//
// The loop's first bend has a gravel trap on its outside verge. Where the
// centre line passes over another part of itself, well above it, the road
// is a bridge: a deck without grass, standing on pillars beside the road
// below.
//
// The description is a Lua-syntax file:
//   Kind = "loop"                      or "arena"
//   SegmentLength = 4                  metres along the road (or the rim)
//   loop:  RoadWidth, KerbWidth, VergeWidth, WallHeight, WallThickness,
//          GrassWidth, and CentreLine = { {x, y, z}, ... }: the closed
//          centre line's control points (y the road's height)
//   arena: Radius, WallHeight, WallThickness, GrassWidth, StartRadius,
//          Pool = { Inner, Outer, From, To, Depth } (metres; degrees),
//          Sand = { Inner, Outer, From, To }: a patch of the floor, apart
//          from the pool,
//          Ring = { Inner, Outer }: the computer drivers' band,
//          Stunt = 1 or 2: a stunt arena (tools/demodata/DemoStuntArena.h)
//          with Ramp = { Near, Far, Height, Width }: a launch ramp on the
//          x axis rising from x = Near to its top at x = Far, and
//          Event = 1..14: the stunt kind whose props, belts, bat and goal
//          posts the arena carries
//   both:  Sun = { X, Y, Z }: the first weather's sun position, which
//          casts the shadow map's shadows

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Vector3.h"
#include "physics/CollisionMeshWriter.h"
#include "world/StartPoints.h"

namespace vv::demo {

// One surface id per kind of ground.
enum DemoSurface : uint8_t {
  kDemoRoad = 0,
  kDemoKerb = 1,
  kDemoGrass = 2,
  kDemoWall = 3,
  kDemoDirt = 4,     // the arena's floor
  kDemoPoolBed = 5,
  kDemoSand = 6,     // a patch of the arena's floor
  kDemoSurfaceCount = 7,
  // Grounds that the stunt rules recognise by their id; drawn as the
  // ground of DemoDrawnSurface.
  kDemoConveyor = 44,
  kDemoBat = 45,
};

// The drawn ground (0 .. kDemoSurfaceCount - 1) of a surface id.
inline uint8_t DemoDrawnSurface(uint8_t id) {
  if (id == kDemoConveyor) return kDemoRoad;
  return id == kDemoBat ? uint8_t(kDemoWall) : id;
}

struct DemoTrackSource {
  enum Kind { kLoop, kArena };
  Kind kind = kLoop;
  float segmentLength = 4.0f;
  float wallHeight = 1.0f;
  float wallThickness = 0.5f;
  float grassWidth = 20.0f;
  // Loop.
  float roadWidth = 12.0f;
  float kerbWidth = 1.0f;
  float vergeWidth = 2.0f;
  std::vector<Vector3> centreLine;
  // Arena.
  float radius = 60.0f;
  float startRadius = 40.0f;
  float poolInner = 0.0f, poolOuter = 0.0f, poolFrom = 0.0f, poolTo = 0.0f, poolDepth = 0.0f;
  float sandInner = 0.0f, sandOuter = 0.0f, sandFrom = 0.0f, sandTo = 0.0f;
  float ringInner = 0.0f, ringOuter = 0.0f;
  // Stunt arenas (1, 2; 0 none): the ramp, and the stunt kind (1..14; 0
  // none) whose things stand on the arena.
  int stunt = 0;
  int event = 0;
  float rampNear = 0.0f, rampFar = 0.0f, rampHeight = 0.0f, rampWidth = 0.0f;
  // The first weather's SunPosition (the shadow map's sun).
  Vector3 sun{0.0f, 1.0f, 0.0f};
};

// Reads a description; false with the reason when a value is missing or
// out of range. A `base` description (the stunt arenas' shared keys) runs
// first in the same state, so the description adds to it and overrides it.
bool ParseDemoTrackSource(const std::string& text, DemoTrackSource& source, std::string& error,
                          const std::string& base = {});

struct DemoSplitLine {
  Vector3 position, left, right;
};

// A piece of the track as it is drawn: one batch of the geometry and one
// leaf of the visibility tree. Loop: one per segment, its whole
// cross-section; arena: each sector's floor wedge, then each sector's rim
// (wall and grass). The piece is the run of collision triangles built for
// it, and their box.
struct DemoPiece {
  size_t firstTriangle = 0, triangleCount = 0;
  Vector3 boxMin, boxMax;
};

struct DemoTrack {
  DemoTrackSource source;
  CollisionSource collision;
  // The pieces in the order of their batches.
  std::vector<DemoPiece> pieces;
  // Loop: the centre line cut into segments (closed: the last sample joins
  // the first), each sample's unit right (x axis of a car facing along the
  // road) and its distance along the line; the line's length.
  std::vector<Vector3> centre;
  std::vector<Vector3> right;
  std::vector<float> distance;
  float length = 0.0f;
  // Where the walls' inner faces stand: lateral offset from the centre line
  // (loop) or radius (arena).
  float wallInner = 0.0f;
  // Loop: the gravel trap on the outside verge of the first bend, segments
  // [gravelFrom, gravelTo) on the right (else the left) of the road; none
  // while gravelFrom is -1.
  int gravelFrom = -1, gravelTo = -1;
  bool gravelOnRight = false;
  // Loop: each segment's part in a crossing of the road over itself (empty
  // for the arena).
  enum Crossing : uint8_t { kNoCrossing = 0, kUnderBridge = 1, kBridge = 2 };
  std::vector<uint8_t> crossing;
  std::vector<StartPoint> startPoints;
  std::vector<DemoSplitLine> splits;
  // Reset map: corners (x, z) and 32,768 cell bytes.
  float resetTopLeft[2] = {};
  float resetBottomRight[2] = {};
  std::vector<uint8_t> resetCells;
  // Loop: each cell's road heights, rising (row 0 first; empty for the
  // arena).
  std::vector<std::vector<float>> resetHeights;
  // Map coordinates: the ground's triangles (all but the walls) carry
  // (u, v) in [0, 1] over this square (x, z of its lowest corner, side),
  // u along x and v along z; the effect map's cells lie over it too.
  float mapCorner[2] = {};
  float mapSide = 0.0f;
  // The effect map's 256 x 256 codes, two per byte (the even cell low):
  // loop: 1 under the start gantry (8 m either side of the start line), 2
  // along the 200 m halfway round the lap, 0 elsewhere; arena: 1 over the
  // pool, 0 elsewhere.
  std::vector<uint8_t> effectCells;
  // The ambient light's coefficient rows (red, green, blue) of the
  // weather's lighting file.
  float ambient[3][4] = {};
  // The computer drivers' border lines (left and right of the direction of
  // travel), closed.
  std::vector<Vector3> leftBorder, rightBorder;

  // Loop: the centre line's point and unit right at a distance along it
  // (wrapping round).
  Vector3 CentreAt(float s, Vector3* rightOut = nullptr) const;
};

// Builds the track's shapes and data; false with the reason when the
// description cannot make one.
bool BuildDemoTrack(const DemoTrackSource& source, DemoTrack& track, std::string& error);

// The effect code the builder gives a point of the ground (x, z); the
// effect map holds it for each cell's centre.
int DemoEffectZone(const DemoTrack& track, float x, float z);

// The stage folder's files (paths relative to it, lower case), each checked
// against the game's readers; false with the reason when one would be
// refused.
using DemoTrackFile = std::pair<std::string, std::vector<uint8_t>>;
bool WriteDemoTrackFiles(const DemoTrack& track, std::vector<DemoTrackFile>& files, std::string& error);

}  // namespace vv::demo
