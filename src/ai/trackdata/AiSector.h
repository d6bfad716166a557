#pragma once

// One slice of a route: the drivable band between its start line (left to
// right) and the next sector's start line, with the lane band, the racing
// line and the corner estimates the computer drivers steer by.

#include <cstdint>

#include "core/Vector3.h"

namespace vv {

class AiRoute;

// Where a point lies against a sector (AiSector::Contains).
enum AiSectorSide : int {
  kAiBesideBorders = 0,
  kAiInside = 1,
  kAiBeyondEnd = 2,
  kAiBeforeStart = 3,
};

// The speed limit of sectors built from splines: none.
inline constexpr float kAiNoSpeedLimit = -1.0f;

struct AiSector {
  AiSector* next = nullptr;      // may lie on another route at a junction
  AiSector* previous = nullptr;
  Vector3 leftNormal;   // unit (dz, 0, -dx) of next.left - left
  Vector3 rightNormal;  // unit (-dz, 0, dx) of next.right - right
  Vector3 startNormal;  // unit (left.z - right.z, 0, right.x - left.x): along the route
  Vector3 left, right;  // the start line's ends
  Vector3 innerLeft, innerRight;  // the lane band
  Vector3 racingLine;
  Vector3 racingDirection;  // unit, towards the next sector's racing-line point
  Vector3 racingSide;       // (dir.z, 0, -dir.x)
  float lowerFraction = 0.0f, lineFraction = 0.0f, upperFraction = 0.0f;
  float length = 0.0f;    // between the midpoints of this start line and the next
  float width = 0.0f;
  float distance = 0.0f;  // along the route (alternative routes: in the main route's frame)
  float speedLimit = 0.0f;  // km/h; 1 or less: none
  float cornerRadius = 0.0f;
  int turnDirection = 0;  // +1 right, -1 left in a corner tighter than 80, else 0
  int nextTurn = 0;       // this turn, or the next one ahead
  float cornerMinRadius = 0.0f;  // the smallest radius to the end of this corner
  int resetAllowed = 1;
  int index = 0;
  AiRoute* route = nullptr;
  AiSector* twin = nullptr;  // junction partner between an alternative route's first sector and the main route
  int32_t spare2 = 0;
  bool visited = false;     // a local human player's car was in it
  bool routeEntry = false;  // the first sector of an alternative route

  // kAiInside, kAiBesideBorders, kAiBeyondEnd or kAiBeforeStart in the
  // ground plane; a point on a border line is inside.
  int Contains(const Vector3& p) const;
  // The racing line between this sector (u = 0) and the next (u = 1), y 0.
  Vector3 InterpolateRacingLine(float u) const;
  // The lane at lateral fraction f (0 left border, 1 right border), y 0.
  Vector3 InterpolateLane(float u, float f) const;
  // Moves the start line to new ends, keeping the lane band and the racing
  // line at their fractions across it (0 for a line of no width).
  void MoveStartLine(const Vector3& newLeft, const Vector3& newRight);
  // The racing line at fraction f (clamped to 0..1) of the lane band, from
  // the inner left end; and the fraction where it lies (0 for a band of no
  // width).
  void SetLineFraction(float f);
  float GetLineFraction() const;
  // Sets the corner radius and turn direction from the racing line around
  // the next sector's start; walks at most `maxSteps` sectors each way.
  void EstimateCorner(int maxSteps);
};

}  // namespace vv
