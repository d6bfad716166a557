#pragma once

// The computer drivers' border lines of a demo track, "data/splines.ai",
// from which the game builds the routes when the stage has no usable
// "data/trackai.bin": the main route's left and right borders (closed) and,
// on the loop, the borders of its alternative route, which start and end on
// points of the main route's borders and run where the alternative route of
// trackai.bin does.

#include <string>
#include <vector>

#include "core/Vector3.h"

namespace vv::demo {

struct DemoTrack;

struct DemoSplineLine {
  std::string name;  // "AIBorderLineLeft", "AIBorderLineRight", then with the route number + 1
  std::vector<Vector3> points;
};

// The lines, two per route (right before left), in route order.
std::vector<DemoSplineLine> DemoSplineLines(const DemoTrack& track);
// The file's text: "Count" (the number of lines) and the table "Splines".
std::string DemoSplineText(const DemoTrack& track);
// The text of any lines (tests write their own).
std::string FormatDemoSplines(const std::vector<DemoSplineLine>& lines);

}  // namespace vv::demo
