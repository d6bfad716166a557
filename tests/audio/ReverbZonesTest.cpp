// The reverb zones as a car drives through them: which reverb or echo
// each zone sets, with one listener and with a split screen.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/EchoTaps.h"
#include "audio/ReverbZones.h"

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
