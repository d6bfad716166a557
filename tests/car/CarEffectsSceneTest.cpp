// The loaded demo car on the flat test track asks for its effects: smoke of
// its tires in a handbrake slide on asphalt, exhaust at its pipe while it
// idles, and debris, the scraping sound and a jolt of the player's wheel
// when it hits the wall.

#include <gtest/gtest.h>

#include <cmath>

#include "CarDamageTestSupport.h"
#include "RecordingController.h"
#include "RecordingEmitter.h"

namespace vv::test {
namespace {

class CarEffectsScene : public LoadedCarTest {
 protected:
  // Frames of one sub-step each, run as the race runs them: controls, the
  // cars' sub-step, the contact effects and the player's wheel forces, then
  // the car's frame work with a damage turn.
  void Drive(int frames, const CarControls& controls, RecordingController* wheel = nullptr) {
    Car* cars[1] = {car.get()};
    for (int i = 0; i < frames; ++i) {
      clock.Advance(SubStepClock::kStepMs);
      car->controls = controls;
      car->ApplyControls(SubStepClock::kStepMs, clock.SimulatedMs() - SubStepClock::kStepMs);
      StepCars(track.world, cars);
      car->EmitContactEffects();
      if (wheel) car->steeringFeedback.Update(*car, *wheel, SubStepClock::kStepMs);
      car->damageTurn = car->boxTurn = true;
      car->PostStep();
    }
  }

  SubStepClock clock;
};

TEST_F(CarEffectsScene, AHandbrakeSlideOnAsphaltSmokesWithTheSlidesSlipSpeeds) {
  Load({0, 0, 0}, 20.0f);
  RecordingEmitter emitter;
  int smoking = 0, checked = 0, wet = 0;
  float widest = 0.0f;
  emitter.onTire = [&](const RecordingEmitter::Tire& call) {
    for (int i = 0; i < 4; ++i) {
      const TireEffectRecord& r = call.records[size_t(i)];
      wet += (r.flags & kTireWater) != 0;
      if (!(r.flags & kTireSmoke)) continue;
      ++smoking;
      const TireState& t = car->Wheel(i).tire;
      checked += r.slipSpeed == t.slipSpeed && r.lateralSpeed == t.lateralSpeed && r.combinedSlip == t.combinedSlip;
      widest = std::max(widest, std::fabs(r.lateralSpeed));
    }
  };
  Drive(60, {.handbrake = 1.0f, .steering = 1.0f});
  EXPECT_GT(smoking, 0);
  EXPECT_EQ(checked, smoking);
  EXPECT_GT(widest, 2.0f) << "the tail slid";
  EXPECT_EQ(wet, 0) << "the ground probes find no water on dry ground";
}

TEST_F(CarEffectsScene, TheIdlingCarSmokesAtItsPipe) {
  Load({5, 0, 5});
  RecordingEmitter emitter;
  Drive(1, {});
  ASSERT_FALSE(emitter.exhausts.empty());
  const SceneNode* opening = car->FindDummyOptional("exhaust_1_dummy_1");
  ASSERT_NE(opening, nullptr);
  const Vector3 expected = car->Body().transform.TransformPoint(opening->local.Translation());
  EXPECT_NEAR((emitter.exhausts.back().frame.Translation() - expected).Length(), 0.0f, 1e-3f);
  EXPECT_LT(expected.z, car->Body().Position().z - 2.0f);  // behind the car
}

TEST_F(CarEffectsScene, TheWallHitThrowsDebrisScrapesAndJoltsTheWheel) {
  settings->ragdoll = 0;
  Load({0, 0, 100.0f - 10.0f - 2.3f}, 20.0f);
  RecordingEmitter emitter;
  RecordingController wheel(kControllerTypeWheel);
  car->surfaceSound.slidingSample = 5;
  bool scraped = false;
  for (int i = 0; i < 80; ++i) {
    Drive(1, {.throttle = 0.3f}, &wheel);
    scraped = scraped || car->surfaceSound.slidingContact == 5;
  }
  ASSERT_FALSE(emitter.debris.empty());
  float hardest = 0.0f;
  for (const CarContact& c : emitter.debris) hardest = std::max(hardest, c.impulse);
  EXPECT_GT(hardest * car->Body().inverseMass, 2.0f);
  EXPECT_TRUE(scraped);
  EXPECT_FALSE(wheel.Of("Bump").empty());
  EXPECT_FALSE(wheel.Of("SetDirectionalForce").empty());
}

}  // namespace
}  // namespace vv::test
