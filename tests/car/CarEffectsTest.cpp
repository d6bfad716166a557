// What a car asks of the particle effects after a step: tire effects by the
// ground and water under each wheel, debris and body effects of its
// contacts with the scraping sound, and exhaust, backfire, nitro, jet and
// engine smoke.

#include <gtest/gtest.h>

#include <memory>

#include "CarEffectsTestSupport.h"
#include "RecordingEmitter.h"
#include "RunningGearTestSupport.h"
#include "car/CarPart.h"

namespace vv::test {
namespace {

// Shared base for the effect tests. Each test puts the car into a known state, calls one update of
// the car directly and reads back what the emitter recorded, so no physics step runs in between to
// disturb the values a test has set.
class CarEffects : public RunningGear {
 protected:
  // The wheels' lowest points, body frame (the same on all four).
  float TireBottom() { return car->Wheel(0).local.Translation().y - car->Wheel(0).radius; }
  // Places the body so the tires' lowest points stand at `height`.
  void TiresAt(float height) { Place({0, height - TireBottom(), 0}); }
  // Looks at the latest recorded tire call, so at least one must exist: back() on an empty
  // container is undefined. The loops of cases therefore assert the number of calls first.
  const TireEffectRecord& LastTire(int wheel) { return emitter.tires.back().records[size_t(wheel)]; }

  // Collects calls until Clear(). A test that updates the car more than once clears it in between,
  // so that counts and back() refer to the latest update.
  RecordingEmitter emitter;
};

TEST_F(CarEffects, GroundAndWaterGiveEachWheelItsTireEffects) {
  struct Case {
    const char* what;
    int contact;
    int32_t road1, road2;
    bool water;
    // Height of the tires' lowest points above height 0, where the water plane lies. The plane
    // itself counts as water: 0.0 gives the water bit, 0.2 does not.
    float tireHeight;
    // Expected bits for the wheels that take the row's contact. They add up: in the first row code
    // 1 gives 1 + 8 and the second code 4 gives 4, together 13; in the last row dirt gives 2 and
    // water 16, together 18.
    int32_t flags;
  } cases[] = {
      {"dust and debris with smoke", 1, 1, 4, false, 0.5f, 13},
      {"dirt; an unknown second code adds nothing", 1, 2, 5, false, 0.5f, 2},
      {"dust only", 1, 3, 0, false, 0.5f, 1},
      {"an unknown first code, smoke second", 1, 7, 4, false, 0.5f, 4},
      {"in the air: no road effect", 0, 1, 4, false, 0.5f, 0},
      {"in the air below the water plane", 0, 1, 4, true, -0.1f, 16},
      {"at the water plane counts", 0, 0, 0, true, 0.0f, 16},
      {"above the water plane", 0, 1, 4, true, 0.2f, 0},
      {"below height 0 without a water plane", 0, 0, 0, false, -0.5f, 0},
      {"ground and water", 1, 2, 0, true, -0.1f, 18},
  };
  // One car serves all the rows, so every row has to set both road codes, the water plane, the
  // height and the contacts again, or it would inherit them from the row before.
  MakeCar();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    track.surfaces[1].roadEffect1[0] = c.road1;
    track.surfaces[1].roadEffect2[0] = c.road2;
    track.waterPlane = c.water;
    TiresAt(c.tireHeight);
    for (int i = 0; i < 4; ++i) {
      car->Wheel(i).contact = i == 2 ? 0 : c.contact;  // wheel 2 always in the air
      // Ties the wheel to the surface whose codes were set above; the road effects are looked up
      // through this id.
      car->wheelSurfaceIds[i] = 1;
    }
    emitter.Clear();
    car->UpdateSurfaceEffects();
    ASSERT_EQ(emitter.tires.size(), 1u);
    EXPECT_EQ(LastTire(0).flags, c.flags);
    // Wheel 2 shows that each wheel is judged by itself. In the last row the wheels on the ground
    // expect 18, while this one gets no dirt and expects 16 from the water alone.
    EXPECT_EQ(LastTire(2).flags, c.water && c.tireHeight <= 0.0f ? 16 : 0);
  }
}

TEST_F(CarEffects, AFilledRecordCarriesTheWheelsState) {
  MakeCar();
  track.surfaces[0].roadEffect1[0] = 4;
  for (int i = 0; i < 4; ++i) {
    WheelObject& w = car->Wheel(i);
    w.contact = i != 3;
    // The values differ from wheel to wheel, so a record filled from the wrong wheel fails. The
    // normals are not of unit length (wheel 2 has about 1.01), and the exact comparison below
    // shows that they are passed on without being normalized.
    w.contactNormal = {0.1f * float(i), 0.99f, 0};
    w.tire.lateralSpeed = 1.5f + float(i);
    w.tire.slipSpeed = -2.0f - float(i);
    w.tire.combinedSlip = 0.25f * float(i);
  }
  car->UpdateSurfaceEffects();
  for (int i = 0; i < 3; ++i) {
    const TireEffectRecord& r = LastTire(i);
    const WheelObject& w = car->Wheel(i);
    EXPECT_EQ(r.flags, 4);
    EXPECT_EQ(r.position, w.local.Translation());
    EXPECT_EQ(r.normal, w.contactNormal);
    EXPECT_EQ(r.radius, w.radius);
    EXPECT_EQ(r.lateralSpeed, w.tire.lateralSpeed);
    EXPECT_EQ(r.slipSpeed, w.tire.slipSpeed);
    EXPECT_EQ(r.combinedSlip, w.tire.combinedSlip);
    // Wheel 0 has side -1, while wheels 1 and 2 both have 1, so the sign does not simply alternate
    // with the index.
    EXPECT_EQ(r.side, i == 0 ? -1.0f : 1.0f);
    EXPECT_EQ(r.link, &car->visualLink);
  }
  EXPECT_EQ(LastTire(3).flags, 0);
  EXPECT_EQ(LastTire(3).link, nullptr);  // left unfilled
}

// Water the rays reach: a quad of a ray-only surface at height 0.1.
CollisionSource WaterAt(float height) {
  CollisionSource s;
  for (auto [x, z] : {std::pair{-20.0f, -20.0f}, {20.0f, -20.0f}, {20.0f, 20.0f}, {-20.0f, 20.0f}})
    s.vertices.push_back({{x, height, z}, {0, 0}});
  // Both triangles are wound so that their normal points up. For 0, 3, 2 the edges from the first
  // corner are (0, 0, 40) and (40, 0, 40), whose cross product is (0, 1600, 0).
  for (auto tri : {std::array<uint32_t, 3>{0, 3, 2}, std::array<uint32_t, 3>{0, 2, 1}}) {
    CollisionSourceTriangle t;
    for (int k = 0; k < 3; ++k) t.vertices[k] = tri[k];
    // The test changes the collision flags of this same surface through physics[3].
    t.surfaceId = 3;
    s.triangles.push_back(t);
  }
  return s;
}

TEST_F(CarEffects, TheGroundProbeFindsRaySurfacesDownToTheTiresLowestPoint) {
  MakeCar();
  car->SetCollisionBox({-0.9f, 0.28f, -2.26f}, {0.9f, 1.26f, 2.26f});
  MeshTrack water(WaterAt(0.1f));
  struct Case {
    const char* what;
    // Measured against water at 0.1: at 0.0 the tires reach 0.1 m below the surface, at 0.2 they
    // end 0.1 m above it. The third row repeats the height of the first, so the flags alone make
    // its result differ.
    float tireHeight;
    uint32_t flags;
    int32_t expected;
  } cases[] = {
      {"the tire dips into the water", 0.0f, kRayCollision, 16},
      {"the tire hangs above it", 0.2f, kRayCollision, 0},
      {"a surface not made for rays", 0.0f, kBodyCollision | kCameraCollision, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    water.physics[3].collisionFlags = c.flags;
    TiresAt(c.tireHeight);
    emitter.Clear();
    car->ProbeGround();
    ASSERT_EQ(emitter.tires.size(), 1u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(LastTire(i).flags, c.expected) << i;
      // A record without effects keeps radius 0, which shows that it was left unfilled and not
      // merely given no flags.
      EXPECT_EQ(LastTire(i).radius, c.expected ? car->Wheel(i).radius : 0.0f) << i;
    }
  }
}

// The car's exhaust: a pipe part at (0.5, 0.3, -2) whose opening is 0.1 m
// behind it, or 0.3 m behind the part's place once it came off.
class CarExhaust : public CarEffects {
 protected:
  // The car has to exist before the exhaust entry can be added to it. The opening's frame is
  // relative to the part, which puts it at z = -2 - 0.1 = -2.1 in the body, while the second frame
  // is already in the body's axes, at -2.3.
  void SetUp() override {
    CarEffects::SetUp();
    MakeCar();
    pipeNode.local.SetTranslation({0.5f, 0.3f, -2.0f});
    pipe.node = &pipeNode;
    Car::ExhaustEntry entry;
    entry.part = &pipe;
    entry.frame.SetTranslation({0, 0, -0.1f});
    entry.secondFrame.SetTranslation({0.5f, 0.3f, -2.3f});
    car->exhausts.push_back(entry);
    car->engineSound.exhaustStrength = 0.6f;
    car->engineSound.jetSize = 0.5f;
  }
  // The entry points at the fixture's own pipe, so it is taken out of the car before the base
  // class cleans up.
  void TearDown() override {
    car->exhausts.clear();
    CarEffects::TearDown();
  }

  SceneNode pipeNode;
  CarPart pipe;
};

TEST_F(CarExhaust, PipesSmokeBelow20MetresASecondOrWithFlames) {
  struct Case {
    const char* what;
    float speed;
    bool nitro, backfire, jet;
    size_t exhausts;
    // Kinds in the order they are emitted: 0 is a backfire, 1 is nitro. The vectors are compared
    // whole, so with both flames the backfire has to come first.
    std::vector<float> flameKinds;
    // The base size is the 0.5 from SetUp. The jet is expected at 0.65, and nitro makes it a
    // quarter larger: 0.65 x 1.25 = 0.8125. In the jet rows it takes the place of both pipe smoke
    // and flames.
    float jetSize;  // 0: none
  } cases[] = {
      {"dry ground at 25 m/s: nothing", 25.0f, false, false, false, 0, {}, 0},
      {"at 19 m/s the pipe smokes", 19.0f, false, false, false, 1, {}, 0},
      {"exactly 20 m/s is not below", 20.0f, false, false, false, 0, {}, 0},
      {"a backfire at speed", 25.0f, false, true, false, 1, {0}, 0},
      {"nitro at speed", 25.0f, true, false, false, 1, {1}, 0},
      {"both flames", 25.0f, true, true, false, 1, {0, 1}, 0},
      {"a jet at speed", 25.0f, false, false, true, 0, {}, 0.65f},
      {"a jet with nitro", 25.0f, true, false, true, 0, {}, 0.8125f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    car->Body().linearVelocity = {0, 0, c.speed};
    car->controls.nitro = c.nitro ? 1.0f : 0.0f;
    participant.nitroAmount = 1.0f;
    car->engineSound.backfire = c.backfire;
    // Far outside the 100 ms flame window. A backfire sets this counter to 0, so without the reset
    // the nitro row would still show the flame of the backfire row before it.
    car->chassisSound.msSinceBackfire = 1000;
    car->engineSound.engineKind = c.jet ? 3 : 1;
    emitter.Clear();
    car->UpdateFireAndSmoke();
    EXPECT_EQ(emitter.exhausts.size(), c.exhausts);
    std::vector<float> kinds;
    for (const auto& f : emitter.backfires) kinds.push_back(f.value);
    EXPECT_EQ(kinds, c.flameKinds);
    ASSERT_EQ(emitter.jets.size(), c.jetSize > 0 ? 1u : 0u);
    if (c.jetSize > 0) {
      EXPECT_FLOAT_EQ(emitter.jets[0].value, c.jetSize);
    }
    for (const auto& e : emitter.exhausts) {
      EXPECT_EQ(e.value, 0.6f);
      EXPECT_EQ(e.spread, 0.04f);
    }
  }
}

TEST_F(CarExhaust, NitroNeedsBothTheInputAndNitroLeft) {
  car->Body().linearVelocity = {0, 0, 25.0f};
  car->controls.nitro = 1.0f;
  // Not zero, yet too little to count as nitro left. At 25 m/s the pipe smokes only along with a
  // flame, so the exhaust list stays empty too.
  participant.nitroAmount = 0.005f;
  car->UpdateFireAndSmoke();
  EXPECT_TRUE(emitter.backfires.empty());
  EXPECT_TRUE(emitter.exhausts.empty());
}

TEST_F(CarExhaust, ABackfireFlamesFor100MillisecondsUnlessBackfiresAreOff) {
  car->Body().linearVelocity = {0, 0, 25.0f};
  car->engineSound.backfire = 1;
  car->UpdateFireAndSmoke();
  EXPECT_EQ(car->engineSound.backfire, 0);  // taken
  EXPECT_EQ(car->chassisSound.msSinceBackfire, 0);
  ASSERT_EQ(emitter.backfires.size(), 1u);
  // The sound update advances the counter: the window closes at 100 ms.
  for (int32_t ms : {99, 100}) {
    emitter.Clear();
    // The backfire flag was already taken by the first update, so from here the counter alone
    // decides whether the flame still burns.
    car->chassisSound.msSinceBackfire = ms;
    car->UpdateFireAndSmoke();
    EXPECT_EQ(emitter.backfires.size(), ms < 100 ? 1u : 0u) << ms;
  }
  backfiresOff = true;
  car->engineSound.backfire = 1;
  emitter.Clear();
  car->UpdateFireAndSmoke();
  backfiresOff = false;
  EXPECT_EQ(car->engineSound.backfire, 0);  // taken all the same
  // Still the 100 left by the loop: a suppressed backfire does not restart the counter, so no
  // flame window is open once backfires are allowed again.
  EXPECT_EQ(car->chassisSound.msSinceBackfire, 100);
  EXPECT_TRUE(emitter.backfires.empty());
}

TEST_F(CarExhaust, ThePipeSitsOnItsPartOrWhereItCameOffAndMovesWithTheBody) {
  Place({10, 1, 20});
  car->Body().linearVelocity = {1, 0, 2};
  car->Body().angularVelocity = {0, 2, 0};
  car->UpdateFireAndSmoke();
  ASSERT_EQ(emitter.exhausts.size(), 1u);
  const Vector3 at = emitter.exhausts[0].frame.Translation();
  EXPECT_NEAR(at.x, 10.5f, 1e-5f);
  EXPECT_NEAR(at.y, 1.3f, 1e-5f);
  EXPECT_NEAR(at.z, 17.9f, 1e-5f);
  // v + w x r with r = (0.5, 0.3, -2.1): (1 + 2 x -2.1, 0, 2 - 2 x 0.5).
  const Vector3 v = emitter.exhausts[0].velocity;
  EXPECT_NEAR(v.x, -3.2f, 1e-5f);
  EXPECT_NEAR(v.z, 1.0f, 1e-5f);

  // With the part off the car, the opening comes from the second frame and the body alone: 20 -
  // 2.3 = 17.7, where the attached pipe gave 20 - 2 - 0.1 = 17.9.
  pipe.state = kPartFree;
  emitter.Clear();
  car->UpdateFireAndSmoke();
  EXPECT_NEAR(emitter.exhausts[0].frame.Translation().z, 17.7f, 1e-5f);
}

TEST_F(CarExhaust, ADamagedEngineSmokesHalfAsMuchBelowThreeQuartersHealth) {
  Place({0, 1, 0});
  car->engineFirePoint = {0, 0.5f, 1.5f};
  car->engineSmokePoint = {0, 0.7f, 1.4f};
  car->Body().linearVelocity = {0, 0, 30.0f};
  car->UpdateFireAndSmoke();
  EXPECT_TRUE(emitter.burns.empty());  // undamaged
  car->totalDamage = 1.0f;
  // Read once before the loop changes the engine's health, as the reference for both cases.
  // Exactly 0.75 still gives the full amount; 0.5 gives half.
  const float amount = car->GetSmokeAmount();
  ASSERT_GT(amount, 0.0f);
  for (float health : {0.75f, 0.5f}) {
    car->engineHealth = health;
    emitter.Clear();
    car->UpdateFireAndSmoke();
    ASSERT_EQ(emitter.burns.size(), 1u);
    const RecordingEmitter::Burn& b = emitter.burns[0];
    EXPECT_FLOAT_EQ(b.amount, health < 0.75f ? amount * 0.5f : amount);
    EXPECT_EQ(b.fire, (Vector3{0, 1.5f, 1.5f}));
    EXPECT_EQ(b.smoke, (Vector3{0, 1.7f, 1.4f}));
    EXPECT_EQ(b.radius, 0.3f);
    EXPECT_EQ(b.velocity, (Vector3{0, 0, 30.0f}));
  }
}

class CarContacts : public CarEffects {
 protected:
  CarContact Contact(float impulse, int16_t surface, const Vector3& relative = {}, RigidBody* other = nullptr) {
    CarContact c;
    c.impulse = impulse;
    c.surface = surface;
    c.relativeVelocity = relative;
    c.other = other;
    // A label for telling contacts apart: z is the number of contacts already in the list, hence
    // this one's index. Each contact must be added before the next is built, or two would share an
    // index.
    c.localPosition = {impulse, float(surface), float(car->IncomingContacts().Count())};
    return c;
  }
  void Add(const CarContact& c) { car->IncomingContacts().Append(c); }
};

TEST_F(CarContacts, TheFirstOfEqualImpulsesIsTheStrongestAndBodyEffectsNeedACode) {
  MakeCar();
  track.surfaces[1].bodyEffect1[0] = 4;
  track.surfaces[2].bodyEffect1[0] = 2;
  Add(Contact(50.0f, 0));
  Add(Contact(80.0f, 1));
  Add(Contact(80.0f, 0));
  Add(Contact(60.0f, 2));
  car->EmitContactEffects();
  ASSERT_EQ(emitter.debris.size(), 1u);
  EXPECT_EQ(emitter.debris[0].localPosition.z, 1.0f);
  ASSERT_EQ(emitter.bodies.size(), 1u);
  EXPECT_EQ(emitter.bodies[0].contact.localPosition.z, 1.0f);
  EXPECT_EQ(emitter.bodies[0].flags, 4);
  EXPECT_EQ(emitter.bodies[0].link, &car->visualLink);

  // A code beyond the four picks the contact but throws up nothing.
  track.surfaces[2].bodyEffect1[0] = 9;
  // Now the strongest contact, and its code 9 is not zero, so the body effect settles on it. The
  // choice does not fall back to a weaker contact with a usable code, while the debris needs no
  // code.
  Add(Contact(90.0f, 2));
  emitter.Clear();
  car->EmitContactEffects();
  EXPECT_EQ(emitter.debris.size(), 1u);
  EXPECT_TRUE(emitter.bodies.empty());

  // No contacts, or none with an impulse: nothing.
  car->IncomingContacts().Clear();
  // Surface 1 still has its body code 4, so it is the zero impulse that holds back both effects.
  Add(Contact(0.0f, 1));
  emitter.Clear();
  car->EmitContactEffects();
  EXPECT_TRUE(emitter.debris.empty());
  EXPECT_TRUE(emitter.bodies.empty());
}

TEST_F(CarContacts, OnlyTheLocalPlayersBodyScrapingASparkingSurfaceSounds) {
  RigidBody otherCar, crate;
  otherCar.proxy.category = Car::kCategory;
  crate.proxy.category = 8;
  struct Case {
    const char* what;
    int flags;
    bool local;
    int16_t surface;
    Vector3 relative;
    RigidBody* other;
    // 7 is the sliding sample set below and means scraping, 0 means the update silenced it, and 99
    // means the update left the value alone, as it does for cars that are not the local player's.
    int32_t expected;
  } cases[] = {
      {"along a sparking wall", Car::kLocalHuman, true, 2, {1.5f, 0, 0}, nullptr, 7},
      {"too slow", Car::kLocalHuman, true, 2, {1.4f, 0, 0}, nullptr, 0},
      {"on a surface without sparks", Car::kLocalHuman, true, 0, {5, 0, 0}, nullptr, 0},
      {"against another car", Car::kLocalHuman, true, 2, {5, 0, 0}, &otherCar, 0},
      {"against a crate", Car::kLocalHuman, true, 2, {5, 0, 0}, &crate, 7},
      {"a computer car keeps its value", 0, true, 2, {5, 0, 0}, nullptr, 99},
      {"a remote player keeps its value", Car::kLocalHuman, false, 2, {5, 0, 0}, nullptr, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    participant.local = c.local;
    // The flags are fixed when the car is made, so each row builds a new one, after the
    // participant has been set. That also gives the row a contact list without the previous row's
    // contact.
    MakeCar(0.7f, c.flags);
    car->surfaceSound.slidingSample = 7;
    car->surfaceSound.slidingContact = 99;
    Add(Contact(10.0f, c.surface, c.relative, c.other));
    car->EmitContactEffects();
    EXPECT_EQ(car->surfaceSound.slidingContact, c.expected);
  }
}

}  // namespace
}  // namespace vv::test
