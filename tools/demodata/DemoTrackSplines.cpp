/*
 * Gathers a track's border lines and writes them as the text of a table. DemoSplineLines picks the
 * lines, FormatDemoSplines formats whatever lines it is given, and DemoSplineText runs one after
 * the other.
 */
#include "DemoTrackSplines.h"

#include <cstdio>

#include "DemoTrack.h"
#include "DemoTrackAi.h"

namespace vv::demo {

std::vector<DemoSplineLine> DemoSplineLines(const DemoTrack& track) {
  std::vector<DemoSplineLine> lines{{"AIBorderLineRight", track.rightBorder}, {"AIBorderLineLeft", track.leftBorder}};
  if (track.source.kind != DemoTrackSource::kLoop) return lines;
  // The alternative's lines begin and end on the main route's border
  // points, so the game finds where it branches off and joins again.
  const DemoAlternative alternative = DemoLoopAlternative(track);
  // The remainder wraps an index that runs past the end of the closed border: with 200 points, 205
  // means point 5. The left border's count serves both sides, so the right border needs at least
  // as many points, and neither may be empty.
  const size_t count = track.leftBorder.size();
  auto line = [&](const char* name, const std::vector<Vector3>& border, const std::vector<Vector3>& inside) {
    DemoSplineLine out{name, {border[size_t(alternative.from) % count]}};
    out.points.insert(out.points.end(), inside.begin(), inside.end());
    out.points.push_back(border[size_t(alternative.to) % count]);
    return out;
  };
  lines.push_back(line("AIBorderLineRight2", track.rightBorder, alternative.right));
  lines.push_back(line("AIBorderLineLeft2", track.leftBorder, alternative.left));
  return lines;
}

std::string DemoSplineText(const DemoTrack& track) { return FormatDemoSplines(DemoSplineLines(track)); }

std::string FormatDemoSplines(const std::vector<DemoSplineLine>& lines) {
  std::string text =
      "# The computer drivers' border lines: the main route's, then an alternative route's\n"
      "# (each starts and ends on a point of the main route's line of its side)\n";
  text += "Count = " + std::to_string(lines.size()) + "\nSplines = {\n";
  char number[96];
  for (const DemoSplineLine& line : lines) {
    // Each count is taken from the list itself, so it matches the points written after it.
    text += "  " + line.name + " = {\n    Count = " + std::to_string(line.points.size()) + ",\n    ControlPoints = {\n";
    for (const Vector3& p : line.points) {
      std::snprintf(number, sizeof number, "      {%.3f, %.3f, %.3f},\n", p.x, p.y, p.z);
      text += number;
    }
    text += "    },\n  },\n";
  }
  return text + "}\n";
}

}  // namespace vv::demo
