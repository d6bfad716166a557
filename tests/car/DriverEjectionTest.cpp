// The loaded demo car's driver thrown out by a crash, launched in a stunt,
// repeated by a replay and from a peer's message.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CarDamageTestSupport.h"
#include "car/CarNetMessages.h"
#include "render/SceneNode.h"

namespace vv::test {
namespace {

class DriverEjection : public LoadedCarTest {
 protected:
  struct Segments {
    std::vector<Matrix4> poses;
    std::vector<Vector3> velocities;
  };
  Segments Capture() const {
    Segments s;
    for (int i = 0; i < car->driver.SegmentCount(); ++i) {
      s.poses.push_back(car->driver.Segment(i).transform);
      s.velocities.push_back(car->driver.Segment(i).linearVelocity);
    }
    return s;
  }
  static bool Same(const Segments& a, const Segments& b) {
    return a.poses.size() == b.poses.size() &&
           std::memcmp(a.poses.data(), b.poses.data(), a.poses.size() * sizeof(Matrix4)) == 0 &&
           std::memcmp(a.velocities.data(), b.velocities.data(), a.velocities.size() * sizeof(Vector3)) == 0;
  }
  Vector3 Centre() const {
    Vector3 sum;
    for (int i = 0; i < car->driver.SegmentCount(); ++i) sum += car->driver.Segment(i).Position();
    return sum * (1.0f / float(car->driver.SegmentCount()));
  }
};

TEST_F(DriverEjection, WithTheSettingOffAndNoCrashEjectModeNothingHappens) {
  Load();
  settings->ragdoll = 0;
  for (int mode : {0, 2}) {
    game->crashEjectMode = mode;
    car->EjectDriver(5.0f);
    EXPECT_FALSE(car->driver.InWorld());
    EXPECT_FALSE(car->ejection.driverOut);
    EXPECT_FALSE(car->windows[0].broken);
    EXPECT_TRUE(audio.events.empty());
  }
  // Crash-eject mode 1 throws him whatever the setting: out through the
  // windscreen, screaming.
  game->crashEjectMode = 1;
  car->EjectDriver(5.0f);
  EXPECT_TRUE(car->driver.InWorld());
  EXPECT_TRUE(car->ejection.driverOut);
  EXPECT_TRUE(car->windows[0].broken);
  EXPECT_EQ(audio.events, (std::vector<int>{kSoundMaleScream, kSoundGlass}));
  EXPECT_EQ(emitter.glass, 1);
  EXPECT_EQ(car->driver.GroupId(), car->GroupId());
}

TEST_F(DriverEjection, AReplayWithTheRecordedSeedThrowsHimTheSameWay) {
  Load();
  car->Body().linearVelocity = {1.0f, 0.5f, 12.0f};
  car->EjectDriver(4.0f);
  const Segments first = Capture();
  // Elsewhere and later: the replay takes the throw from the record.
  car->driver.SetInWorld(false);
  for (int i = 0; i < 17; ++i) MersenneTwister::Program().Next();
  car->Body().SetPosition(car->Body().Position() + Vector3{5, 0, 5});
  car->Body().linearVelocity = {};
  car->replay.state = kReplayPlaying;
  car->EjectDriver(0.0f);
  EXPECT_TRUE(Same(Capture(), first));
  // A stunt launch repeats the same way.
  car->replay.state = kReplayLive;
  car->driver.SetInWorld(false);
  car->LaunchDriver(1.0f, 3.0f, 0.5f, 1.5f, 0.3f);
  const Segments launched = Capture();
  car->driver.SetInWorld(false);
  car->replay.state = kReplayPlaying;
  car->LaunchDriver(9.0f, 9.0f, 9.0f, 9.0f, 1.0f);
  EXPECT_TRUE(Same(Capture(), launched));
}

TEST_F(DriverEjection, AStuntLaunchGoesAlongTheRaisedCarWithTheGainOfItsAngle) {
  Load();
  struct Case {
    float angle;
    float speed;  // b + |v| U with U = a c at 0 and a d at a right angle
    Vector3 direction;  // along the car, or up
  };
  const float a = 2.0f, b = 3.0f, c = 0.5f, d = 1.5f;
  for (const Case& k : {Case{0.0f, b + 10 * a * c, {0, 0, 1}}, Case{1.5707964f, b + 10 * a * d, {0, 1, 0}}}) {
    SCOPED_TRACE(k.angle);
    car->Body().linearVelocity = car->Body().transform.Row(2) * 10.0f;
    car->driver.SetInWorld(false);
    car->LaunchDriver(a, b, c, d, k.angle);
    EXPECT_NEAR(car->ejection.velocity.Length(), k.speed, 1e-4f);
    // The car stands settled on its wheels, nearly level.
    EXPECT_GT(car->ejection.velocity.Normalized().Dot(k.direction), 0.999f);
    Matrix4 tilt, expected;
    Matrix4::RotationX(tilt, 0.9424779f - k.angle);
    Matrix4::MultiplyAffine(expected, tilt, car->Body().transform);
    for (int row = 0; row < 3; ++row) EXPECT_LT((car->ejection.launch.Row(row) - expected.Row(row)).Length(), 1e-5f);
    // Segments 0, 8, 9 and 10 get nothing along the car; the others 1 to 4
    // times their factor.
    const Vector3 f = car->Body().transform.Row(2);
    for (int i = 0; i < car->driver.SegmentCount(); ++i) {
      const float push = (car->driver.Segment(i).linearVelocity - car->ejection.velocity).Dot(f);
      const float factor = Car::kSegmentVelocityFactors[i];
      if (factor == 0.0f) {
        EXPECT_EQ(car->driver.Segment(i).linearVelocity, car->ejection.velocity) << i;
      } else {
        EXPECT_GE(push, factor * 0.999f) << i;
        EXPECT_LE(push, factor * 4.001f) << i;
      }
    }
  }
}

TEST_F(DriverEjection, AnOnlineCrashEjectionIsSentAndRepeatedByThePeers) {
  Load();
  game->gameKind = GameRaceState::kGameOnlineMultiplayer;
  participant.playerNumber = 2;
  car->clockMs = 5000;
  car->Body().linearVelocity = {0, 0, 15};
  car->EjectDriver(3.0f);
  ASSERT_EQ(peers->sent.size(), 1u);
  EjectionMessage m;
  ASSERT_TRUE(DecodeEjectionMessage(peers->sent[0], m));
  EXPECT_EQ(m.playerIndex, 1);
  EXPECT_EQ(m.clockMs, 5000);
  EXPECT_LT((m.start - car->ejection.start).Length(), 0.01f);
  Quaternion q;
  Matrix4::ToQuaternion(car->ejection.launch, q);
  EXPECT_NEAR(std::fabs(m.rotation.Dot(q)), 1.0f, 1e-4f);
  EXPECT_NEAR(m.velocity.z, 15.0f + 3.0f, 0.2f);  // the base velocity: the car's and the strength along it
  EXPECT_NEAR(m.velocity.y, 5.0f, 0.1f);

  // The peer: another car with a clock of its own. The driver is carried
  // along by the difference of the clocks, at most one second.
  struct Case {
    int32_t clockMs;
    float seconds;
  };
  for (const Case& k : {Case{5000, 0.0f}, Case{5500, 0.5f}, Case{4000, 0.0f}, Case{5000 + 3600000, 1.0f}}) {
    SCOPED_TRACE(k.clockMs);
    car->driver.SetInWorld(false);
    car->clockMs = k.clockMs;
    // The same pose each time.
    MersenneTwister::Program().Seed(99);
    car->EjectDriverRemote(m);
    const Vector3 placed = Centre();
    car->driver.SetInWorld(false);
    car->clockMs = 5000;
    MersenneTwister::Program().Seed(99);
    car->EjectDriverRemote(m);
    EXPECT_LT((placed - Centre() - m.velocity * k.seconds).Length(), 1e-3f);
  }
  EXPECT_EQ(peers->sent.size(), 1u);  // repeats are not sent on

  // In the stunt rules nothing goes out.
  game->rulesKind = GameRaceState::kRulesStunt;
  car->ejection.driverOut = false;
  car->EjectDriver(3.0f);
  EXPECT_EQ(peers->sent.size(), 1u);
}

TEST_F(DriverEjection, OnceClearOfTheCarHeMayHitIt) {
  Load();
  car->EjectDriver(2.0f);
  ASSERT_EQ(car->driver.GroupId(), car->GroupId());
  Car* cars[1] = {car.get()};
  for (int i = 0; i < 100 && car->driver.GroupId() != 0; ++i) StepCars(track.world, cars);
  EXPECT_EQ(car->driver.GroupId(), 0);
  // His impacts: the strongest is kept, scaled; in crash-eject mode 2 the
  // first touch of the ground is noted.
  CarContact hard;
  hard.impulse = 500.0f;
  hard.other = &car->Body();
  CarContact ground;
  ground.impulse = 100.0f;
  car->RagdollContacts()->Append(hard);
  car->CollectRagdollImpacts();
  EXPECT_EQ(car->strongestRagdollImpact, 10.0f);
  EXPECT_FALSE(car->groundTouch);
  game->crashEjectMode = 2;
  car->RagdollContacts()->Append(ground);
  car->CollectRagdollImpacts();
  EXPECT_TRUE(car->groundTouch);
  EXPECT_EQ(car->RagdollContacts()->Count(), 0u);
  // A reset car starts without it.
  car->ResetState();
  EXPECT_FALSE(car->groundTouch);
}

// Seated, the driver's mesh is filed with the car and sits at the seat;
// thrown, it flies with the rag-doll; after the reset of the attempt he is
// seen in his seat again (filed once more, at the new seat), and the next
// launch throws him as the first did.
TEST_F(DriverEjection, AResetSeatsTheThrownDriverInTheCarsSceneAgain) {
  Load();
  Car* cars[1] = {car.get()};
  MeshNode& node = *car->driver.Node();
  const auto frame = [&] {
    StepCars(track.world, cars);
    car->PostStep();
    car->UpdateDrawnState();  // a drawn frame
  };
  const auto expectSeated = [&] {
    EXPECT_TRUE(car->driver.inCar);
    EXPECT_NE(node.gridEntry, nullptr);
    const Vector3 seat = car->Body().Position() + car->Body().transform.TransformVector(car->Physics().driverSeat);
    EXPECT_LT((node.world.Translation() - seat).Length(), 1e-4f);
    EXPECT_EQ(node.bones.matrices, car->driver.BoneMatrices());
  };
  frame();
  expectSeated();
  const int filed = track.filed;

  car->Body().linearVelocity = car->Body().transform.Row(2) * 10.0f;
  car->LaunchDriver(1.0f, 3.0f, 0.5f, 1.5f, 0.3f);
  for (int i = 0; i < 30; ++i) frame();
  EXPECT_FALSE(car->driver.inCar);
  EXPECT_NE(node.gridEntry, nullptr);  // filed by the rag-doll itself
  EXPECT_EQ(track.filed, filed);

  car->ResetState();
  car->Teleport({5.0f, 0.0f, 5.0f}, Matrix4::Identity(), 0.0f);
  EXPECT_FALSE(car->driver.InWorld());
  frame();
  expectSeated();
  EXPECT_EQ(track.filed, filed);

  car->LaunchDriver(1.0f, 3.0f, 0.5f, 1.5f, 0.3f);
  EXPECT_TRUE(car->driver.InWorld());
  EXPECT_FALSE(car->driver.inCar);
  EXPECT_EQ(track.filed, filed);
}

}  // namespace
}  // namespace vv::test
