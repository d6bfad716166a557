#pragma once

// The targets of the stunt events, built once from the named points of the
// arena's dummy file: planes (the high-jump bar, the pool, the goal lines
// and posts), disk targets (curling, the rings, the baskets), the baseball
// bat and field, and the tracks of the puppets and the goalkeeper. A
// target built from a missing or degenerate dummy is marked invalid and
// never scores, so no judging divides by a zero radius or a zero normal.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/Vector3.h"

struct lua_State;

namespace vv {

struct StuntRound;

// One entry of the dummy file: its position and, for a disk's centre, the
// `y` vector of its orientation (the disk's normal).
struct StuntDummy {
  Vector3 position;
  Vector3 up;
};

// The dummy file's entries by name. Lookups of absent names are collected
// so that each is reported once.
class StuntDummies {
 public:
  void Set(std::string name, const StuntDummy& dummy) { entries_[std::move(name)] = dummy; }
  // Null for an absent name (remembered in Missing()).
  const StuntDummy* Find(std::string_view name) const;
  const std::vector<std::string>& Missing() const { return missing_; }
  size_t Count() const { return entries_.size(); }

 private:
  std::map<std::string, StuntDummy, std::less<>> entries_;
  mutable std::vector<std::string> missing_;
};

struct StuntPlane {
  Vector3 normal;
  float distance = 0.0f;
  bool valid = false;
  float SignedDistance(const Vector3& p) const { return normal.Dot(p) - distance; }
};

struct StuntDisk {
  Vector3 centre, normal;
  float distance = 0.0f;
  float radius = 0.0f;
  bool valid = false;
};

// A vertical plane through P1 and P2 (its third point P1 lowered by 10
// units) unless a third dummy is named.
StuntPlane PlaneFromDummies(const StuntDummies& dummies, std::string_view p1, std::string_view p2,
                            std::string_view p3 = {});
StuntDisk DiskFromDummies(const StuntDummies& dummies, std::string_view centre, std::string_view edge);

// The ray parameter s at which start + s dir meets the plane (0 when the
// direction runs parallel to it) and the hit point.
float SegmentPlaneHit(const Vector3& dir, const Vector3& start, const StuntPlane& plane, Vector3& hit);

struct StuntBat {
  Vector3 a, ab, axis;  // start, vector to the end, unit direction
  Vector3 idealDirection;
  float cosLimit = 0.0f;
  float sweetSpot = 0.0f, rest = 0.0f;  // s1, s2
  bool valid = false;
};

struct StuntTargets {
  int32_t arena = 0;
  // Arena 1.
  StuntDisk curling;
  Vector3 curlingX, curlingD;
  StuntPlane highJumpBar;
  float highJumpBase = 0.0f;
  StuntPlane pool;
  StuntDisk rings[10];
  // Arena 2.
  StuntPlane skiFront, skiRight, skiLeft;
  StuntPlane goalLine, leftPost, rightPost;
  float crossbar = 0.0f;
  Vector3 puppetLeft[16], puppetRight[16];
  StuntDisk baskets[18];
  StuntBat bat;
  float homeX = 0.0f, homeZ = 0.0f, infieldRadius = 0.0f;
  StuntPlane foulLeft, foulRight;
  Vector3 homeRunCentre;
  float homeRunRim = 0.0f, homeRunHeight = 0.0f;
  Vector3 soccerCorners[4];
  StuntPlane soccerGoal, soccerLeftPost, soccerRightPost;
  float soccerCrossbar = 0.0f;
  Vector3 goalkeeperLeft, goalkeeperRight;
};

// The targets of the kind's arena (arena 1 for kinds 1..8, arena 2 for
// every other value).
StuntTargets BuildStuntTargets(int32_t kind, const StuntDummies& dummies);

// Scores a point on the disk target into the round: the hit position and
// coordinates, the distance from the centre, and the points, `maxPoints`
// at the centre down to 1 at the rim (0 outside, and on an invalid disk).
void ScoreDiskTarget(const Vector3& p, const StuntDisk& disk, const Vector3& axisX, const Vector3& axisD,
                     int32_t maxPoints, StuntRound& round);

// The bat hit's quality 0..1: 1 at the sweet spot hit in the ideal
// direction; `expConst` k bends it to (2^(qk) - 1) / (2^k - 1).
float BatHitQuality(const Vector3& p, const StuntBat& bat, float expConst);

// On the non-negative side of both foul planes.
bool InBaseballField(const Vector3& p, const StuntTargets& targets);

// Points from 10 for basket 1 ('a') down to 1 for basket 18 ('j'); 0
// outside 1..18.
int32_t BasketPoints(int32_t basket);

// The dummy file of each arena.
const char* StuntDummyFile(int32_t kind);

// The entries of the global table `Dummies` of a script state that ran a
// dummy file: each a table with a `Position` vector and, for disk centres,
// an `Orientation` table whose `y` is the normal. Entries that are not
// tables, and positions or normals that are not finite numbers, are left
// out (they read as missing dummies). Only raw reads: no script code runs.
StuntDummies ReadStuntDummies(lua_State* L);
// Runs the kind's arena dummy file in a fresh script state and reads it; a
// missing file is fatal, as for every required file.
StuntDummies LoadStuntDummies(int32_t kind);

}  // namespace vv
