#pragma once

// The computer drivers' data file of a track ("trackai.bin") as records: the
// routes of sectors, the start/split section and the sector tree. The parser
// checks every count, reference and the tree's structure before anything is
// used; the writer (zeros in the words nobody reads) serves the data tool and
// the tests.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/Vector3.h"

namespace vv {

struct StartPoint;

// Section tags.
inline constexpr int32_t kAiTagNoPoints = 0x280276;  // after the routes: nothing follows
inline constexpr int32_t kAiTagPoints = 0x280876;    // after the routes: the start/split section follows
inline constexpr int32_t kAiTagTree = 0x290276;      // after the routes or the points: the tree follows
inline constexpr int32_t kAiTagProperties = 0x290276;  // a route tag: its properties follow its sectors

inline constexpr int kAiMaxRoutes = 16;
// A link packs the sector index into 16 bits.
inline constexpr int kAiMaxSectors = 65536;
inline constexpr size_t kAiSectorRecordBytes = 208;

// One sector as stored. The links name a sector index within a route; the
// normals, directions, fractions, lengths, corner values and index are
// recomputed on loading, only the points, the reset flag, the speed limit,
// the twin and the spare value are data.
struct AiSectorRecord {
  int32_t nextIndex = 0, nextRoute = 0, previousIndex = 0, previousRoute = 0;
  Vector3 leftNormal, rightNormal, startNormal;
  Vector3 left, right, innerLeft, innerRight, racingLine;
  Vector3 racingDirection, racingSide;
  float lowerFraction = 0.0f, lineFraction = 0.0f, upperFraction = 0.0f;
  float length = 0.0f, width = 0.0f, distance = 0.0f;
  float speedLimit = 0.0f;  // km/h; 1 or less: none
  float cornerRadius = 0.0f;
  int32_t turnDirection = 0, nextTurn = 0;
  float cornerMinRadius = 0.0f;
  int32_t resetAllowed = 1;
  int32_t index = 0;
  int32_t route = 0;
  int32_t twin = -1;  // sector 0 of an alternative route: its twin on route 0
  int32_t spare = 0;

  bool operator==(const AiSectorRecord&) const = default;
};

struct AiRouteRecord {
  std::vector<AiSectorRecord> sectors;
  bool hasProperties = false;  // stored under the route tag kAiTagProperties
  int32_t kind = 0;
  float takeThreshold = 0.5f;
  float minimumSpeed = 0.0f, maximumSpeed = 0.0f;  // km/h; 0 none
  int32_t maximumCars = 2;

  bool operator==(const AiRouteRecord&) const = default;
};

struct AiTreeLeafRecord {
  int32_t spare = 0;
  int32_t reference = 0;  // AiLeafReference
  Vector3 min, max;

  bool operator==(const AiTreeLeafRecord&) const = default;
};

// A node with count > 0 owns the leaves first .. first + count - 1; with
// count 0 its children are the nodes first and first + 1.
struct AiTreeNodeRecord {
  int32_t first = 0;
  int32_t count = 0;

  bool operator==(const AiTreeNodeRecord&) const = default;
};

inline int32_t AiLeafReference(int route, int sector) { return int32_t(uint32_t(route) << 24 | (uint32_t(sector) & 0xffffff)); }
inline int AiLeafRoute(int32_t reference) { return reference >> 24; }
inline int AiLeafSector(int32_t reference) { return reference & 0xffffff; }

struct AiTrackFile {
  std::vector<AiRouteRecord> routes;  // 1-16; none when the file holds no route
  // The tag after the routes: kAiTagNoPoints, kAiTagPoints (the section
  // follows, then the tree when hasTree), kAiTagTree, or another value that
  // ends the file.
  int32_t endTag = kAiTagNoPoints;
  std::vector<uint8_t> pointSection;  // the start/split section as stored (kAiTagPoints)
  bool hasTree = false;
  std::vector<AiTreeLeafRecord> leaves;
  std::vector<AiTreeNodeRecord> nodes;

  bool operator==(const AiTrackFile&) const = default;
};

// Reads a whole file. False, with the reason, when a count passes its limit
// or the bytes left, the file ends early, a link, twin or leaf names no
// sector, the main route is empty, an alternative route has no twin, a point
// is not finite, or the tree's nodes do not form a tree (children after
// their parent and inside the array, each node a child of at most one
// parent, leaf runs inside the leaf array). A file of no routes reads with
// `routes` empty.
bool ParseAiTrackFile(std::span<const uint8_t> bytes, AiTrackFile& file, std::string& error);
std::vector<uint8_t> WriteAiTrackFile(const AiTrackFile& file);

// The start/split section: start points (position, then the x, y and z axes)
// and split lines (position, left, right).
struct AiSplitLine {
  Vector3 position, left, right;
};
std::vector<uint8_t> WriteAiPointSection(std::span<const StartPoint> starts, std::span<const AiSplitLine> splits);

// A route whose sectors start at the given lines (left and right ends, in
// driving order): the lane band `inset` inside the borders (less on narrow
// lines), the racing line in its middle, each sector linked to its
// neighbours within the route and the last back to the first.
AiRouteRecord MakeAiRoute(int route, std::span<const Vector3> left, std::span<const Vector3> right, float inset);
// Makes route `route` (not 0) an alternative to route 0 from its sector
// `from` to its sector `to`: the first sector becomes from's twin with its
// line, its previous link from's previous; the last sector leads to `to`.
void JoinAlternativeRoute(AiTrackFile& file, int route, int from, int to);
// Builds the sector tree over every route: leaf nodes of at most
// `perNode` main-route sectors split by x and z, each also holding the
// sectors of other routes that overlap them and the main-route sectors that
// overlap those, so that where routes overlap one leaf node offers both.
void BuildAiSectorTree(AiTrackFile& file, int perNode = 4);

}  // namespace vv
