/*
 * Builds cars from row 0 of the demo database on fake track, audio, replay and progress services,
 * then reads back what construction, resets, part lookup and destruction did to them. Most
 * expected values are worked out a second time in the test, by loading CarParameters and applying
 * the participant's tuning. The database and the current track must be in place before a car is
 * made. No race sub-steps are run here; at most the physics world is stepped once.
 */
#include <gtest/gtest.h>

#include <memory>

#include "CarTestSupport.h"
#include "FatalTrap.h"
#include "car/Car.h"
#include "car/CarParameters.h"
#include "car/CarPart.h"
#include "car/Participant.h"
#include "core/PropertyDb.h"
#include "physics/PhysicsWorld.h"
#include "render/SceneNode.h"

namespace vv {
namespace {

// Holds the fakes as members so that they outlive each test's cars, which are locals of the test
// body. That order matters because a dying car still hands its recorders back to the replay, and
// it is gone before TearDown clears the track and frees the database.
class CarObject : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadDemoDatabase();
    currentTrackServices = &track;
  }
  void TearDown() override {
    currentTrackServices = nullptr;
    FreePropertyDb();
  }

  // Writes the kind into the shared participant, so a tuning or invulnerable flag set beforehand
  // reaches the new car. The kind and the flags are independent arguments; the caller has to pass
  // a matching pair.
  std::unique_ptr<Car> MakeCar(int kind, int flags) {
    participant.kind = kind;
    return std::make_unique<Car>(participant, CarServices{&audio, &replay}, flags, &progress);
  }

  Participant participant;
  test::FakeTrack track;
  PhysicsWorld& world = track.world;
  test::RecordingAudio audio;
  test::CountingReplay replay;
  test::CountingProgress progress;
};

TEST_F(CarObject, BodyOfLocalHumanAndComputerDriverCars) {
  CarParameters p;
  p.Load(0);
  p.ApplyTuning(participant.tuning);
  // The body's mass plus two wheels on each axle.
  const float total = p.mass + 2 * (p.tires.axle[kFrontAxle].mass + p.tires.axle[kRearAxle].mass);

  const struct {
    int kind, flags;
    bool massClassB, ragdollContacts;
  } cases[] = {
      {kParticipantLocalHuman, Car::kLocalHuman | Car::kLightsOn, true, true},
      {kParticipantComputer, Car::kLightsOn, false, false},
      {kParticipantRemote, 0, true, false},
  };
  // Starting from 0 makes the first comparison a plain non-zero check. Later passes compare with a
  // car already destroyed, so an id must not be reused straight away.
  int32_t previousGroup = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto car = MakeCar(c.kind, c.flags);
    const RigidBody& body = car->Body();
    EXPECT_FLOAT_EQ(car->Physics().totalMass, total);
    EXPECT_EQ(body.mass, car->Physics().totalMass);
    EXPECT_EQ(body.inverseMass, 1.0f / body.mass);
    // A fudge factor of 1 gives 1 / 2.5 = 0.4, and a factor of 2 gives 0.2: a larger factor means
    // a smaller scale.
    EXPECT_FLOAT_EQ(body.contactMassScale, 1.0f / (2.5f * p.massFudgeFactor));
    EXPECT_TRUE(body.flags & kBodyPreciseStatic);
    EXPECT_EQ((body.flags & kBodyMassClassB) != 0, c.massClassB);
    // A new car stays out of the world until SetInWorld(true) is called.
    EXPECT_FALSE(body.flags & (kBodyInWorld | kBodyEnabled | kBodyRecordPairContacts));
    EXPECT_EQ(body.proxy.category, 4u);
    EXPECT_EQ(body.proxy.collideMask, 29u);
    EXPECT_NE(car->GroupId(), 0);
    EXPECT_NE(car->GroupId(), previousGroup);
    EXPECT_EQ(body.proxy.groupId, car->GroupId());
    previousGroup = car->GroupId();
    EXPECT_EQ(body.contactEvents, &car->IncomingContacts());
    EXPECT_EQ(body.userData, car.get());
    EXPECT_EQ(car->IncomingContacts().Capacity(), 32u);
    EXPECT_EQ(car->CollectedContacts().Capacity(), 64u);
    EXPECT_EQ(car->RagdollContacts() != nullptr, c.ragdollContacts);
    EXPECT_EQ(car->lostWheel, -1);
    EXPECT_EQ(car->variants[10].shown, -1);
    EXPECT_EQ(car->visualLink.moved, 1);
    EXPECT_EQ(car->windowShaderParams[3], 0.5f);
  }
}

TEST_F(CarObject, CopiesTheCarData) {
  // Set before MakeCar because the constructor applies the tuning; p below gets the same one, or
  // the expected values would not match.
  participant.tuning = CarTuning::Uniform(1.0f);
  participant.invulnerable = true;
  auto car = MakeCar(kParticipantLocalHuman, Car::kLocalHuman);
  CarParameters p;
  p.Load(0);
  p.ApplyTuning(participant.tuning);
  EXPECT_EQ(car->DataPath(), "data/cars/car01/");
  EXPECT_EQ(car->Name(), p.name);
  EXPECT_EQ(car->WideName(), std::u16string(p.name.begin(), p.name.end()));
  EXPECT_TRUE(car->invulnerable);
  const CarPhysics& c = car->Physics();
  // From km/h to m/s: 180 in the data becomes 50.
  EXPECT_FLOAT_EQ(c.speedLimit, p.speedLimit / 3.6f);
  EXPECT_EQ(c.mass, p.mass);
  // Angles are given in degrees and kept in radians: 90 becomes about 1.5708.
  EXPECT_FLOAT_EQ(c.tireTurnAngleIn, p.body.tireTurnAngleIn * 0.017453292f);
  EXPECT_EQ(c.centerOfMass, p.centerOfMass);
  // The seat is kept relative to the centre of mass: a height of 1.0 with the centre at 0.4 gives
  // 0.6.
  EXPECT_EQ(c.driverSeat, p.driverLoc - p.centerOfMass);
  EXPECT_EQ(c.body.brakeTorque, p.body.brakeTorque);

  // Springs hold a quarter of the weight at the default compression;
  // damping is a fraction of critical.
  const AxleSuspension& s = p.suspension.axle[kRearAxle];
  const CarAxleSuspension& rear = car->Suspension(kRearAxle);
  // The wheels' mass is left out. With a mass of 1200 and a compression of 0.1, m is 300 and the
  // stiffness 300 * 9.81 / 0.1 = 29430. Critical damping is then 2 * 300 * sqrt(29430 / 300),
  // about 5943, and a bumpDamp of 0.3 gives about 1783.
  const float m = p.mass / 4;
  EXPECT_FLOAT_EQ(rear.springStiffness, m * 9.81f / s.defaultCompression);
  EXPECT_FLOAT_EQ(rear.bumpDamping, 2 * m * std::sqrt(rear.springStiffness / m) * s.bumpDamp);
  EXPECT_FLOAT_EQ(rear.rollbarStiffness, rear.springStiffness * s.rollbarStiffness);
  EXPECT_FLOAT_EQ(rear.camberAngle, s.camberAngle * 0.017453292f);
  EXPECT_FALSE(rear.independent);
  EXPECT_TRUE(car->Suspension(kFrontAxle).independent);
  EXPECT_EQ(car->Tires().axle[kRearAxle].radius, p.tires.axle[kRearAxle].radius);

  // The sound records and the loading screen were served.
  EXPECT_EQ(audio.inits, 4);
  // RecordingAudio writes this 1, which shows that the car passed its own engine record to be set
  // up.
  EXPECT_EQ(car->engineSound.engineKind, 1);
  EXPECT_EQ(progress.calls, 2);
  EXPECT_FLOAT_EQ(progress.total, 0.1f);
}

TEST_F(CarObject, RowWithoutMassFudgeFactorScalesContactsByPointFour) {
  // SetUp has already loaded the full database, so it is freed before the reduced one replaces it.
  FreePropertyDb();
  test::LoadDemoDatabase({"MassFudgeFactor", "WindowBrightness"});
  auto car = MakeCar(kParticipantComputer, 0);
  // The same scale as a factor of 1 would give.
  EXPECT_FLOAT_EQ(car->Body().contactMassScale, 0.4f);
  EXPECT_EQ(car->Physics().windowBrightness, 0.75f);
}

TEST_F(CarObject, RowThatWouldDivideByZeroIsRefused) {
  PropertyDb* row = GetPropertyDb()->GetTable("Velvane2.Cars.Car[0]");
  const char* message =
      "Car data Velvane2.Cars.Car[0]: Mass, MassFudgeFactor and the DefaultCompression values must be positive";
  row->SetVector2("Mass", 0.0f, 0.0f);
  EXPECT_FATAL(MakeCar(kParticipantComputer, 0), message);
  row->SetVector2("Mass", 1000.0f, 1000.0f);
  // The mass is valid again by now, so each refusal is caused by a single zero.
  row->SetFloat("MassFudgeFactor", 0.0f);
  EXPECT_FATAL(MakeCar(kParticipantComputer, 0), message);
  row->SetFloat("MassFudgeFactor", 1.0f);
  row->GetTable("Suspension")->SetVector2("RearDefaultCompression", 0.1f, 0.0f);
  // Full tuning selects the second value of the pair, the zero, while the first is a valid 0.1.
  // The check therefore has to look at the tuned values.
  participant.tuning = CarTuning::Uniform(1.0f);
  EXPECT_FATAL(MakeCar(kParticipantComputer, 0), message);
  // After a refusal there is no car left to return recorders, so none may remain handed out.
  EXPECT_EQ(replay.carsOut, 0);
}

TEST_F(CarObject, SetInWorldActsOnlyOnAChange) {
  SceneNode hood;  // the model's, so it outlives the car
  auto car = MakeCar(kParticipantLocalHuman, Car::kLocalHuman);
  auto part = std::make_unique<CarPart>();
  part->node = &hood;
  car->AddPart(std::move(part));
  constexpr uint32_t kInWorld = kBodyInWorld | kBodyEnabled | kBodyRecordPairContacts | kBodyRecordStaticContacts;
  car->SetInWorld(false);
  // The car starts outside the world, so taking it out is no change.
  EXPECT_EQ(car->changed, 0);
  car->SetInWorld(true);
  EXPECT_TRUE(car->InWorld());
  EXPECT_EQ(car->Body().flags & kInWorld, kInWorld);
  EXPECT_EQ(car->changed, 1);
  EXPECT_EQ(track.filed, 2);
  // Cleared by hand so that a repeated call that wrongly counted as a change would show.
  car->changed = 0;
  car->SetInWorld(true);
  EXPECT_EQ(car->changed, 0);
  // Still 2, as filing the nodes again would have raised the count.
  EXPECT_EQ(track.filed, 2);
  car->SetInWorld(false);
  EXPECT_EQ(track.filed, 0);
  EXPECT_FALSE(car->Body().flags & (kBodyInWorld | kBodyEnabled));
  EXPECT_EQ(car->changed, 1);
  car->SetInWorld(true);
  world.Step(0.01f);
  EXPECT_TRUE(car->Body().flags & kBodyInWorld);
}

TEST_F(CarObject, ResetStateClearsTheRaceState) {
  auto car = MakeCar(kParticipantLocalHuman, Car::kLocalHuman);
  car->clockMs = 12345;
  car->lastContactTimeMs = 9000;
  car->strongestImpulse = 5000.0f;
  car->strongestNormal = {0, 0, 1};
  car->strongestRagdollImpact = 7.0f;
  car->replay.resetMark = true;
  car->replay.driverOut = true;
  car->RagdollContacts()->Append(CarContact{});
  car->ResetState();
  // Far below the restarted clock's 0, so the last contact reads as 100 seconds ago instead of
  // just now.
  EXPECT_EQ(car->lastContactTimeMs, -100000);
  EXPECT_EQ(car->clockMs, 0);
  EXPECT_EQ(car->strongestImpulse, 0.0f);
  EXPECT_EQ(car->strongestNormal, Vector3());
  EXPECT_EQ(car->strongestRagdollImpact, 0.0f);
  EXPECT_FALSE(car->replay.resetMark);
  EXPECT_FALSE(car->replay.driverOut);
  EXPECT_EQ(car->RagdollContacts()->Count(), 0u);
}

TEST_F(CarObject, DestructionGivesEverythingBack) {
  auto car = MakeCar(kParticipantLocalHuman, Car::kLocalHuman);
  EXPECT_EQ(replay.carsOut, 1);
  EXPECT_NE(car->Recorders(), nullptr);
  auto part = std::make_unique<CarPart>();
  car->AddPart(std::move(part));
  car->SetInWorld(true);
  car.reset();
  EXPECT_EQ(replay.carsOut, 0);
  // A car deleted in the world took its body out with it.
  world.Step(0.01f);
}

TEST_F(CarObject, FindsPartsByExactNameAndDummiesInAnyCase) {
  auto car = MakeCar(kParticipantComputer, 0);
  SceneNode hood, door, dummy;
  hood.name = "hood";
  door.name = "door_l";
  dummy.name = "Exhaust_1_Dummy_1";
  for (SceneNode* node : {&hood, &door}) {
    auto part = std::make_unique<CarPart>();
    part->node = node;
    car->AddPart(std::move(part));
  }
  car->Dummies().push_back(&dummy);
  ASSERT_NE(car->FindPart("door_l"), nullptr);
  EXPECT_EQ(car->FindPart("door_l")->node, &door);
  EXPECT_EQ(car->FindPart("Door_L"), nullptr);
  EXPECT_EQ(car->FindPart("trunk"), nullptr);
  EXPECT_EQ(car->FindDummyOptional("exhaust_1_dummy_1"), &dummy);
  // The whole name has to match; a leading part of it is not enough.
  EXPECT_EQ(car->FindDummyOptional("exhaust_1_dummy"), nullptr);
  // Parts and dummies are searched separately, so a part's name finds no dummy.
  EXPECT_EQ(car->FindDummyOptional("hood"), nullptr);
}

TEST_F(CarObject, ResetPhysicsTakesNewDataAndMovesTheModelToTheNewMassCentre) {
  auto car = MakeCar(kParticipantComputer, 0);
  SceneNode node;
  node.local.SetTranslation({1, 2, 3});
  car->ModelNodes().push_back(&node);
  car->bodyNode = &node;  // listed twice: moved twice each way
  // A copy, because ResetPhysics overwrites the field.
  const Vector3 oldCentre = car->Physics().centerOfMass;

  PropertyDb* row = GetPropertyDb()->GetTable("Velvane2.Cars.Car[0]");
  row->SetVector3("CenterOfMass", oldCentre.x, oldCentre.y + 0.25f, oldCentre.z);
  row->SetVector2("Mass", 1500.0f, 1400.0f);
  car->ResetPhysics();
  EXPECT_EQ(car->Physics().mass, 1500.0f);
  EXPECT_EQ(car->Body().inverseMass, 1.0f / car->Physics().totalMass);
  const Vector3 moved = node.local.Translation();
  // The centre rises by 0.25, so the node drops by 0.25 for each of its two listings, from 2.0 to
  // 1.5, and the model keeps its place around the new centre.
  EXPECT_FLOAT_EQ(moved.y, 2.0f - 2 * 0.25f);
  EXPECT_FLOAT_EQ(moved.x, 1.0f);
  EXPECT_FLOAT_EQ(moved.z, 3.0f);
}

}  // namespace
}  // namespace vv
