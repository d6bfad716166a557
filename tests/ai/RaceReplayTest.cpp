// A race recorded and watched again in the same process: the game flow's
// two-lap race of eight cars on the demo loop is recorded by the cars'
// recorders, the replay is asked for after its end (2003) and played
// (2002) until the game restarts it. At every keyframe it applies, each car
// stands where it stood live, within the keyframe's quanta, also for a
// recording that came keyframe by keyframe over the network; nothing of the
// race is judged again.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "FlowRaceFixture.h"
#include "RecordedKeyframes.h"
#include "game/GameMessages.h"
#include "replay/CarKeyframePacked.h"
#include "replay/ReplayCarRecorders.h"

namespace vv::test {
namespace {

constexpr uint32_t kSeed = 58;
constexpr int32_t kCars = 8;
constexpr int32_t kFrameMs = 20;
constexpr int32_t kLaps = 2;
constexpr int32_t kLapLimitMs = 150000;
// One level of the position channel (1,200 m and 325 m over 2^21 and 2^19
// levels), of the velocity's (400 m/s over 2^16) and the spin's
// (40 rad/s over 2^12).
constexpr float kQuantumXZ = 0.000572f, kQuantumY = 0.000620f;
constexpr float kVelocityQuantum = 0.0061f, kSpinQuantum = 0.0098f;
constexpr float kRotationTolerance = 0.001f;
// The player whose recording is sent over the network and appended.
constexpr int32_t kNetworkCar = 3;

struct Pose {
  Vector3 position, velocity, spin;
  Quaternion orientation;
};

Pose PoseOf(Car& car) {
  const RigidBody& b = car.Body();
  return {b.Position(), b.linearVelocity, b.angularVelocity, b.orientation};
}

// The game's recorders, noting each car's pose as a step records it and as
// a step's playback leaves it.
class PoseNotingRecorders : public ReplayCarRecorders {
 public:
  using Key = std::pair<int32_t, int32_t>;  // player number, car clock
  void StepCar(Car& car, bool recording) override {
    const Key key{car.GetParticipant().playerNumber, car.clockMs};
    if (recording) live[key] = PoseOf(car);
    ReplayCarRecorders::StepCar(car, recording);
    if (!recording) played[key] = PoseOf(car);
  }
  std::map<Key, Pose> live, played;
};

// The recording as a peer receives it: each keyframe packed by the
// sender's own coder and appended; the car plays the appended copy.
void ReplaceByNetworkCopy(CarRecorder& recording) {
  BitStream wire;
  CarKeyframePacked sender;
  const std::vector<CarKeyframe> keyframes = CarKeyframesOf(recording.stream);
  for (const CarKeyframe& k : keyframes) {
    sender.FromKeyframe(k);
    sender.Write(wire);
  }
  // The race's pools hold a buffer a car: the copy takes the recording's.
  recording.ReleaseBuffer();
  CarRecorder copy;
  BitStream in(wire.Data(), wire.UsedBytes());
  for (size_t i = 0; i < keyframes.size(); ++i) ASSERT_TRUE(copy.AppendFromStream(in)) << i;
  std::swap(copy.stream, recording.stream);
  std::swap(copy.held, recording.held);
  std::swap(copy.count, recording.count);
  std::swap(copy.endMs, recording.endMs);
}

class RaceReplayTest : public FlowRaceTest {
 protected:
  int32_t Count(int32_t id) const {
    return int32_t(std::count_if(messages.begin(), messages.end(), [id](const Message& m) { return m.id == id; }));
  }
};

TEST_F(RaceReplayTest, EightCarsReplayTheirTwoLapRaceWithinTheKeyframesQuanta) {
  // The cars are made with the noting recorders in the game's place.
  CarRecorders::Release();
  CarRecorders::Install<PoseNotingRecorders>();
  auto& recorders = *static_cast<PoseNotingRecorders*>(CarRecorders::Acquire());

  game->SetRaceSeed(kSeed);
  BuildRace(kCars, 0, 1, kLaps);
  AimPursuits();
  for (int f = 0; f < kLaps * kLapLimitMs / kFrameMs && !Seen(msg::kRaceOver); ++f) Frame(kFrameMs);
  ASSERT_TRUE(Seen(msg::kRaceOver));
  // The recordings run on for their tail.
  for (int f = 0; f < 2000 / kFrameMs; ++f) Frame(kFrameMs);
  const PostRace results = game->Race().postRace;
  const auto& players = game->RacePlayers();
  ASSERT_EQ(players.size(), size_t(kCars));
  ReplaceByNetworkCopy(CarRecorderPair::Of(*players[kNetworkCar - 1]->car)->car);

  // R after the race's end asks for the replay; the game fades and plays it.
  Send(msg::kReplayEndReached, 0);
  for (int f = 0; f < 100 && !Seen(msg::kReplayStart); ++f) Frame(kFrameMs);
  ASSERT_TRUE(Seen(msg::kReplayStart));
  EXPECT_TRUE(Player::race.replayPlayback);
  const int32_t oversBefore = Count(msg::kRaceOver);
  // Played until the recordings end and the game starts the replay again.
  for (int f = 0; f < kLaps * kLapLimitMs / kFrameMs && Count(msg::kReplayStart) < 2; ++f) Frame(kFrameMs);
  EXPECT_EQ(Count(msg::kReplayStart), 2);
  // Not judged again.
  EXPECT_EQ(Count(msg::kRaceOver), oversBefore);
  EXPECT_EQ(std::memcmp(&game->Race().postRace, &results, sizeof results), 0);

  int32_t compared = 0;
  for (const auto& p : players) {
    const int32_t n = p->playerNumber;
    const std::vector<CarKeyframe> keyframes = CarKeyframesOf(CarRecorderPair::Of(*p->car)->car.stream);
    ASSERT_GT(keyframes.size(), 400u) << n;
    // The last keyframe is never applied, nor the one whose step reads it.
    for (size_t i = 0; i + 2 < keyframes.size(); ++i) {
      const CarKeyframe& k = keyframes[i];
      if (!k.active || k.ejected) continue;
      const auto live = recorders.live.find({n, k.time});
      const auto played = recorders.played.find({n, k.time});
      ASSERT_NE(live, recorders.live.end()) << n << " at " << k.time;
      ASSERT_NE(played, recorders.played.end()) << n << " at " << k.time;
      const Pose &a = live->second, &b = played->second;
      EXPECT_NEAR(b.position.x, a.position.x, kQuantumXZ) << n << " at " << k.time;
      EXPECT_NEAR(b.position.y, a.position.y, kQuantumY) << n << " at " << k.time;
      EXPECT_NEAR(b.position.z, a.position.z, kQuantumXZ) << n << " at " << k.time;
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(b.velocity[c], a.velocity[c], kVelocityQuantum) << n << " at " << k.time;
        EXPECT_NEAR(b.spin[c], a.spin[c], kSpinQuantum) << n << " at " << k.time;
      }
      const float sign = a.orientation.Dot(b.orientation) < 0.0f ? -1.0f : 1.0f;
      EXPECT_NEAR(b.orientation.x * sign, a.orientation.x, kRotationTolerance) << n << " at " << k.time;
      EXPECT_NEAR(b.orientation.y * sign, a.orientation.y, kRotationTolerance) << n << " at " << k.time;
      EXPECT_NEAR(b.orientation.z * sign, a.orientation.z, kRotationTolerance) << n << " at " << k.time;
      EXPECT_NEAR(b.orientation.w * sign, a.orientation.w, kRotationTolerance) << n << " at " << k.time;
      ++compared;
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(compared, kCars * 400);
}

}  // namespace
}  // namespace vv::test
