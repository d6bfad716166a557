// A listener driven round the demo loop: the track's effect map puts it in
// the echo zone under the start gantry and the corridor halfway round, and
// the zones switch the software echo and the hardware reverb as it passes.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../physics/MeshFixtures.h"
#include "DemoTrack.h"
#include "SoundTestSupport.h"
#include "audio/EchoTaps.h"
#include "audio/ReverbZones.h"
#include "world/EffectMap.h"

namespace vv {
namespace {

struct Calls : ReverbOutput {
  std::vector<std::string> made;
  void SetZoneReverb(int zone) override { made.push_back("zone " + std::to_string(zone)); }
  void SetTrackReverb(int type) override { made.push_back("track " + std::to_string(type)); }
};

TEST(DemoReverbZones, ALapOfTheDemoLoopPassesTheGantryAndTheCorridor) {
  demo::DemoTrackSource source;
  demo::DemoTrack track;
  std::string error;
  ASSERT_TRUE(demo::ParseDemoTrackSource(test::DemoSourceFile("tracks/demo1.lua"), source, error)) << error;
  ASSERT_TRUE(demo::BuildDemoTrack(source, track, error)) << error;
  CollisionMesh mesh;
  test::LoadOrDie(mesh, test::WriteOrDie(track.collision));
  EffectMap map;
  ASSERT_TRUE(map.Set(track.effectCells.data(), track.effectCells.size(), error)) << error;

  Calls hardware;
  ReverbZones reverb(&hardware, nullptr);
  reverb.SetReverbType(21);
  EchoTaps taps(44100, 256);
  ReverbZones echo(nullptr, &taps);
  std::vector<int> seen;
  // From 50 m before the start line round to it, 1.5 m above the road.
  for (float s = track.length - 50.0f; s < 2.0f * track.length - 50.0f; s += 1.0f) {
    const Vector3 ears = track.CentreAt(std::fmod(s, track.length)) + Vector3{0.0f, 1.5f, 0.0f};
    reverb.Update(map, mesh, &ears, 1);
    echo.Update(map, mesh, &ears, 1);
    if (seen.empty() || seen.back() != reverb.Zone()) seen.push_back(reverb.Zone());
    ASSERT_EQ(echo.Zone(), reverb.Zone()) << s;
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 0, 2, 0}));
  EXPECT_EQ(hardware.made, (std::vector<std::string>{"zone 1", "track 21", "zone 2", "track 21"}));
  // The echo faded in once under the gantry and is fading out again.
  EXPECT_EQ(echo.EchoZone(), 0);
  EXPECT_TRUE(taps.Tap(0).Active());
}

}  // namespace
}  // namespace vv
