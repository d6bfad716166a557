// The loaded demo car driven into the flat track's wall at 20 m/s: it dents,
// its boxes shrink, it loses its front bumper, breaks a window, takes
// damage and throws its driver, who comes to rest on the ground; every
// other demo car dents and drives on too. The whole scene repeats bit for
// bit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "CarDamageTestSupport.h"
#include "car/CarPart.h"
#include "car/CrashMesh.h"
#include "core/Crc32.h"

namespace vv::test {
namespace {

class CarCrashScene : public LoadedCarTest {
 protected:
  // The car 10 m before the wall (its face at z = 100), at 20 m/s, driven
  // on for `frames` frames of one sub-step each; the race gives it a damage
  // turn every frame and the participant handles its messages.
  void Run(int frames) {
    settings->ragdoll = 1;
    participant.wreckMode = 1;
    Load({0, 0, 100.0f - 10.0f - 2.3f}, 20.0f);
    clock.Reset();
    Continue(frames);
  }
  void Continue(int frames) {
    Car* cars[1] = {car.get()};
    for (int i = 0; i < frames; ++i) {
      clock.Advance(SubStepClock::kStepMs);
      car->controls.throttle = 0.3f;
      car->ApplyControls(SubStepClock::kStepMs, clock.SimulatedMs() - SubStepClock::kStepMs);
      StepCars(track.world, cars);
      car->damageTurn = car->boxTurn = true;
      car->PostStep();
      kept.clear();
      queue->Process(10);
      for (const Message& m : kept) {
        if (m.id == 6009) car->EjectDriver(m.data.AsFloat());
        if (m.id == 6028 && !participant.wrecked) {
          participant.wrecked = true;
          car->Explode();
        }
      }
    }
  }

  // Put back on the road 15 m before the wall facing away from it, as a
  // reset does, in first gear, and driven off under full throttle.
  void DriveAway(int subSteps) {
    Car& c = *car;
    Matrix4 away = Matrix4::Identity();
    away.SetRow(0, {-1.0f, 0.0f, 0.0f});
    away.SetRow(2, {0.0f, 0.0f, -1.0f});
    c.Teleport({0.0f, 0.0f, 85.0f}, away, 0.0f);
    c.GetDrivetrain().gearbox.automatic = true;
    c.GetDrivetrain().gearbox.SetGear(1);
    Car* cars[1] = {car.get()};
    for (int i = 0; i < subSteps; ++i) {
      clock.Advance(SubStepClock::kStepMs);
      c.controls.throttle = 1.0f;
      c.controls.brake = 0.0f;
      c.ApplyControls(SubStepClock::kStepMs, clock.SimulatedMs() - SubStepClock::kStepMs);
      StepCars(track.world, cars);
      c.PostStep();
      queue->Process(10);
    }
  }

  SubStepClock clock;

  // Every body of the scene: the car's, its parts' and the driver's.
  uint32_t Hash() {
    std::vector<const RigidBody*> bodies{&car->Body()};
    for (const auto& part : car->Parts()) bodies.push_back(&part->body);
    for (int i = 0; i < car->driver.SegmentCount(); ++i) bodies.push_back(&car->driver.Segment(i));
    uint32_t crc = 0;
    for (const RigidBody* b : bodies) {
      Crc32Update(&b->transform, sizeof b->transform, &crc);
      Crc32Update(&b->linearVelocity, sizeof b->linearVelocity, &crc);
      Crc32Update(&b->angularVelocity, sizeof b->angularVelocity, &crc);
    }
    Crc32Update(&car->totalDamage, sizeof car->totalDamage, &crc);
    return crc;
  }
};

TEST_F(CarCrashScene, TheCarDentsLosesItsBumperBreaksAWindowAndThrowsItsDriver) {
  Run(100);  // one second: the wall is met after half of it
  Car& c = *car;
  // Dents: vertices crushed, the boxes' front pulled back.
  int crushed = 0;
  for (const CrashSubMesh& s : c.bodyCrashMesh->subMeshes)
    for (const CrashVertex& v : s.vertices) crushed += v.crush > 0;
  EXPECT_GT(crushed, 0);
  const float front = c.currentBoxes[0].centre.z + c.currentBoxes[0].halfExtents.z;
  EXPECT_LT(front, c.collisionFull.centre.z + c.collisionFull.halfExtents.z);
  EXPECT_EQ(c.Shape().box.halfExtents, c.currentBoxes[0].halfExtents);
  // The bumper flies on its own.
  CarPart* bumper = c.FindPart("bumper_f");
  ASSERT_NE(bumper, nullptr);
  EXPECT_EQ(bumper->state, kPartFree);
  bool broken = false;
  for (const auto& w : c.windows) broken = broken || w.broken;
  EXPECT_TRUE(broken);
  EXPECT_GT(c.totalDamage, 0.0f);
  EXPECT_TRUE(c.ejection.driverOut);
  EXPECT_TRUE(c.driver.InWorld());
  EXPECT_LT(c.totalDamage, 1.0f);
  EXPECT_FALSE(participant.wrecked);
}

// A race car that meets a wall at 20 m/s shows the hit but is far from
// wrecked and keeps its wheels: put back on the road facing away from the
// wall (as a reset does), in first gear, it drives off under full throttle.
TEST_F(CarCrashScene, ARaceCarTakesATwentyMetreWallHitAndDrivesOn) {
  Run(100);
  Car& c = *car;
  EXPECT_FALSE(participant.wrecked);
  EXPECT_GT(c.totalDamage, 0.1f);
  EXPECT_LT(c.totalDamage, 0.4f);
  EXPECT_FALSE(c.tireLost);
  DriveAway(400);
  EXPECT_LT(c.Body().Position().z, 60.0f);
  EXPECT_LT(c.Body().linearVelocity.z, -10.0f);
}

TEST_F(CarCrashScene, TheThrownDriverComesToRestOnTheGround) {
  // Thrown over the wall, he lands beyond it and slides to a stop: over the
  // last two seconds every segment lies low and hardly moves.
  Run(600);
  ASSERT_TRUE(car->driver.InWorld());
  std::vector<Vector3> before;
  for (int i = 0; i < car->driver.SegmentCount(); ++i) before.push_back(car->driver.Segment(i).Position());
  Continue(200);
  for (int i = 0; i < car->driver.SegmentCount(); ++i) {
    const RigidBody& s = car->driver.Segment(i);
    EXPECT_GT(s.Position().z, 101.0f) << i;
    EXPECT_LT(s.Position().y, 0.6f) << i;
    EXPECT_GT(s.Position().y, 0.0f) << i;
    EXPECT_LT((s.Position() - before[size_t(i)]).Length(), 0.3f) << i;
    EXPECT_LT(s.linearVelocity.Length(), 0.5f) << i;
  }
}

// Every demo car (rows 0 to 5, each with its own body and crash meshes)
// meets the wall as the coupe does: it dents, its boxes shrink, it takes
// damage but is not wrecked, and put back facing away it drives off. The
// van, built tough, takes less from the hit than the fragile muscle car.
TEST_F(CarCrashScene, EveryDemoCarDentsTakesDamageAndDrivesOn) {
  constexpr int kRows = 6;
  std::vector<float> damage;
  for (int row = 0; row < kRows; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    car.reset();
    MersenneTwister::Program().Seed(MersenneTwister::kDefaultSeed);
    participant = Participant{};
    participant.carIndex = row;
    Run(100);
    Car& c = *car;
    int crushed = 0;
    for (const CrashSubMesh& s : c.bodyCrashMesh->subMeshes)
      for (const CrashVertex& v : s.vertices) crushed += v.crush > 0;
    EXPECT_GT(crushed, 0);
    EXPECT_LT(c.currentBoxes[0].centre.z + c.currentBoxes[0].halfExtents.z,
              c.collisionFull.centre.z + c.collisionFull.halfExtents.z);
    EXPECT_GT(c.totalDamage, 0.0f);
    EXPECT_LT(c.totalDamage, 1.0f);
    EXPECT_FALSE(participant.wrecked);
    damage.push_back(c.totalDamage);
    DriveAway(300);
    EXPECT_LT(c.Body().Position().z, 75.0f);
  }
  ASSERT_EQ(damage.size(), size_t(kRows));
  EXPECT_LT(damage[4], damage[3]);
}

TEST_F(CarCrashScene, RunsBitIdenticalTwice) {
  Run(300);
  const uint32_t first = Hash();
  car.reset();
  MersenneTwister::Program().Seed(MersenneTwister::kDefaultSeed);
  participant = Participant{};
  Run(300);
  EXPECT_EQ(Hash(), first);
}

}  // namespace
}  // namespace vv::test
