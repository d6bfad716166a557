#pragma once

// The computer drivers' data file of a demo track, "data/trackai.bin", made
// from the lines the track builder knows. The loop gets its main route over
// the road, one alternative route over the right-hand half of a long
// stretch (its sectors overlap the main route's, cut half a sector apart),
// the start and split points and the sector tree; the arena gets one ring
// route over the drivers' band, its start points and the tree.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3.h"

namespace vv {
struct AiTrackFile;
}

namespace vv::demo {

struct DemoTrack;

// Main-route sectors of the loop span this many of the track's segments.
inline constexpr int kDemoAiSegmentsPerSector = 2;
// The loop's alternative route runs from and to these fractions of the
// main route's sectors.
inline constexpr float kDemoAiAlternativeFrom = 0.1f;
inline constexpr float kDemoAiAlternativeTo = 0.3f;

// The loop's alternative route: the main-route lines it leaves at and joins
// again (indices into the track's border lines, which are the main route's
// sector lines), and its own lines in between, half a sector after each
// main-route line, from just left of the centre to the right-hand edge.
struct DemoAlternative {
  int from = 0, to = 0;
  std::vector<Vector3> left, right;
};
DemoAlternative DemoLoopAlternative(const DemoTrack& track);

// The file's records; false with the reason when the track has too few
// segments for a route.
bool BuildDemoTrackAi(const DemoTrack& track, AiTrackFile& file, std::string& error);
// Points on the loop's road from `start` every `step` metres round the lap,
// weaving across it: the k-th `spacing` x (k mod `lanes`) to the right of
// `fromLeft` metres left of the centre.
std::vector<Vector3> DemoRoadPoints(const DemoTrack& track, float start, float step, int lanes, float spacing,
                                    float fromLeft);
// The file's bytes, checked against the game's reader.
bool WriteDemoTrackAi(const DemoTrack& track, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace vv::demo
