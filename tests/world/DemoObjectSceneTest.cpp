// The demo tracks' dynamic objects in a physics world, as a race runs them:
// put into the world after the load, reset at the start, updated after
// every step and their moved handlers run once per frame.

#include "DemoTrackScene.h"

#include "DemoPlants.h"
#include "DemoTrackProps.h"
#include "RenderFixture.h"
#include "core/PresentationRandom.h"
#include "world/DynamicObjectManager.h"
#include "world/LightSprite.h"
#include "world/EffectSettings.h"
#include "world/EffectSounds.h"
#include "world/ObjectEffects.h"
#include "world/ParticleSystem.h"
#include "world/WorldObjectEffects.h"

namespace vv {
namespace {

struct RecordedEffects : ObjectEffects {
  void EmitBlast(const Vector3& centre, float strength, float radius, bool) override {
    blasts.push_back({centre, strength, radius});
  }
  void EmitObjectDebris(const Matrix4&, const Vector3&, const Vector3&, int block, const BoxShape&) override {
    ++debris[block];
  }
  void EmitSmokeTrail(const Vector3&, float, float) override { ++smoke; }
  struct Blast {
    Vector3 centre;
    float strength, radius;
  };
  std::vector<Blast> blasts;
  int debris[2] = {};
  int smoke = 0;
};

// The render tests' headless device, borrowed by a scene test for a
// screenshot.
struct HeadlessScreen : test::PerspectiveTest {
  HeadlessScreen() {
    SetUpTestSuite();
    SetUp();
  }
  ~HeadlessScreen() override {
    TearDown();
    TearDownTestSuite();
  }
  void TestBody() override {}
  using PerspectiveTest::camera;
  using PerspectiveTest::PixelOf;
  using PerspectiveTest::View;
  using RenderTest::Device;
  using RenderTest::Pixels;
};

class DemoObjectScene : public DemoTrackScene {
 protected:
  void SetUp() override {
    DemoTrackScene::SetUp();
    if (HasFatalFailure()) return;
    world.staticMesh = track->collisionMesh.get();
    world.surfaceTable = track->surfacePhysics;
    track->physicsWorld = &world;
    track->AddObjectsToWorld();
    track->ResetObjects();
    currentObjectEffects = &effects;
  }
  void TearDown() override {
    currentObjectEffects = nullptr;
    for (auto& box : boxes) world.RemoveBody(box->body);
    track->RemoveObjectsFromWorld();
    DemoTrackScene::TearDown();
  }

  // Sub-steps as the race runs them, and the frame's moved handlers.
  void Run(int steps) {
    for (int i = 0; i < steps; ++i) {
      world.Step(0.01f);
      track->UpdateObjects();
    }
    world.RunBodyCallbacks();
  }
  DynamicObject& Object(const std::string& name) {
    const TrackGeometry& g = *track->geometry;
    for (const auto& object : track->dynamicObjects->objects)
      for (size_t i = 0; i < g.instanceCount; ++i)
        if (object->item == &g.instances[i].item && g.instances[i].name == name) return *object;
    ADD_FAILURE() << "no object " << name;
    return *track->dynamicObjects->objects.front();
  }
  // A box that hits the props (category 8, as a car's parts), falling.
  RigidBody& Throw(const Vector3& half, float mass, const Vector3& from, const Vector3& velocity) {
    boxes.push_back(std::make_unique<test::BoxBody>(half, from, mass));
    RigidBody& body = boxes.back()->body;
    body.proxy.category = 8;
    body.proxy.collideMask = 28;
    test::Simulate(world, body);
    body.linearVelocity = velocity;
    return body;
  }
  static bool Moved(const DynamicObject& o, float by) { return (o.body.Position() - o.startPosition).Length() > by; }

  PhysicsWorld world;
  RecordedEffects effects;
  std::vector<std::unique_ptr<test::BoxBody>> boxes;
};

TEST_P(DemoObjectScene, EveryPropIsAnObjectWhereTheGeneratorPutIt) {
  const std::vector<DemoProp> props = DemoProps(demo);
  const DynamicObjectManager& objects = *track->dynamicObjects;
  ASSERT_EQ(objects.objects.size(), props.size());
  for (const DemoProp& prop : props) {
    const DynamicObject& o = Object(prop.name);
    EXPECT_NEAR((o.body.Position() - prop.placement.Translation()).Length(), 0.0f, 1e-5f) << prop.name;
    EXPECT_EQ(o.item->world.Translation(), prop.placement.Translation()) << prop.name;
    EXPECT_NE(o.item->gridEntry, nullptr) << prop.name;
    EXPECT_TRUE(o.body.flags & kBodyInWorld) << prop.name;
    EXPECT_FALSE(o.body.flags & kBodyEnabled) << prop.name;
    EXPECT_EQ(o.body.group != nullptr, prop.bodyGroup >= 0) << prop.name;
  }
  EXPECT_EQ(objects.wires.size(), IsLoop() ? 0u : 2u);
  // The smoke stack or the fountain.
  ASSERT_EQ(objects.ambientEmitters.size(), 1u);
  EXPECT_STREQ(objects.ambientEmitters[0]->type->Prefix, IsLoop() ? "smokestack" : "fountain");
  EXPECT_EQ(objects.spinList.size(), IsLoop() ? 0u : 1u);
  // Nothing moves on its own: after two seconds every prop is where it was.
  Run(200);
  for (const auto& o : objects.objects) EXPECT_FALSE(Moved(*o, 1e-3f)) << o->body.Position().x;
}

TEST_P(DemoObjectScene, AHeavyBoxIntoACrateStackWakesTheGroupAndMovesTheCrates) {
  const std::string prefix = IsLoop() ? "crate_loop" : "crate";
  DynamicObject* crates[3];
  for (int k = 0; k < 3; ++k) crates[k] = &Object(prefix + std::to_string(k + 1));
  // 1,000 kg at 10 m/s along the row of the bottom crates, 3 m short of
  // the first.
  const Vector3 along = (crates[1]->startPosition - crates[0]->startPosition).Normalized();
  Throw({0.8f, 0.5f, 0.8f}, 1000.0f, crates[0]->startPosition - along * 3.0f + Vector3{0, 0.05f, 0}, along * 10.0f);
  int woke = 0;
  for (int step = 0; step < 60 && woke == 0; ++step) {
    Run(1);
    for (DynamicObject* crate : crates) woke += (crate->body.flags & kBodyEnabled) || !(crate->body.flags & kBodyInWorld);
  }
  // The whole group wakes together.
  EXPECT_EQ(woke, 3);
  Run(100);
  int broken = 0;
  for (DynamicObject* crate : crates) {
    // A crate struck hard enough breaks and leaves the world; the others
    // are thrown or fall.
    if (!(crate->body.flags & kBodyInWorld)) {
      ++broken;
      EXPECT_EQ(crate->item->gridEntry, nullptr);
    } else {
      EXPECT_TRUE(Moved(*crate, 0.2f)) << crate->startPosition.x;
    }
  }
  EXPECT_GT(broken, 0);
  EXPECT_EQ(effects.debris[0], broken);
  EXPECT_EQ(effects.smoke, 2 * broken);
}

TEST_P(DemoObjectScene, AfterTwoSecondsTheEmitterDummyHasParticlesAboveIt) {
  ASSERT_EQ(track->dynamicObjects->ambientEmitters.size(), 1u);
  const Vector3 dummy = track->dynamicObjects->ambientEmitters[0]->placement.Translation();
  HeadlessScreen screen;
  Material material;
  Acquired<ParticleSystem> system;
  system->Init();
  PrepareParticleMaterial(material, screen.Device(), nullptr);
  system->SetMaterial(&material);
  // Looking at the dummy level from 5 m off, a metre above it.
  const Vector3 eye = dummy + Vector3{0, 1.0f, -5.0f};
  screen.camera.world = Matrix4::Identity();
  screen.camera.world.SetTranslation(eye);
  screen.camera.fov = 1.5707963f;
  screen.camera.nearZ = 1;
  screen.camera.farZ = 100;
  screen.View();
  ParticleView& view = system->MutableView(0);
  view.cameraPosition = eye;
  view.farSquared = 200 * 200;
  view.screenSizeFactor = 1000;
  PresentationRandom::Generator().Seed(1);

  // Lit pixels within 2 m either side of the dummy and higher than a metre
  // above it: the smoke rises, the fountain's jet climbs past that.
  const auto [dx, dy] = screen.PixelOf(dummy - eye);
  const int metre = screen.PixelOf(Vector3{1, 0, 5}).first - screen.PixelOf(Vector3{0, 0, 5}).first;
  ASSERT_GT(metre, 2);
  auto shoot = [&](int* above, int* lit) {
    screen.Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
    system->Render(0, screen.camera, 1);
    const std::vector<uint32_t> pixels = screen.Pixels();
    *above = *lit = 0;
    for (int y = 0; y < test::RenderTest::kHeight; ++y)
      for (int x = std::max(dx - 2 * metre, 0); x <= std::min(dx + 2 * metre, test::RenderTest::kWidth - 1); ++x)
        if (pixels[size_t(y) * test::RenderTest::kWidth + x] & 0xFFFFFF) {
          ++*lit;
          if (y < dy - metre) ++*above;
        }
  };
  int above = 0, lit = 0;
  shoot(&above, &lit);
  EXPECT_EQ(lit, 0);

  // Two seconds of sub-steps as the race runs them: the objects (and so
  // the emitters), then the particles.
  for (int step = 0; step < 200; ++step) {
    Run(1);
    system->Update(10);
  }
  shoot(&above, &lit);
  EXPECT_GE(above, 40) << lit;
}

TEST_P(DemoObjectScene, ThePlantsStandWhereTheGeneratorPutThemAndShowOnTheVerges) {
  const DemoPlants made = MakeDemoPlants(demo);
  Vegetation& plants = track->vegetation;
  ASSERT_EQ(plants.plants.size(), made.positions.size());
  EXPECT_EQ(track->scene.plantTree.LeafCount(), made.leaves.size());
  if (!IsLoop()) {
    EXPECT_TRUE(plants.plants.empty());
    return;
  }
  ASSERT_GT(plants.plants.size(), 1000u);
  float worst = 0;
  for (size_t i = 0; i < made.positions.size(); ++i)
    worst = std::max(worst, (plants.PlantPosition(plants.plants[i]) - made.positions[i]).Length());
  EXPECT_LT(worst, 0.1f);

  HeadlessScreen screen;
  DeviceTexture* atlas = screen.Device().LoadTexture(
      nullptr, (std::string(GetParam().stagePath) + "textures/plants.tga").c_str(), 0);
  ASSERT_NE(atlas, nullptr);
  plants.material.textures[0] = atlas;
  // On the road of the first straight, a metre up, looking along it: the
  // verges' plants line both sides of the picture below the horizon.
  const Vector3 eye = demo.centre[10] + Vector3{0, 1.0f, 0};
  screen.camera.world = Matrix4::Identity();
  screen.camera.world.SetRow(0, demo.right[10]);
  screen.camera.world.SetRow(2, (demo.centre[11] - demo.centre[10]).Normalized());
  screen.camera.world.SetTranslation(eye);
  screen.View();
  screen.Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
  EXPECT_GT(plants.Render(screen.Device(), screen.camera, track->scene, 1.0f, 1.0f), 100u);
  plants.material.textures[0] = nullptr;
  atlas->Release();
  const std::vector<uint32_t> pixels = screen.Pixels();
  int green[2] = {}, above = 0;
  const int horizon = test::RenderTest::kHeight / 2;
  for (int y = 0; y < test::RenderTest::kHeight; ++y)
    for (int x = 0; x < test::RenderTest::kWidth; ++x) {
      const uint32_t p = pixels[size_t(y) * test::RenderTest::kWidth + x];
      if (((p >> 8) & 255) <= ((p >> 16) & 255) + 20) continue;  // not green
      ++green[x < test::RenderTest::kWidth / 2 ? 0 : 1];
      // Plants are at most 1.2 m tall, seen from a metre up.
      if (y < horizon - 3) ++above;
    }
  EXPECT_GT(green[0], 20);
  EXPECT_GT(green[1], 20);
  EXPECT_EQ(above, 0);
}

TEST_P(DemoObjectScene, TheGantryLampsAndThePoleLightsGlowFromTheirDummies) {
  const auto& sprites = track->dynamicObjects->sprites;
  if (!IsLoop()) {
    // A white light on top of each pole, following it.
    ASSERT_EQ(sprites.size(), 3u);
    for (const auto& s : sprites) {
      EXPECT_EQ(s->type->prefix, "polelight_");
      EXPECT_FALSE(s->type->oriented);
      ASSERT_NE(s->object, nullptr);
      const Vector3 above = s->world.Translation() - s->object->body.transform.Translation();
      EXPECT_NEAR(above.y, 2.3f, 0.2f);
      EXPECT_NEAR(above.x * above.x + above.z * above.z, 0.0f, 1e-3f);
    }
    return;
  }
  // Four red lamps across the start line, standing still, one step apart.
  ASSERT_EQ(sprites.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(sprites[k]->type->prefix, "startlamp");
    EXPECT_TRUE(sprites[k]->type->oriented);
    EXPECT_EQ(sprites[k]->phase, k + 1);
    EXPECT_EQ(sprites[k]->object, nullptr);
  }

  // From the grid's first place, 2 m up, looking along the road: the lamps
  // in view glow in most frames as the light runs across them, each lamp
  // lit half the time.
  HeadlessScreen screen;
  const uint32_t white = 0xFFFFFFFFu;
  Image image;
  image.SetFromArgb(&white, 1, 1, 18);
  DeviceTexture* texture = screen.Device().CreateTextureFromImage(nullptr, image, 0);
  ASSERT_NE(texture, nullptr);
  Material& material = LightSprite::SpriteMaterial();
  material.textures[0] = texture;
  const StartPoint& start = demo.startPoints[0];
  screen.camera.world = start.orientation;
  screen.camera.world.SetTranslation(start.position + Vector3{0, 2.0f, 0});
  screen.camera.nearZ = 1;
  screen.camera.farZ = 100;
  screen.View();
  int litFrames = 0, lampsLit[4] = {};
  for (uint32_t t = 0; t < 2048; t += 128) {
    screen.Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
    LightSprite::RenderAll(sprites, screen.Device(), screen.camera, t);
    int lit = 0;
    for (uint32_t p : screen.Pixels())
      if (((p >> 16) & 255) > 40) ++lit;
    if (lit > 0) ++litFrames;
    LightSpriteVertex quad[4];
    for (size_t k = 0; k < 4; ++k) lampsLit[k] += sprites[k]->BuildQuad(screen.camera, t, k, quad) ? 1 : 0;
  }
  material.textures[0] = nullptr;
  texture->Release();
  EXPECT_GE(litFrames, 8);
  // Each lamp is lit for two of the four 512 ms steps of the cycle.
  for (int lit : lampsLit) EXPECT_EQ(lit, 8);
}

// The props only the arena has: the sign, the gates, the barrels, the
// poles and the glass.
class DemoArenaObjects : public DemoObjectScene {
 protected:
  // The game's effects on the program's particle system, with a view that
  // sees the arena.
  ParticleSystem& UseGameEffects() {
    particles = std::make_unique<Acquired<ParticleSystem>>();
    ParticleView& view = (*particles)->MutableView(0);
    view.cameraPosition = {0, 10, -60};
    view.farSquared = 500 * 500;
    view.screenSizeFactor = 1000;
    currentObjectEffects = &game;
    return **particles;
  }
  void TearDown() override {
    DemoObjectScene::TearDown();
    particles.reset();
  }

  WorldObjectEffects game;
  std::unique_ptr<Acquired<ParticleSystem>> particles;
};

TEST_P(DemoArenaObjects, TheSignTurnsAQuarterTurnASecondUntilHit) {
  DynamicObject& sign = Object("sign1");
  Run(100);
  const Matrix4& m = sign.body.transform;
  EXPECT_NEAR(std::fabs(m.Row(0).z), 1.0f, 2e-3f);
  EXPECT_NEAR(m.Row(1).y, 1.0f, 1e-5f);
  EXPECT_EQ(sign.body.Position(), sign.startPosition);
  // The drawn sign turned with it.
  EXPECT_EQ(sign.item->world.Row(0), m.Row(0));
  // Hit: it no longer spins of its own.
  Throw({0.5f, 0.5f, 0.5f}, 100.0f, sign.startPosition - Vector3{0, 0, 2.0f}, {0, 0, 6.0f});
  for (int step = 0; step < 60 && (sign.body.flags & kBodyReportWake); ++step) Run(1);
  ASSERT_FALSE(sign.body.flags & kBodyReportWake);
  const Matrix4 hit = sign.body.transform;
  sign.Spin(0.5f);
  EXPECT_EQ(std::memcmp(&hit, &sign.body.transform, sizeof hit), 0);
}

TEST_P(DemoArenaObjects, AGatePushedPastItsBreakForceBreaksAndTheResetJoinsItAgain) {
  auto& gate = static_cast<HingedObject&>(Object("gate1"));
  ASSERT_EQ(gate.kind, DynamicObject::kHinged);
  ASSERT_EQ(gate.hinge.breakLimits, &gate.breakLimits);
  // Into the free end, square to the gate.
  const Vector3 end = gate.startPosition + Vector3{1.0f, 0, 0};
  Throw({0.5f, 0.5f, 0.5f}, 1000.0f, end - Vector3{0, 0, 2.0f}, {0, 0, 10.0f});
  for (int step = 0; step < 100 && !gate.Broken(); ++step) Run(1);
  ASSERT_TRUE(gate.Broken());
  EXPECT_FALSE(gate.hinge.flags & Joint::kEnabled);
  EXPECT_EQ(gate.body.joints.Count(), 0u);
  EXPECT_TRUE(gate.body.flags & kBodyTestStatic);  // it lies on the ground now
  Run(100);
  EXPECT_TRUE(Moved(gate, 0.5f));

  track->ResetObjects();
  EXPECT_FALSE(gate.Broken());
  EXPECT_TRUE(gate.hinge.flags & Joint::kEnabled);
  EXPECT_EQ(gate.body.joints.Count(), 1u);
  EXPECT_FALSE(gate.body.flags & kBodyTestStatic);
  EXPECT_EQ(gate.body.Position(), gate.startPosition);
  // Joined in its start pose: a light push swings it about the hinge,
  // whose ends stay together.
  for (auto& box : boxes) world.RemoveBody(box->body);
  Throw({0.3f, 0.3f, 0.3f}, 40.0f, end - Vector3{0, 0, 1.0f}, {0, 0, 3.0f});
  Run(100);
  EXPECT_FALSE(gate.Broken());
  EXPECT_TRUE(Moved(gate, 0.05f));
  const Vector3 held = gate.body.transform.TransformPoint(gate.hinge.anchor1);
  EXPECT_LT((held - gate.hinge.anchor2).Length(), 0.05f);
}

TEST_P(DemoArenaObjects, AfterAResetEveryObjectIsBackInPlaceAtRestAndArmed) {
  DynamicObject& barrel = Object("barrel1");
  ASSERT_EQ(barrel.explosionForce, 4000);
  auto dropOnBarrel = [&] {
    Throw({0.5f, 0.5f, 0.5f}, 500.0f, barrel.startPosition + Vector3{0, 2.5f, 0}, {});
    Run(150);
  };
  dropOnBarrel();
  Throw({0.8f, 0.5f, 0.8f}, 1000.0f, Object("crate1").startPosition + Vector3{-4, 0, 0}, {10, 0, 0});
  Run(150);
  ASSERT_GE(effects.blasts.size(), 1u);
  EXPECT_LT((effects.blasts[0].centre - barrel.startPosition).Length(), 0.5f);
  EXPECT_EQ(effects.blasts[0].strength, 4000.0f);
  EXPECT_EQ(effects.blasts[0].radius, 40.0f);
  EXPECT_EQ(barrel.explosionForce, -4000);  // spent
  int moved = 0;
  for (const auto& o : track->dynamicObjects->objects) moved += Moved(*o, 0.05f) || !(o->body.flags & kBodyInWorld);
  EXPECT_GE(moved, 4);

  for (auto& box : boxes) world.RemoveBody(box->body);
  track->ResetObjects();
  for (const auto& o : track->dynamicObjects->objects) {
    EXPECT_EQ(o->body.Position(), o->startPosition);
    EXPECT_EQ(o->body.linearVelocity, Vector3{});
    EXPECT_EQ(o->body.angularVelocity, Vector3{});
    EXPECT_TRUE(o->body.flags & kBodyInWorld);
    EXPECT_FALSE(o->body.flags & kBodyEnabled);
    EXPECT_TRUE(o->body.flags & kBodyReportWake);
    EXPECT_FALSE(o->Damaged());
  }
  EXPECT_EQ(barrel.explosionForce, 4000);
  // Still at rest after a while, and the barrel goes off again.
  Run(100);
  for (const auto& o : track->dynamicObjects->objects) EXPECT_FALSE(Moved(*o, 1e-3f));
  const size_t blasts = effects.blasts.size();
  dropOnBarrel();
  ASSERT_GT(effects.blasts.size(), blasts);
  EXPECT_LT((effects.blasts[blasts].centre - barrel.startPosition).Length(), 0.5f);
  EXPECT_EQ(barrel.explosionForce, -4000);
}

TEST_P(DemoArenaObjects, APoleWokenShakesItsWiresUntilTheReset) {
  auto& pole = static_cast<JointedObject&>(Object("pole02"));
  ASSERT_NE(pole.wireA, nullptr);
  ASSERT_NE(pole.wireB, nullptr);
  EXPECT_FALSE(pole.wireA->active);
  Throw({0.5f, 0.5f, 0.5f}, 500.0f, pole.startPosition + Vector3{0, -1.4f, -2.0f}, {0, 0, 8.0f});
  for (int step = 0; step < 60 && !(pole.body.flags & kBodyEnabled); ++step) Run(1);
  ASSERT_TRUE(pole.body.flags & kBodyEnabled);
  EXPECT_TRUE(pole.wireA->active);
  EXPECT_TRUE(pole.wireB->active);
  for (auto& box : boxes) world.RemoveBody(box->body);
  track->ResetObjects();
  EXPECT_FALSE(pole.wireA->active);
  EXPECT_EQ(pole.body.Position(), pole.startPosition);
}

TEST_P(DemoArenaObjects, APoleWhoseJointBreaksDropsItsEndOfTheWireOntoTheGround) {
  auto& pole = static_cast<JointedObject&>(Object("pole02"));
  ASSERT_NE(pole.wireA, nullptr);
  Wire& wire = *pole.wireA;  // end A hangs from this pole
  pole.breakLimits.flags |= JointBreakLimits::kBroken;
  wire.Activate(4.0f);
  Run(300);
  EXPECT_EQ(wire.looseEnds, Wire::kLooseA);
  // The free end lies on the ground; the other still hangs from its pole.
  float depth = 0.0f;
  ASSERT_GE(GroundBelow(wire.current[0] + Vector3{0, 0.5f, 0}, &depth), 0);
  EXPECT_NEAR(depth, 0.5f, 0.05f);
  EXPECT_NEAR((wire.current[15] - wire.WorldAnchorB()).Length(), wire.segmentLength, 0.05f);
  // The other pole breaking later in the race keeps its end.
  auto& other = static_cast<JointedObject&>(*static_cast<DynamicObject*>(wire.bodyB->owner));
  other.breakLimits.flags |= JointBreakLimits::kBroken;
  wire.Activate(4.0f);
  Run(10);
  EXPECT_EQ(wire.looseEnds, Wire::kLooseA);
  for (const Vector3& p : wire.current) EXPECT_TRUE(std::isfinite(p.x + p.y + p.z));
  // The restart hangs it whole again.
  pole.breakLimits.flags &= ~JointBreakLimits::kBroken;
  other.breakLimits.flags &= ~JointBreakLimits::kBroken;
  track->ResetObjects();
  EXPECT_EQ(wire.looseEnds, 0u);
  EXPECT_EQ(wire.current[0], wire.rest[0]);
}

TEST_P(DemoArenaObjects, ABoxDroppedOnABarrelSetsItOffAndTheBlastThrowsTheCrates) {
  ParticleSystem& system = UseGameEffects();
  DynamicObject& barrel = Object("barrel1");
  Throw({0.5f, 0.5f, 0.5f}, 500.0f, barrel.startPosition + Vector3{0, 2.5f, 0}, {});
  for (int step = 0; step < 150 && barrel.explosionForce > 0; ++step) Run(1);
  ASSERT_EQ(barrel.explosionForce, -4000);
  // The ring, the fire and the smoke of one blast at least.
  const BlastSettings& k = EffectSettings::blast;
  EXPECT_GE(system.View(0).billboardCount, uint32_t(k.NumRingParticles + k.NumFirePerTick + k.SmokeCount));
  // The crate stack, 20 m off, flies.
  Run(20);
  for (int c = 1; c <= 3; ++c) EXPECT_TRUE(Moved(Object("crate" + std::to_string(c)), 1.0f)) << c;
}

TEST_P(DemoArenaObjects, ABoxDrivenIntoTheGlassPanelShattersItWithOneSound) {
  ParticleSystem& system = UseGameEffects();
  effectSounds = EffectSounds{};
  DynamicObject& glass = Object("glass1");
  const Vector3 normal = glass.body.transform.Row(2);
  Throw({0.5f, 0.5f, 0.5f}, 800.0f, glass.startPosition - normal * 2.0f, normal * 8.0f);
  for (int step = 0; step < 60 && (glass.body.flags & kBodyInWorld); ++step) Run(1);
  ASSERT_FALSE(glass.body.flags & kBodyInWorld) << "the pane broke";
  // Two passes of shards at the pane, one sound there.
  const GlassSettings* k = EffectSettings::glass;
  const uint32_t shards = system.View(0).billboardCount;
  EXPECT_GE(shards, uint32_t(k[0].Count + k[1].Count));
  EXPECT_EQ(effectSounds.glassBreak.pending, 1);
  EXPECT_LT((effectSounds.glassBreak.position - glass.startPosition).Length(), 0.5f);
  float startHeight = 0;
  for (uint32_t i = 0; i < shards; ++i) startHeight += system.View(0).front[i].position.y;
  // Thrown up at 4 m/s, within their shortest life (1 s) they have fallen
  // below where they started; within their longest they are gone.
  for (int ms = 0; ms < 960; ms += 10) system.Update(10);
  float height = 0;
  for (uint32_t i = 0; i < shards; ++i) height += system.View(0).front[i].position.y;
  EXPECT_LT(height / float(shards), startHeight / float(shards) - 0.2f);
  for (int ms = 960; ms < 2600; ms += 10) system.Update(10);
  system.CullAndSort(0);
  EXPECT_EQ(system.View(0).billboardCount, 0u);
  effectSounds = EffectSounds{};
}

// Every stunt kind's props are objects of the race where the generator put
// them: none left out (an object whose box does not hold its pivot is never
// placed, and was not drawn either), all at rest.
class DemoStuntObjects : public DemoObjectScene {};

TEST_P(DemoStuntObjects, EveryPropIsPlacedWhereTheGeneratorPutIt) {
  const std::vector<DemoProp> props = DemoProps(demo);
  ASSERT_FALSE(props.empty());
  ASSERT_EQ(track->dynamicObjects->objects.size(), props.size());
  for (const DemoProp& prop : props) {
    const DynamicObject& o = Object(prop.name);
    EXPECT_NEAR((o.body.Position() - prop.placement.Translation()).Length(), 0.0f, 1e-5f) << prop.name;
    EXPECT_NE(o.item->gridEntry, nullptr) << prop.name;
    EXPECT_TRUE(o.body.flags & kBodyInWorld) << prop.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    DemoStunt, DemoStuntObjects,
    ::testing::Values(Stage{"stunt_curling.lua", "data/tracks/stunt/curling/a/", true},
                      Stage{"stunt_darts.lua", "data/tracks/stunt/darts/a/", true},
                      Stage{"stunt_breakdown.lua", "data/tracks/stunt/breakdown/a/", true},
                      Stage{"stunt_royalflush.lua", "data/tracks/stunt/royalflush/a/", true},
                      Stage{"stunt_fieldgoal.lua", "data/tracks/stunt/fieldgoal/a/", true},
                      Stage{"stunt_basketball.lua", "data/tracks/stunt/basketball/a/", true},
                      Stage{"stunt_soccer.lua", "data/tracks/stunt/soccer/a/", true},
                      Stage{"stunt2.lua", "data/tracks/stunt/stunt2/a/", true}),
    [](const auto& info) {
      const std::string file = info.param.source;
      return file.substr(0, file.find('.'));
    });

INSTANTIATE_TEST_SUITE_P(DemoArena, DemoArenaObjects,
                         ::testing::Values(Stage{"arena1.lua", "data/tracks/arena/arena1/a/"}),
                         [](const auto& info) { return std::string(info.param.source).substr(0, 5); });

INSTANTIATE_TEST_SUITE_P(DemoTracks, DemoObjectScene,
                         ::testing::Values(Stage{"demo1.lua", "data/tracks/demo/demo1/a/"},
                                           Stage{"arena1.lua", "data/tracks/arena/arena1/a/"}),
                         [](const auto& info) { return std::string(info.param.source).substr(0, 5); });

}  // namespace
}  // namespace vv
