#pragma once

// The keys of a car part's table in "panels.ini" beyond its thresholds
// (ReadPartThresholds): the parent it hangs from, its joints and a hood's
// or trunk's hinge. Every number read is finite; one that is not stops the
// load naming the part and key, as the thresholds' faults do, since the
// part would fly off or jam with it.

#include <array>
#include <string>

namespace vv {

class ScriptState;

// One entry of a part's Joints list; angles in degrees.
struct PartJointSpec {
  bool valid = false;     // the entry is a table
  std::string position;   // the dummy at its anchor
  std::array<float, 3> minAngle{}, maxAngle{}, restAngle{}, stiffness{};
};

struct PartTableSpec {
  std::string parent;  // empty: the car
  PartJointSpec joints[2];  // further entries are not read
};

// The Parent and Joints of the part's table (which must exist).
PartTableSpec ReadPartTable(ScriptState& panels, const char* name);

// A hinged part's MaxAngle and OrientationAngle, in degrees.
struct PartHingeSpec {
  float maxAngle = 0.0f;
  float orientationAngle = 0.0f;
};
PartHingeSpec ReadPartHinge(ScriptState& panels, const char* name);

}  // namespace vv
