// The reverb zones as a car drives through them: which reverb or echo
// each zone sets, with one listener and with a split screen.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../physics/MeshFixtures.h"
#include "audio/EchoTaps.h"
#include "audio/ReverbZones.h"
#include "world/EffectMap.h"

namespace vv {
namespace {

struct RecordingReverb : ReverbOutput {
  std::vector<std::string> calls;
  void SetZoneReverb(int zone) override { calls.push_back("zone " + std::to_string(zone)); }
  void SetTrackReverb(int type) override { calls.push_back("track " + std::to_string(type)); }
};

bool AnyActive(const EchoTaps& taps) {
  for (int i = 0; i < EchoTaps::kTapCount; ++i)
    if (taps.Tap(i).Active()) return true;
  return false;
}

void RunUntilFinished(EchoTaps& taps) {
  std::vector<float> block(512, 0.0f);
  for (int i = 0; i < 200; ++i) taps.Process(block.data(), 256);
}

TEST(ReverbZonesTest, HardwareDriveThroughBothZones) {
  RecordingReverb reverb;
  ReverbZones zones(&reverb, nullptr);
  zones.SetReverbType(8);
  // Effect codes along a lap: open road, zone 1, both bits, zone 2, a split
  // screen in zone 2, open road again.
  for (int code : {0, 1, 1, 3, 2, 2, 0}) zones.UpdateWithCode(1, code);
  zones.UpdateWithCode(2, 2);
  EXPECT_EQ(reverb.calls, (std::vector<std::string>{"zone 1", "track 8", "zone 2", "track 8"}));
  EXPECT_EQ(zones.Zone(), 0);
  // Split screen always means no zone, whatever the map says.
  zones.UpdateWithCode(2, 1);
  zones.UpdateWithCode(0, 1);
  EXPECT_EQ(zones.Zone(), 0);
}

// A menu over the race holds the listener out of its zone with the track's
// reverb off; a second show keeps the first saved type and zone, and the
// hide puts both back. A release without a hold touches nothing.
TEST(ReverbZonesTest, AMenuHoldsTheZoneOnceAndGivesItBack) {
  RecordingReverb reverb;
  ReverbZones zones(&reverb, nullptr);
  zones.SetReverbType(8);
  zones.Release();
  EXPECT_TRUE(reverb.calls.empty());
  zones.UpdateWithCode(1, 2);
  reverb.calls.clear();
  zones.Hold();
  zones.Hold();
  EXPECT_TRUE(zones.Held());
  EXPECT_EQ(zones.Zone(), 0);
  EXPECT_EQ(zones.ReverbType(), 0);
  EXPECT_EQ(reverb.calls, (std::vector<std::string>{"track 0", "track 0"}));
  zones.Release();
  EXPECT_FALSE(zones.Held());
  EXPECT_EQ(zones.ReverbType(), 8);
  EXPECT_EQ(zones.Zone(), 2);
  EXPECT_EQ(reverb.calls.back(), "zone 2");
  zones.Release();
  EXPECT_EQ(zones.ReverbType(), 8);
}

// A 16 m square of flagged ground whose map runs 0..1 along x and z, and an
// effect map in four bands along x: no zone, zone 1, zone 2, both bits.
struct ZonedGround {
  ZonedGround() {
    CollisionSource source;
    auto vertex = [&](float x, float z) {
      CollisionSourceVertex v;
      v.position = {x, 0.0f, z};
      v.values[0] = uint16_t(std::lround(x / 16 * 65535));
      v.values[1] = uint16_t(std::lround(z / 16 * 65535));
      source.vertices.push_back(v);
      return uint32_t(source.vertices.size() - 1);
    };
    const uint32_t a = vertex(0, 0), b = vertex(0, 16), c = vertex(16, 16), d = vertex(16, 0);
    source.triangles.push_back({{a, b, c}, 0, 0, 1});
    source.triangles.push_back({{a, c, d}, 0, 0, 1});
    test::LoadOrDie(mesh, test::WriteOrDie(source));
    std::vector<uint8_t> cells(EffectMap::kSmallBytes, 0);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; x += 2) {
        const int code = x / 64;
        cells[size_t((y * 256 + x) / 2)] = uint8_t(code | code << 4);
      }
    std::string error;
    EXPECT_TRUE(map.Set(cells.data(), cells.size(), error)) << error;
  }
  CollisionMesh mesh;
  EffectMap map;
};

TEST(ReverbZonesTest, ListenerDrivingAcrossTheMapPassesBothZones) {
  ZonedGround ground;
  RecordingReverb reverb;
  ReverbZones zones(&reverb, nullptr);
  zones.SetReverbType(1);
  std::vector<int> seen;
  for (float x = 1.0f; x < 16.0f; x += 0.5f) {
    const Vector3 ears{x, 0.5f, 8.0f};
    zones.Update(ground.map, ground.mesh, &ears, 1);
    if (seen.empty() || seen.back() != zones.Zone()) seen.push_back(zones.Zone());
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(reverb.calls, (std::vector<std::string>{"zone 1", "zone 2", "track 1"}));
  // Out of the ray's reach (raised by 1.0, 6.0 down) is no zone.
  const Vector3 high{6.0f, 5.5f, 8.0f}, low{6.0f, 4.5f, 8.0f};
  zones.Update(ground.map, ground.mesh, &low, 1);
  EXPECT_EQ(zones.Zone(), 1);
  zones.Update(ground.map, ground.mesh, &high, 1);
  EXPECT_EQ(zones.Zone(), 0);
}

TEST(ReverbZonesTest, SoftwareEchoFadesInOnceAndOutOnLeaving) {
  EchoTaps taps(44100, 256);
  ReverbZones zones(nullptr, &taps);
  EXPECT_FALSE(AnyActive(taps));
  zones.UpdateWithCode(1, 1);
  EXPECT_EQ(zones.EchoZone(), 1);
  EXPECT_TRUE(AnyActive(taps));
  zones.UpdateWithCode(1, 2);  // 1 -> 2: new delays, no new fade-in
  EXPECT_EQ(zones.EchoZone(), 2);
  for (int leave : {3, 0}) {
    SCOPED_TRACE(leave);
    zones.SetZone(1);
    zones.UpdateWithCode(1, leave);
    EXPECT_EQ(zones.EchoZone(), leave);
    RunUntilFinished(taps);
    taps.DeactivateFinishedTaps();
    EXPECT_FALSE(AnyActive(taps));
  }
  zones.UpdateWithCode(1, 2);
  zones.UpdateWithCode(3, 2);  // three views: the echo goes
  EXPECT_EQ(zones.EchoZone(), 0);
  zones.SetZone(7);  // no such zone
  EXPECT_EQ(zones.EchoZone(), 0);
}

TEST(ReverbZonesTest, OverlaySuspendsAndResumeReappliesTheStoredZone) {
  RecordingReverb reverb;
  ReverbZones zones(&reverb, nullptr);
  zones.SetReverbType(3);
  zones.UpdateWithCode(1, 2);
  zones.Suspend();
  zones.UpdateWithCode(1, 1);  // ignored while the overlay is open
  EXPECT_EQ(zones.Zone(), 2);
  zones.ApplyPending();
  EXPECT_FALSE(zones.Suspended());
  zones.Reset();
  EXPECT_EQ(reverb.calls, (std::vector<std::string>{"zone 2", "zone 2", "track 3"}));
}

}  // namespace
}  // namespace vv
