#include "DemoTrackAi.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "DemoTrack.h"
#include "ai/trackdata/AiTrackFile.h"

namespace vv::demo {

namespace {

// The lane band lies this far inside the borders.
constexpr float kLaneInset = 3.0f;
// A car put back on the track goes on straight ahead at 20 m/s: in a bend
// tighter than this (the loop's are 100 m) it would run off again before
// the player takes it, so no reset lands in one, nor within three seconds
// of one.
constexpr float kNoResetRadius = 150.0f;
constexpr float kNoResetBefore = 60.0f;

std::vector<AiSplitLine> SplitLines(const DemoTrack& track) {
  std::vector<AiSplitLine> lines;
  for (const DemoSplitLine& s : track.splits) lines.push_back({s.position, s.left, s.right});
  return lines;
}

// The line across the loop at a segment, `from` and `to` metres to the
// right of the centre.
void Line(const DemoTrack& track, int segment, float from, float to, std::vector<Vector3>& left,
          std::vector<Vector3>& right) {
  const size_t k = size_t(segment) % track.centre.size();
  left.push_back(track.centre[k] + track.right[k] * from);
  right.push_back(track.centre[k] + track.right[k] * to);
}

// The sectors of a route (closed or open) that lie in a bend tighter than
// kNoResetRadius, or within kNoResetBefore metres ahead of one, allow no
// reset.
void ClearResetsNearBends(AiRouteRecord& route, bool closed) {
  const int n = int(route.sectors.size());
  if (n < 3) return;
  const auto mid = [&](int i) {
    const AiSectorRecord& s = route.sectors[size_t((i % n + n) % n)];
    return (s.left + s.right) * 0.5f;
  };
  std::vector<bool> bend(size_t(n), false);
  for (int i = 0; i < n; ++i) {
    if (!closed && (i == 0 || i == n - 1)) continue;
    Vector3 in = mid(i) - mid(i - 1), out = mid(i + 1) - mid(i);
    in.y = out.y = 0.0f;
    const float length = 0.5f * (in.Length() + out.Length());
    if (in.Normalize() == 0.0f || out.Normalize() == 0.0f) continue;
    const float turn = std::acos(std::clamp(in.Dot(out), -1.0f, 1.0f));
    bend[size_t(i)] = turn > 0.0f && length / turn < kNoResetRadius;
  }
  for (int i = 0; i < n; ++i) {
    if (!bend[size_t(i)]) continue;
    route.sectors[size_t(i)].resetAllowed = 0;
    float before = 0.0f;
    for (int j = i - 1; before < kNoResetBefore && j > i - n; --j) {
      if (j < 0 && !closed) break;
      Vector3 step = mid(j + 1) - mid(j);
      step.y = 0.0f;
      before += step.Length();
      route.sectors[size_t((j % n + n) % n)].resetAllowed = 0;
    }
  }
}

bool BuildLoop(const DemoTrack& track, AiTrackFile& file, std::string& error) {
  const int segments = int(track.centre.size());
  const int sectors = segments / kDemoAiSegmentsPerSector;
  if (sectors < 8) {
    error = "the loop is too short for the computer drivers' route";
    return false;
  }
  const float road = track.source.roadWidth * 0.5f;
  std::vector<Vector3> left, right;
  for (int i = 0; i < sectors; ++i) Line(track, i * kDemoAiSegmentsPerSector, -road, road, left, right);
  file.routes.push_back(MakeAiRoute(0, left, right, kLaneInset));
  ClearResetsNearBends(file.routes[0], true);

  // The alternative's first sector takes its twin's line.
  const DemoAlternative alternativeLines = DemoLoopAlternative(track);
  left.assign(1, file.routes[0].sectors[size_t(alternativeLines.from)].left);
  right.assign(1, file.routes[0].sectors[size_t(alternativeLines.from)].right);
  left.insert(left.end(), alternativeLines.left.begin(), alternativeLines.left.end());
  right.insert(right.end(), alternativeLines.right.begin(), alternativeLines.right.end());
  AiRouteRecord alternative = MakeAiRoute(1, left, right, 1.0f);
  alternative.hasProperties = true;
  alternative.takeThreshold = 0.6f;
  ClearResetsNearBends(alternative, false);
  file.routes.push_back(std::move(alternative));
  JoinAlternativeRoute(file, 1, alternativeLines.from, alternativeLines.to);

  file.endTag = kAiTagPoints;
  file.pointSection = WriteAiPointSection(track.startPoints, SplitLines(track));
  BuildAiSectorTree(file);
  return true;
}

bool BuildArena(const DemoTrack& track, AiTrackFile& file, std::string& error) {
  if (track.leftBorder.size() < 8) {
    error = "the arena's ring is too short for the computer drivers' route";
    return false;
  }
  file.routes.push_back(MakeAiRoute(0, track.leftBorder, track.rightBorder, kLaneInset));
  file.endTag = kAiTagPoints;
  file.pointSection = WriteAiPointSection(track.startPoints, SplitLines(track));
  BuildAiSectorTree(file);
  return true;
}

}  // namespace

DemoAlternative DemoLoopAlternative(const DemoTrack& track) {
  DemoAlternative alternative;
  const int sectors = int(track.centre.size()) / kDemoAiSegmentsPerSector;
  const float road = track.source.roadWidth * 0.5f;
  alternative.from = int(float(sectors) * kDemoAiAlternativeFrom);
  alternative.to = int(float(sectors) * kDemoAiAlternativeTo);
  for (int i = alternative.from; i < alternative.to; ++i)
    Line(track, i * kDemoAiSegmentsPerSector + kDemoAiSegmentsPerSector / 2, -1.0f, road, alternative.left,
         alternative.right);
  return alternative;
}

bool BuildDemoTrackAi(const DemoTrack& track, AiTrackFile& file, std::string& error) {
  file = AiTrackFile{};
  return track.source.kind == DemoTrackSource::kLoop ? BuildLoop(track, file, error) : BuildArena(track, file, error);
}

std::vector<Vector3> DemoRoadPoints(const DemoTrack& track, float start, float step, int lanes, float spacing,
                                    float fromLeft) {
  std::vector<Vector3> points;
  int k = 0;
  for (float s = start; s < track.length; s += step, ++k) {
    Vector3 right;
    const Vector3 c = track.CentreAt(s, &right);
    points.push_back(c + right * (float(k % lanes) * spacing - fromLeft));
  }
  return points;
}

bool WriteDemoTrackAi(const DemoTrack& track, std::vector<uint8_t>& bytes, std::string& error) {
  AiTrackFile file;
  if (!BuildDemoTrackAi(track, file, error)) return false;
  bytes = WriteAiTrackFile(file);
  AiTrackFile check;
  if (!ParseAiTrackFile(bytes, check, error)) {
    error = "trackai.bin does not read back: " + error;
    return false;
  }
  return true;
}

}  // namespace vv::demo
