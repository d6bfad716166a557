#include "DemoTrackAi.h"

#include "DemoTrack.h"
#include "ai/trackdata/AiTrackFile.h"

namespace vv::demo {

namespace {

// The lane band lies this far inside the borders.
constexpr float kLaneInset = 3.0f;

std::vector<AiSplitLine> SplitLines(const DemoTrack& track) {
  std::vector<AiSplitLine> lines;
  for (const DemoSplitLine& s : track.splits) lines.push_back({s.position, s.left, s.right});
  return lines;
}

bool BuildLoop(const DemoTrack& track, AiTrackFile& file, std::string& error) {
  const int segments = int(track.centre.size());
  const int sectors = segments / kDemoAiSegmentsPerSector;
  if (sectors < 8) {
    error = "the loop is too short for the computer drivers' route";
    return false;
  }
  const float road = track.source.roadWidth * 0.5f;
  auto line = [&](int segment, float from, float to, std::vector<Vector3>& left, std::vector<Vector3>& right) {
    const size_t k = size_t(segment % segments);
    left.push_back(track.centre[k] + track.right[k] * from);
    right.push_back(track.centre[k] + track.right[k] * to);
  };
  std::vector<Vector3> left, right;
  for (int i = 0; i < sectors; ++i) line(i * kDemoAiSegmentsPerSector, -road, road, left, right);
  file.routes.push_back(MakeAiRoute(0, left, right, kLaneInset));

  // The alternative's first sector takes its twin's line; the others start
  // halfway between the main route's lines, from just left of the centre to
  // the right-hand edge.
  const int from = int(float(sectors) * kDemoAiAlternativeFrom), to = int(float(sectors) * kDemoAiAlternativeTo);
  left.clear();
  right.clear();
  line(from * kDemoAiSegmentsPerSector, -road, road, left, right);
  for (int i = from; i < to; ++i) line(i * kDemoAiSegmentsPerSector + kDemoAiSegmentsPerSector / 2, -1.0f, road, left, right);
  AiRouteRecord alternative = MakeAiRoute(1, left, right, 1.0f);
  alternative.hasProperties = true;
  alternative.takeThreshold = 0.6f;
  file.routes.push_back(std::move(alternative));
  JoinAlternativeRoute(file, 1, from, to);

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
