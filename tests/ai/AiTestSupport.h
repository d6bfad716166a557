#pragma once

// Small AI data files built in code for the track data's tests, and a race
// track to load them into.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numbers>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "ai/trackdata/AiTrackData.h"
#include "ai/trackdata/AiTrackFile.h"
#include "DemoTrack.h"
#include "physics/CollisionMesh.h"
#include "physics/CollisionMeshWriter.h"
#include "world/RaceTrack.h"

namespace vv::test {

// A ring of `sectors` start lines round the origin: the centre of the band
// at `radius`, `halfWidth` to each side. With the centre on the left the
// route runs anticlockwise seen from above (+y) with x to the right of +z.
inline AiTrackFile RingFile(int sectors, float radius, float halfWidth, bool centreOnLeft = true) {
  std::vector<Vector3> inner, outer;
  for (int i = 0; i < sectors; ++i) {
    const float a = 2.0f * std::numbers::pi_v<float> * float(i) / float(sectors);
    const Vector3 out{std::cos(a), 0.0f, std::sin(a)};
    inner.push_back(out * (radius - halfWidth));
    outer.push_back(out * (radius + halfWidth));
  }
  if (!centreOnLeft) {
    std::reverse(inner.begin(), inner.end());
    std::reverse(outer.begin(), outer.end());
  }
  AiTrackFile file;
  file.routes.push_back(centreOnLeft ? MakeAiRoute(0, inner, outer, 3.0f) : MakeAiRoute(0, outer, inner, 3.0f));
  return file;
}

// A ring whose lap (between the start lines' midpoints) is `lap` long.
inline AiTrackFile LapFile(int sectors, float lap) {
  const float radius = lap * 0.5f / (float(sectors) * std::sin(std::numbers::pi_v<float> / float(sectors)));
  return RingFile(sectors, radius, 6.0f);
}

// Sectors `length` deep along +z, x from 0 (left) to `width`; the last one
// links back to the first.
inline AiTrackFile StraightFile(int sectors, float length, float width = 10.0f) {
  std::vector<Vector3> left, right;
  for (int i = 0; i < sectors; ++i) {
    left.push_back({0.0f, 0.0f, length * float(i)});
    right.push_back({width, 0.0f, length * float(i)});
  }
  AiTrackFile file;
  file.routes.push_back(MakeAiRoute(0, left, right, 3.0f));
  return file;
}

// Adds route `route` over the main route's sectors from .. to - 1, on their
// lines, joined to the main route at both ends.
inline void AddAlternativeOnMainLines(AiTrackFile& file, int route, int from, int to, float inset = 3.0f) {
  std::vector<Vector3> left, right;
  for (int i = from; i < to; ++i) {
    left.push_back(file.routes[0].sectors[size_t(i)].left);
    right.push_back(file.routes[0].sectors[size_t(i)].right);
  }
  file.routes.push_back(MakeAiRoute(route, left, right, inset));
  JoinAlternativeRoute(file, route, from, to);
}

// The AI data loaded into a race track whose stage holds no files; the
// split points' search is this data's while it lives.
class LoadedAi {
 public:
  LoadedAi() : track(std::make_unique<RaceTrack>()) {
    track->stagePath = "data/tracks/none/none/a/";
    routeSectorSearch = ai.get();
    ai->track = track.get();
  }
  ~LoadedAi() {
    ai->Unload();
    routeSectorSearch = nullptr;
  }
  bool Load(const AiTrackFile& file, std::span<AiParticipant> participants = {}) {
    ai->track = track.get();
    return ai->LoadFromBytes(WriteAiTrackFile(file), "trackai.bin", participants);
  }
  AiSector* Sector(int route, int index) { return ai->routes[route].GetSector(index); }

  Acquired<AiTrackData> ai;
  std::unique_ptr<RaceTrack> track;
};

// A demo track built from its description in demo/tracks/.
inline demo::DemoTrack BuildDemoTrack(const char* name) {
  const char* root = std::getenv("VELVANE_SOURCE_DIR");
  EXPECT_TRUE(root) << "VELVANE_SOURCE_DIR names the source tree";
  std::ifstream in(std::string(root ? root : ".") + "/demo/tracks/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  demo::DemoTrackSource source;
  demo::DemoTrack track;
  std::string error;
  EXPECT_TRUE(demo::ParseDemoTrackSource(text.str(), source, error)) << error;
  EXPECT_TRUE(demo::BuildDemoTrack(source, track, error)) << error;
  return track;
}

// Gives the loaded track the demo track's ground, seen by GroundHeight.
inline void UseGround(LoadedAi& loaded, const demo::DemoTrack& track) {
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(WriteCollisionMesh(track.collision, CollisionWriteOptions{}, bytes, error)) << error;
  loaded.track->collisionMesh = std::make_unique<CollisionMesh>();
  ASSERT_TRUE(loaded.track->collisionMesh->TryLoadFromBytes(bytes.data(), bytes.size(), error)) << error;
  for (PhysicsSurface& s : loaded.track->surfacePhysics) s.collisionFlags = kCameraCollision;
}

// The demo loop's four split lines lie on the main route at quarter laps,
// the last on the start line (at the lap's start or its end).
inline void ExpectSplitsAtQuarterLaps(const RaceTrack& track, float lap) {
  ASSERT_EQ(track.splitPointCount, 4);
  for (int i = 0; i < 4; ++i) {
    const SplitPoint& split = track.splitPoints[i];
    EXPECT_TRUE(split.onRoute) << i;
    EXPECT_NEAR(std::remainder(split.routeDistance - lap * float(i + 1) * 0.25f, lap), 0.0f, 8.0f) << i;
  }
}

}  // namespace vv::test
