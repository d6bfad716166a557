/*
 * Fills a track's start points from a script file or from a section of a binary stream, and falls
 * back to a default row when the source yields none. Both paths write the track's fixed array and
 * then its count. The stream path goes on to fill the split points from the same section, so its
 * words must be read in exactly this order.
 */
#include "world/StartPoints.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/DataNotice.h"
#include "core/File.h"
#include "core/LittleEndian.h"
#include "core/Stream.h"
#include "script/ScriptValue.h"
#include "world/RaceTrack.h"
#include "world/TrackDataFile.h"

namespace vv {

namespace {

// Reads little-endian words from the stream; remembers when it ran short.
class WordReader {
 public:
  explicit WordReader(Stream& stream) : stream_(stream) {}
  bool ok() const { return ok_; }
  // After a short read nothing more is taken from the stream and further words come back as 0, so
  // a caller may read a whole entry and test ok() once.
  int32_t Int() {
    uint8_t bytes[4] = {};
    if (ok_ && stream_.Read(bytes, 4) != 4) ok_ = false;
    return int32_t(LoadLE32(bytes));
  }
  float Float() {
    const uint32_t bits = uint32_t(Int());
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
  }
  Vector3 Vector() {
    Vector3 v;
    v.x = Float();
    v.y = Float();
    v.z = Float();
    return v;
  }

 private:
  Stream& stream_;
  bool ok_ = true;
};

}  // namespace

std::string StartPoints::FilePath(const std::string& stagePath, int variant) {
  return TrackDataPath(stagePath, "startpoints", variant);
}

void StartPoints::SetDefaults(RaceTrack& track) {
  track.startPointCount = kDefaultCount;
  for (int i = 0; i < kDefaultCount; ++i) {
    track.startPoints[i].position = {2.0f * float(i), 0.0f, 2.0f};
    track.startPoints[i].orientation = Matrix4::Identity();
  }
}

bool StartPoints::Load(int variant, RaceTrack& track) {
  const std::string path = FilePath(track.stagePath, variant);
  if (!FileExists(path.c_str(), 0)) {
    if (variant < 0) MissingDataFile(path, "the cars start in one row at the middle of the world");
    SetDefaults(track);
    return false;
  }
  // Clears what an earlier load left, so an entry without an Orientation table keeps StartPoint's
  // initial orientation.
  std::fill(std::begin(track.startPoints), std::end(track.startPoints), StartPoint{});
  const int count = ReadTrackDataList(path, "Startpoints", kMax, [&](int i, const ScriptValue& entry) {
    StartPoint& point = track.startPoints[i];
    point.position = ToVector3(entry.GetVector3("Position"));
    ScriptValue axes = entry.GetField("Orientation");
    bool finite = IsFinite(point.position);
    if (lua_istable(axes.State(), axes.Index())) {
      const char* const names[3] = {"x", "y", "z"};
      for (int row = 0; row < 3; ++row) {
        const Vector3 axis = ToVector3(axes.GetVector3(names[row]));
        point.orientation.SetRow(row, axis);
        finite = finite && IsFinite(axis);
      }
    }
    return finite;
  });
  track.startPointCount = count;
  // The file exists, so the result stays true even when the defaults replace an empty list.
  if (count == 0) SetDefaults(track);
  return true;
}

bool StartPoints::Read(Stream& stream, RaceTrack& track) {
  WordReader in(stream);
  in.Int();
  const int32_t starts = in.Int();
  int kept = 0;
  // A zero or negative count skips the loop, and a short read ends it whatever the count says.
  for (int32_t i = 0; i < starts && in.ok(); ++i) {
    StartPoint point;
    point.position = in.Vector();
    for (int row = 0; row < 3; ++row) point.orientation.SetRow(row, in.Vector());
    // A point is stored only once it is whole. Of 103 entries the last three are still read,
    // because the split points follow them in the stream.
    if (in.ok() && kept < kMax) track.startPoints[kept++] = point;
  }
  track.startPointCount = kept;
  if (kept == 0) SetDefaults(track);

  in.Int();
  in.Int();
  const int32_t splits = in.Int();
  kept = 0;
  for (int32_t i = 0; i < splits && in.ok(); ++i) {
    SplitPoint point;
    point.position = in.Vector();
    point.left = in.Vector();
    point.right = in.Vector();
    if (in.ok() && kept < SplitPoints::kMax) track.splitPoints[kept++] = point;
  }
  track.splitPointCount = kept;
  in.Int();
  SplitPoints::Finish(track);
  in.Int();
  return in.ok();
}

}  // namespace vv
