/*
 * Reads a track's split points and derives what is needed to use them as lines across the road: a
 * normal, a half width and a distance along the route. Load fills the track's array from the data
 * file, then Finish flattens the points to the ground and asks the installed route search for
 * their sectors.
 */
#include "world/SplitPoints.h"

#include <algorithm>

#include "core/DataNotice.h"
#include "core/File.h"
#include "script/ScriptValue.h"
#include "world/RaceTrack.h"
#include "world/RouteSectorSearch.h"
#include "world/TrackDataFile.h"

namespace vv {

std::string SplitPoints::FilePath(const std::string& stagePath, int variant) {
  return TrackDataPath(stagePath, "splitpoints", variant);
}

bool SplitPoints::Load(int variant, RaceTrack& track) {
  const std::string path = FilePath(track.stagePath, variant);
  // Cleared before the file test, so a track without the file has no points left from an earlier
  // load. Only a negative variant reports the file as missing.
  track.splitPointCount = 0;
  if (!FileExists(path.c_str(), 0)) {
    if (variant < 0) MissingDataFile(path, "the track has no split points");
    return false;
  }
  std::fill(std::begin(track.splitPoints), std::end(track.splitPoints), SplitPoint{});
  track.splitPointCount = ReadTrackDataList(path, "Splitpoints", kMax, [&](int i, const ScriptValue& entry) {
    SplitPoint& point = track.splitPoints[i];
    point.position = ToVector3(entry.GetVector3("Position"));
    point.left = ToVector3(entry.GetVector3("Left"));
    point.right = ToVector3(entry.GetVector3("Right"));
    return IsFinite(point.position) && IsFinite(point.left) && IsFinite(point.right);
  });
  Finish(track);
  return true;
}

bool SplitPoints::Finish(RaceTrack& track) {
  bool allOnRoute = true;
  for (int i = 0; i < track.splitPointCount; ++i) {
    SplitPoint& point = track.splitPoints[i];
    // Flattening comes first so that the normal and width are measured on the ground: left (0, 0,
    // 0) and right (10, 0, 0) give normal (0, 0, 1) and half width 5.
    point.position.y = point.left.y = point.right.y = 0.0f;
    const Vector3 across = point.right - point.left;
    point.normal = across.Cross({0.0f, 1.0f, 0.0f}).Normalized();
    point.halfWidth = across.Length() * 0.5f;

    RouteSector sector;
    // Kept because position becomes the midpoint of the line below, while the route distance is
    // measured from the point as loaded.
    const Vector3 loaded = point.position;
    if (!routeSectorSearch || !routeSectorSearch->FindSector(loaded, routeSectorSearch->LapLength(), sector)) {
      // Off the route the point keeps its flattened position, normal and half width.
      point.routeDistance = 0.0f;
      point.onRoute = false;
      allOnRoute = false;
      continue;
    }
    point.onRoute = true;
    point.position = (point.left + point.right) * 0.5f;
    point.sector = sector.index;
    // How far between the sector's start line (a >= 0) and its end line
    // (b <= 0) the loaded point lies.
    const float a = (loaded - sector.startLeft).Dot(sector.startNormal);
    const float b = (loaded - sector.endLeft).Dot(sector.endNormal);
    // A point on both lines of a sector that has no depth counts as its start.
    const float fraction = a - b != 0.0f ? a / (a - b) : 0.0f;
    // With a = 30 and b = -10 the fraction is 30 / 40 = 0.75; a sector 40 long that begins at 200
    // then gives 230.
    point.routeDistance = fraction * sector.length + sector.distance;
  }
  return allOnRoute;
}

}  // namespace vv
