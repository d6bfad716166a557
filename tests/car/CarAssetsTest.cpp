// The demo car loaded from its files on the headless device: parts,
// windows, lights, boxes and materials, the loader's refusals, and the
// visual upkeep of a loaded car.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CarEffectsTestSupport.h"
#include "CarStepTestSupport.h"
#include "CarTestSupport.h"
#include "RunningGearTestSupport.h"
#include "DemoArchives.h"
#include "DemoCarSources.h"
#include "DemoDriver.h"
#include "FatalTrap.h"
#include "car/Car.h"
#include "car/CarPart.h"
#include "car/CarRaceStep.h"
#include "car/CarLightGlows.h"
#include "car/CrashMesh.h"
#include "car/ParticleEmitter.h"
#include "car/Participant.h"
#include "core/QfsManager.h"
#include "render/Material.h"
#include "render/RenderQueue.h"
#include "render/ModelData.h"
#include "render/SceneNode.h"
#include "render/TextureCache.h"
#include "../support/FakeArchives.h"
#include "TestPaths.h"

namespace vv {
namespace {

using demo::DemoArchives;
using MemoryArchives = DemoArchives;
// The archive's file map is keyed by this form of a path, so a test that erases, edits or replaces
// a mounted file passes the path through here first.
std::string Normal(const std::string& path) { return DemoArchives::Normal(path); }

// Ends in a slash because file names are appended to it directly.
constexpr const char* kCarFolder = "data/cars/car01/";

// Stands in for the particle system and keeps what each glass burst was given. The four vectors
// grow together, so index i in all of them belongs to the same call; blasts are ignored.
class RecordingEmitter : public ParticleEmitter {
 public:
  void EmitGlass(const Matrix4&, const Vector3& c, const Vector3& h, const Vector3& w, float spread,
                 const Vector3&) override {
    centres.push_back(c), halves.push_back(h), worlds.push_back(w), spreads.push_back(spread);
  }
  void EmitBlast(const RigidBody&, float, float, int) override {}
  std::vector<Vector3> centres, halves, worlds;
  std::vector<float> spreads;
};

// Holds what a car needs around it while it loads and drives: a flat track, a participant, a clock
// and the texture cache. A test calls Mount to supply the files and Load to build the car from
// them; calling them the other way round leaves the loader without files.
class CarAssets : public test::TopDownTest {
 protected:
  void SetUp() override {
    TopDownTest::SetUp();
    test::LoadDemoDatabase();
    // This global points into the fixture, so TearDown has to clear it before the fixture goes
    // away.
    currentTrackServices = &track;
  }
  void TearDown() override {
    // The car goes first, while the track, the textures and the file system it was loaded with are
    // still there.
    car.reset();
    currentTrackServices = nullptr;
    textures->ReleaseBucket(2);
    ShutdownFileSystem();
    FreePropertyDb();
    TopDownTest::TearDown();
  }

  // The demo files, with the car's sources changed by `edit` first.
  MemoryArchives& Mount(void (*edit)(demo::DemoCarSources&) = nullptr) {
    // The edit works on a local copy, so a changed model or script does not reach the next Mount.
    demo::DemoCarSources sources = test::DemoCarSources();
    if (edit) edit(sources);
    MemoryArchives& archives = *test::MountFakeArchives<MemoryArchives>();
    std::string error;
    EXPECT_TRUE(demo::BuildDemoCarFolders(VELVANE_DEMO_SOURCE_DIR, &sources, archives, error)) << error;
    return archives;
  }
  Car& Load(int flags = Car::kLocalHuman | Car::kLightsOn) {
    // The new car is built before the assignment destroys the old one, and its assets load after
    // that. A reference from an earlier Load is dangling once this line has run.
    car = std::make_unique<Car>(participant, CarServices{}, flags, nullptr);
    car->LoadAssets(&progress);
    return *car;
  }
  // Sub-steps of the race loop for this one car with fixed inputs.
  void Drive(int steps, const CarControls& inputs) {
    Car* cars[1] = {car.get()};
    for (int i = 0; i < steps; ++i) {
      // The clock moves first, so the start time of the sub-step handed to ApplyControls below is
      // the clock's time minus one step.
      clock.Advance(SubStepClock::kStepMs);
      // Written again for each sub-step, so a change that a step makes to the controls does not
      // last into the next.
      car->controls = inputs;
      Gearbox& gearbox = car->GetDrivetrain().gearbox;
      // The gear is chosen before the controls are applied, so the sub-step already runs in the
      // new gear.
      if (gearbox.automatic) gearbox.Shift(gearbox.ChooseGear());
      car->ApplyControls(SubStepClock::kStepMs, clock.SimulatedMs() - SubStepClock::kStepMs);
      StepCars(track.world, cars);
      // PostStep works on the result of StepCars, so it must stay behind it.
      car->PostStep();
    }
  }
  // Changes the first match and no other. A failed ASSERT leaves this function but not its caller,
  // so the test goes on with the text unchanged and the failure noted.
  static void Replace(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  static void DropLines(std::string& text, const std::vector<std::string>& starts) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(pos, end - pos);
      bool drop = false;
      for (const std::string& s : starts) drop = drop || line.rfind(s, 0) == 0;
      if (!drop) out += line + "\n";
      pos = end + 1;
    }
    text = out;
  }

  test::FlatTrackServices track;
  Participant participant;
  test::CountingProgress progress;
  SubStepClock clock;
  Acquired<TextureCache> textures;
  // Declared last, so it is destroyed before the participant and track it was built with.
  std::unique_ptr<Car> car;
};

// The names keep the order of Parts(), so a comparison with a list checks the order as well as the
// set.
std::vector<std::string> PartNames(const Car& car) {
  std::vector<std::string> names;
  for (const auto& part : car.Parts()) names.push_back(part->node->name);
  return names;
}

TEST_F(CarAssets, TheDemoCarLoadsWithItsPartsWindowsLightsAndBoxes) {
  Mount();
  Car& c = Load();
  // The order is that of the loader, not of the model file, and code that walks Parts() by index
  // sees it.
  EXPECT_EQ(PartNames(c), (std::vector<std::string>{"trunk", "door_l", "door_r", "bumper_f", "bumper_r", "mirror_l",
                                                    "exhaust_1", "hood"}));
  EXPECT_EQ(c.hood, c.FindPart("hood"));
  ASSERT_EQ(c.exhausts.size(), 1u);
  EXPECT_EQ(c.exhausts[0].part, c.FindPart("exhaust_1"));
  // The dummy sits 0.12 m behind the part, turned round.
  EXPECT_NEAR(c.exhausts[0].frame.Translation().z, -0.12f, 1e-4f);
  // Row 2 is the forward axis, so a z of -1 means that the exhaust points backwards.
  EXPECT_NEAR(c.exhausts[0].frame.Row(2).z, -1.0f, 1e-4f);

  // The index is the window's number everywhere else in the car: 0 front, 1 rear, 2 left, 3 right.
  const char* windowNames[4] = {"window_front", "window_rear", "window_left", "window_right"};
  for (int w = 0; w < 4; ++w) {
    ASSERT_NE(c.windows[w].material, nullptr) << w;
    EXPECT_EQ(c.windows[w].material->name, windowNames[w]);
    EXPECT_EQ(c.windows[w].material->blendMode, 9u);
    EXPECT_NE(c.windows[w].intactTexture, nullptr);
    ASSERT_NE(c.windows[w].crashSubMesh, nullptr) << w;
    // The drawn window and its piece of the crash mesh must share one material object, not two of
    // the same name.
    EXPECT_EQ(c.windows[w].crashSubMesh->surface->material, c.windows[w].material);
  }
  EXPECT_FALSE(c.windowSurfaces.empty());
  // All window surfaces point at the car's one parameter block, so a single change to it reaches
  // all of them.
  for (SurfaceRecord* s : c.windowSurfaces) EXPECT_EQ(s->objectData, c.windowShaderParams);

  ASSERT_EQ(c.lights.size(), 5u);
  for (const CarLight& light : c.lights) {
    EXPECT_EQ(light.flareCount, 1);
    EXPECT_NE(light.crashVertex, nullptr);
    EXPECT_EQ(light.material->kind, Car::kLightKind);
    EXPECT_EQ(light.material->blendMode, 7u);
  }
  // The lights are numbered 0 and 1 for the head lights, 2 and 3 for the brake lights and 4 for
  // the reverse light. The tests below rely on that order.
  EXPECT_EQ(c.lights[0].material->transparentPriority, 1);  // head lights have Priority
  EXPECT_EQ(c.lights[2].material->transparentPriority, 2);
  EXPECT_EQ(c.lights[2].toggles[0], kLightBraking);
  EXPECT_NEAR(c.lights[0].flares[0].corners[2].x, 0.3f, 1e-6f);

  // Boxes from body.ini, moved by the body origin.
  const Vector3 o = c.bodyOrigin;
  // Half sizes are the same before and after the move to the body origin; the centres checked next
  // have it subtracted.
  EXPECT_NEAR(c.collisionFull.halfExtents.x, 0.9f, 1e-5f);
  EXPECT_NEAR(c.collisionFull.halfExtents.z, 2.26f, 1e-5f);
  EXPECT_NEAR(c.collisionBottom.centre.y, 0.55f - o.y, 1e-5f);
  EXPECT_NEAR(c.collisionTop.centre.z, -0.25f - o.z, 1e-5f);
  EXPECT_NEAR(c.Body().shape->box.halfExtents.y, 0.49f, 1e-5f);
  ASSERT_NE(c.Body().shape->extraBoxes, nullptr);
  EXPECT_NEAR(c.Body().shape->extraBoxes[1].halfExtents.x, 0.78f, 1e-5f);
  EXPECT_GT(c.projectedAreas[0], 0.0f);
  // The full area seen from above, from half sizes: (2 * 2.26) * (2 * 0.9) = 8.136.
  EXPECT_NEAR(c.projectedAreas[1], 4 * 2.26f * 0.9f, 1e-4f);

  // Wheels from the placeholders; tires and the body hang on the car.
  EXPECT_NEAR(c.wheelRestPositions[0].x, -0.8f - o.x, 1e-5f);
  EXPECT_NEAR(c.wheelRestPositions[2].x, 0.8f - o.x, 1e-5f);
  EXPECT_GT(c.wheelRestPositions[0].z, c.wheelRestPositions[3].z);
  for (int w = 0; w < 4; ++w) {
    EXPECT_NE(c.variants[Car::kTireSet + w].Mesh(0), nullptr);
    // There is one tire set per wheel, and the wheel must move the very mesh that its set shows.
    EXPECT_EQ(c.Wheel(w).TireNode(), c.variants[Car::kTireSet + w].Mesh(0));
  }
  EXPECT_NE(c.bodyMesh, nullptr);
  EXPECT_NE(c.bodyShadowMesh, nullptr);
  EXPECT_NE(c.steeringWheelNode, nullptr);
  EXPECT_NE(c.carShadow, nullptr);
  EXPECT_NE(c.driverShadow, nullptr);
  EXPECT_NE(c.driver.Node(), nullptr);
  EXPECT_NE(c.wipers[0].node, nullptr);
  EXPECT_NEAR(c.skidMarks[0].width, 0.1f, 1e-6f);
  EXPECT_NEAR(c.skidMarks[3].width, 0.11f, 1e-6f);
  // After the body and crash file, after the lights, after the windows.
  EXPECT_NEAR(progress.total, 0.35f, 1e-6f);
  EXPECT_EQ(progress.calls, 3);
}

TEST_F(CarAssets, MaterialsAreSharedByNameInAnyCase) {
  Mount();
  Car& c = Load();
  Material& paint = c.FindMaterial("PAINT");
  EXPECT_EQ(paint.kind, Car::kPaintKind);
  EXPECT_EQ(paint.textures[1], c.damagedSkinTexture);
  const size_t count = c.materials.size();
  MaterialRecord record;
  record.name = "Paint";
  record.shader = 7;
  // The name "Paint" finds the existing "paint", so the record's own shader number is ignored and
  // no material is added.
  EXPECT_EQ(c.CreateMaterial(record), &paint);
  EXPECT_EQ(c.materials.size(), count);
  // Names make windows and lights whatever their shader says.
  record.name = "rear_window_2";
  EXPECT_EQ(c.CreateMaterial(record)->kind, Car::kWindowKind);
  record.name = "light_fog";
  EXPECT_EQ(c.CreateMaterial(record)->kind, Car::kLightKind);
  record.name = "odd";
  record.shader = 4;
  // The name holds neither word, so nothing overrides the shader here; the number 4 is still not
  // used as the kind directly but becomes 7.
  EXPECT_EQ(c.CreateMaterial(record)->kind, 7);
}

TEST_F(CarAssets, ReflectiveMaterialsCarryTheTracksEnvironmentTexturesAndOthersDoNot) {
  Mount();
  // Two textures of a first car stand in for the track's reflections.
  Car& first = Load();
  // The pointers are copied now because the second Load destroys the car that `first` refers to.
  DeviceTexture* const envA = first.glowTexture;
  DeviceTexture* const envB = first.shadowTexture;
  track.environment[0] = envA;
  track.environment[1] = envB;
  Car& c = Load();  // the track is current while it loads
  Material& paint = c.FindMaterial("paint");
  Material* window = c.windows[0].material;
  ASSERT_NE(window, nullptr);
  // The window has no damage texture in slot 1, so the reflection goes there; the paint, whose
  // slot 1 is taken, gets it in slot 2.
  ASSERT_EQ(window->textures[1], envB);
  int reflective = 0;
  for (const auto& owned : c.materials) {
    const Material& m = *owned;
    // Compares addresses, not names, since the list holds pointers to the materials that the car
    // owns.
    const bool reflects = std::find(c.reflectiveMaterials.begin(), c.reflectiveMaterials.end(), &m) !=
                          c.reflectiveMaterials.end();
    reflective += reflects;
    if (!reflects) {
      EXPECT_EQ(m.textures[Car::kEnvironmentSlot], nullptr) << m.name;
      EXPECT_NE(m.textures[1], envB) << m.name;
      EXPECT_NE(m.textures[2], envB) << m.name;
      EXPECT_EQ(m.flags & 0xf0000u, 0u) << m.name;
      continue;
    }
    EXPECT_EQ(m.textures[Car::kEnvironmentSlot], envA) << m.name;
    EXPECT_EQ(m.flags & 0x30u, 0x30u) << m.name;
  }
  // The paint and at least one window material. Without this count the loop would also pass if
  // nothing were reflective.
  EXPECT_GE(reflective, 2);
  // The paint keeps its damage in the second slot; the reflection goes third.
  EXPECT_EQ(paint.textures[1], c.damagedSkinTexture);
  EXPECT_EQ(paint.textures[2], envB);
  // The two flag bits go with the slot that holds the reflection: 0xc0000 for slot 2 here and
  // 0x30000 for slot 1 on the window, the same pair moved by two places.
  EXPECT_EQ(paint.flags & 0xf0000u, 0xc0000u);
  EXPECT_EQ(window->textures[2], nullptr);
  EXPECT_EQ(window->flags & 0xf0000u, 0x30000u);

  // Another track's reflections replace the first's in the same slots, and
  // the ghost look's round trip keeps them.
  track.environment[0] = c.glowLitTexture;
  track.environment[1] = c.damagedWindowsTexture;
  c.ApplyTrackLighting(track);
  // Turning the ghost on and off must bring back the textures set by ApplyTrackLighting just
  // before, not the ones from the load.
  participant.ghost = true;
  c.ApplyGhostLook();
  participant.ghost = false;
  c.ApplyGhostLook();
  EXPECT_EQ(window->textures[1], c.damagedWindowsTexture);
  EXPECT_EQ(window->textures[2], nullptr);
  EXPECT_EQ(window->flags & 0xf0030u, 0x30030u);
  EXPECT_EQ(paint.textures[1], c.damagedSkinTexture);
  EXPECT_EQ(paint.textures[2], c.damagedWindowsTexture);
  EXPECT_EQ(paint.textures[Car::kEnvironmentSlot], c.glowLitTexture);
  EXPECT_EQ(paint.flags & 0xf0030u, 0xc0030u);
}

TEST_F(CarAssets, AModelWithoutHoodTrunkOrDoorsLoadsWithoutThoseParts) {
  Mount([](demo::DemoCarSources& s) {
    // Their objects and boxes go; their dummies stay (nothing reads them).
    std::string out;
    // An object, empty or dummy line opens a block and decides its fate; the lines after it, such
    // as its boxes, follow that choice until the next opening line. A dummy sets this back to
    // false and so is kept.
    bool skipping = false;
    size_t pos = 0;
    while (pos < s.bodyModel.size()) {
      size_t end = s.bodyModel.find('\n', pos);
      // The last line may have no newline; the end of the text then closes it, and the loop stops
      // after it.
      if (end == std::string::npos) end = s.bodyModel.size();
      const std::string line = s.bodyModel.substr(pos, end - pos);
      if (line.rfind("object ", 0) == 0 || line.rfind("empty ", 0) == 0 || line.rfind("dummy ", 0) == 0)
        skipping = line.rfind("object hood", 0) == 0 || line.rfind("object trunk", 0) == 0 ||
                   line.rfind("object door_", 0) == 0;
      if (!skipping) out += line + "\n";
      pos = end + 1;
    }
    s.bodyModel = out;
    // The mirror hung on the left door.
    Replace(s.panelsIni, "Parent = \"door_l\",", "");
  });
  Car& c = Load();
  EXPECT_EQ(PartNames(c), (std::vector<std::string>{"bumper_f", "bumper_r", "mirror_l", "exhaust_1"}));
  // A missing part is a null pointer and not an error, so code that uses the hood, trunk or doors
  // has to allow for null.
  EXPECT_EQ(c.hood, nullptr);
  EXPECT_EQ(c.trunk, nullptr);
  EXPECT_EQ(c.leftDoor, nullptr);
  EXPECT_EQ(c.rightDoor, nullptr);
}

TEST_F(CarAssets, WindowFrontAfterWindowsBecomesWindowZero) {
  Mount([](demo::DemoCarSources& s) {
    // The extra material comes before window_front in the file, so taking the first window
    // material found for window 0 would pick the wrong one.
    Replace(s.bodyModel, "material window_front 6", "material windows 6 80A0C0E0 5 windows.tga\nmaterial window_front 6");
  });
  Car& c = Load();
  // Proves that the extra material was really created; otherwise the check below would pass
  // without testing anything.
  ASSERT_NE(c.FindMaterialOptional("windows"), nullptr);
  EXPECT_EQ(c.windows[0].material->name, "window_front");
}

TEST_F(CarAssets, AMissingBodyIniGivesTheBodysBoundsAndFiniteInertia) {
  MemoryArchives& archives = Mount();
  // Erased after the build, so the other files are the ordinary ones and this one alone is not
  // found.
  archives.files.erase(Normal(std::string(kCarFolder) + "body.ini"));
  Car& c = Load();
  // The lower limits tell real bounds from a box left at zero.
  for (const Car::CollisionBox* b : {&c.collisionFull, &c.collisionBottom, &c.collisionTop}) {
    EXPECT_GT(b->halfExtents.x, 0.1f);
    EXPECT_GT(b->halfExtents.y, 0.05f);
    EXPECT_GT(b->halfExtents.z, 0.5f);
  }
  const Vector3 inertia = c.Body().shape->unitInertia;
  // A box of no size would give an inertia of zero, and its inverse would be infinite.
  for (float v : {inertia.x, inertia.y, inertia.z}) EXPECT_TRUE(std::isfinite(v) && v > 0) << v;
  for (float a : c.projectedAreas) EXPECT_TRUE(std::isfinite(a) && a > 0) << a;

  // A failing script is treated the same.
  car.reset();
  // The text "x = =" is not a valid script, so the file is found but fails when it runs.
  archives.files[Normal(std::string(kCarFolder) + "body.ini")] = {'x', ' ', '=', ' ', '=', '\n'};
  Load();
  EXPECT_TRUE(std::isfinite(car->Body().shape->unitInertia.z));
  EXPECT_GT(car->collisionBottom.halfExtents.x, 0.1f);

  // So is a corner that is no number or lies far beyond any car, with a
  // message naming the key: either would give the body a box of no size or
  // of an infinite one.
  for (const char* corner : {"{0/0, 0, 0}", "{0, 1e30, 0}"}) {
    car.reset();
    // The first corner is sound, so the fault lies in CollisionFullMax alone. The quotient 0/0 is
    // not a number, and 1e30 is finite but far too large.
    const std::string text = "CollisionFullMin = {-1, 0, -2}\nCollisionFullMax = " + std::string(corner) + "\n";
    archives.files[Normal(std::string(kCarFolder) + "body.ini")] = std::vector<uint8_t>(text.begin(), text.end());
    // The capture begins just before the load, so the message must come from this load and not
    // from the one before.
    testing::internal::CaptureStderr();
    Load();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("body.ini: CollisionFullMax["), std::string::npos) << corner;
    // A y of 1e30 would pass the lower limit below; this upper limit shows that the value was
    // dropped.
    EXPECT_LT(car->collisionFull.halfExtents.y, 2.0f) << corner;
    EXPECT_GT(car->collisionFull.halfExtents.y, 0.05f) << corner;
  }
}

// Renames a node in the model's bytes (a zero-ended name of the same length).
void RenameNode(std::vector<uint8_t>& bytes, const std::string& from, const std::string& to) {
  // The closing zero is part of the search, so "body" does not match the start of a longer name.
  const std::string needle = from + std::string(1, '\0');
  for (size_t i = 1; i + needle.size() <= bytes.size(); ++i) {
    if (std::memcmp(&bytes[i], needle.data(), needle.size()) != 0) continue;
    // A letter, digit or underscore in front means that the match is the tail of a longer name.
    // Reading that byte is why the search starts at 1.
    if (std::isalnum(bytes[i - 1]) || bytes[i - 1] == '_') continue;
    // Copies the new name without its zero and relies on the old one, so both names must have the
    // same length; a longer one would overwrite the bytes behind it.
    std::memcpy(&bytes[i], to.data(), to.size());
    return;
  }
  ADD_FAILURE() << "no node " << from;
}

TEST_F(CarAssets, AModelWithoutItsBodyOrAWheelPlaceholderIsFatalNamingNodeAndFile) {
  for (const char* node : {"body", "placeholder_tire_fl", "placeholder_tire_rr"}) {
    MemoryArchives& archives = Mount();
    std::vector<uint8_t>& model = archives.files.at(Normal(std::string(kCarFolder) + "body.qgm"));
    std::string renamed = node;
    // Changing the last letter keeps the length that RenameNode needs: "body" becomes "bodx".
    renamed.back() = 'x';
    RenameNode(model, node, renamed);
    // Built by hand instead of through Load, so that LoadAssets runs inside EXPECT_FATAL.
    car = std::make_unique<Car>(participant, CarServices{}, Car::kLocalHuman, nullptr);
    EXPECT_FATAL(car->LoadAssets(nullptr),
                 ("Cannot find required node<" + std::string(node) + "> in file<data/cars/car01/body.qgm>").c_str());
    // Undoes the round in the order of TearDown, so the next Mount starts with no file system and
    // no textures of this car.
    car.reset();
    textures->ReleaseBucket(2);
    ShutdownFileSystem();
  }
}

TEST_F(CarAssets, FilesNamingWhatTheModelsLackAreFatal) {
  struct Case {
    const char* file;
    const char* from;  // a node name in a model, or text in lights.ini
    const char* to;
    const char* message;
  };
  const Case cases[] = {
      {"data/cars/car01/lights.ini", "Position = \"light_head_l\"", "Position = \"light_nowhere\"",
       "Cannot find required dummy object<light_nowhere>"},
      {"data/cars/car01/lights.ini", "Orientation = \"flare_reverse\"", "Orientation = \"flare_nowhere\"",
       "Cannot find required dummy object<flare_nowhere>"},
      {"data/cars/car01/lights.ini", "Material = \"light_brake_r\"", "Material = \"light_nothing\"",
       "Cannot find required material<light_nothing>"},
      {"data/cars/shared/tire_0.qgm", "tire_rr", "tire_rx", "Unknown mesh<tire_rx> at file<data/cars/shared/tire_0.qgm>"},
      {"data/cars/car01/wipers.qgm", "wiper_left", "wiper_lefx", "'wipers.qgm' found, but failed to load wipers."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    MemoryArchives& archives = Mount();
    std::vector<uint8_t>& bytes = archives.files.at(Normal(k.file));
    // A script can change its length, so it is edited as text and written back whole. A model is
    // patched in place, which is why its new names are as long as the old ones.
    if (std::string(k.file).ends_with(".ini")) {
      std::string text(bytes.begin(), bytes.end());
      Replace(text, k.from, k.to);
      bytes.assign(text.begin(), text.end());
    } else {
      RenameNode(bytes, k.from, k.to);
    }
    car = std::make_unique<Car>(participant, CarServices{}, Car::kLocalHuman, nullptr);
    EXPECT_FATAL(car->LoadAssets(nullptr), k.message);
    car.reset();
    textures->ReleaseBucket(2);
    ShutdownFileSystem();
  }
}

TEST_F(CarAssets, MoreThanFourFlaresKeepTheFirstFourAndNoFlaresUseTheUnlitGlow) {
  MemoryArchives& archives = Mount();
  std::string lights(archives.files.at(Normal(std::string(kCarFolder) + "lights.ini")).begin(),
                     archives.files.at(Normal(std::string(kCarFolder) + "lights.ini")).end());
  const std::string flare =
      "{ Orientation = \"flare_brake_l\", Size = { 0.4, 0.4 }, Toggle = 1 }";
  // Puts five flares in front of the existing one and opens that one again, so the rest of the
  // script still parses. Together they make the six that NumFlares announces.
  Replace(lights, "NumFlares = 1,\n    Flares = { { Orientation = \"flare_brake_l\"",
          "NumFlares = 6,\n    Flares = { " + flare + ", " + flare + ", " + flare + ", " + flare + ", " + flare +
              ", { Orientation = \"flare_brake_l\"");
  Replace(lights, "Material = \"light_reverse\", NumFlares = 1,", "Material = \"light_reverse\", NumFlares = 0,");
  archives.files[Normal(std::string(kCarFolder) + "lights.ini")] = std::vector<uint8_t>(lights.begin(), lights.end());
  Car& c = Load();
  EXPECT_EQ(c.lights[2].flareCount, 4);
  EXPECT_EQ(c.lights[4].flareCount, 0);

  c.controls.brake = 1.0f;
  c.UpdateLights();
  // The kept flares have the braking toggle, so a pressed brake brings all four to full strength.
  for (int f = 0; f < 4; ++f) EXPECT_EQ(c.lights[2].flares[f].alphaScale, 1.0f);
  EXPECT_EQ(c.lights[2].material->textures[1], c.glowLitTexture);
  // The brake is on and the reverse light is not, and with no flares this light has nothing to be
  // lit by.
  EXPECT_EQ(c.lights[4].material->textures[1], c.glowTexture);
  EXPECT_EQ(c.lights[0].flares[0].alphaScale, 1.0f);  // head lights always
}

TEST_F(CarAssets, WithTheLightsOffABrakeLightsNoFlare) {
  Mount();
  // The flags leave out kLightsOn, which Load would otherwise set.
  Car& c = Load(Car::kLocalHuman);
  c.controls.brake = 1.0f;
  c.UpdateLights();
  for (const CarLight& light : c.lights) {
    // The brake is fully pressed, so a flare at zero shows that the missing lights flag wins over
    // the toggle.
    for (int f = 0; f < light.flareCount; ++f) EXPECT_EQ(light.flares[f].alphaScale, 0.0f);
    EXPECT_EQ(light.material->textures[1], nullptr);
    EXPECT_EQ(light.material->textures[0], light.intactTexture);
  }
  // A broken light shows its damaged glass.
  c.lights[1].intact = false;
  c.UpdateLights();
  EXPECT_EQ(c.lights[1].material->textures[0], c.damagedLightsTexture);
}

TEST_F(CarAssets, VisibilityModesHideTheInteriorOrEverything) {
  Mount();
  Car& c = Load();
  c.SetInWorld(true);
  MeshNode* seated = c.driver.Node();
  ASSERT_NE(seated, nullptr);
  // Mode 0 hides the driver, the steering wheel and the windows but keeps the body; mode 1 shows
  // them all; mode 2 hides the body and tires as well.
  c.UpdateVisibility(0);
  EXPECT_TRUE(seated->flags & kNodeHidden);
  EXPECT_TRUE(c.steeringWheelNode->flags & kNodeHidden);
  for (SurfaceRecord* s : c.windowSurfaces) EXPECT_TRUE(s->flags & kSurfaceHidden);
  EXPECT_FALSE(c.bodyMesh->flags & kNodeHidden);
  c.UpdateVisibility(1);
  EXPECT_FALSE(seated->flags & kNodeHidden);
  EXPECT_FALSE(c.steeringWheelNode->flags & kNodeHidden);
  for (SurfaceRecord* s : c.windowSurfaces) EXPECT_FALSE(s->flags & kSurfaceHidden);
  c.UpdateVisibility(2);
  EXPECT_TRUE(seated->flags & kNodeHidden);
  EXPECT_TRUE(c.bodyMesh->flags & kNodeHidden);
  EXPECT_TRUE(c.Wheel(0).TireNode()->flags & kNodeHidden);
  c.SetInWorld(false);
}

// The body's crash shell is alpha-tested with a colour of no alpha: it can
// never show, so it is never drawn, in any visibility mode; every other
// surface of the body is.
TEST_F(CarAssets, OnlyASurfaceThatCanNeverPassItsAlphaTestIsNotDrawn) {
  Mount();
  Car& c = Load();
  c.SetInWorld(true);
  ASSERT_NE(c.bodyMesh, nullptr);
  const MeshLod* level = c.bodyMesh->lod.entries[0].level;
  ASSERT_NE(level, nullptr);
  // Mode 1 comes twice because going from 0 back to 1 uncovers the windows, and that must not
  // uncover the shell.
  for (int mode : {1, 0, 1}) {
    c.UpdateVisibility(mode);
    int hidden = 0;
    for (const SurfaceRecord* s : level->surfaces) {
      const bool shell = s->material && s->material->name == "cabin_shell";
      const bool window = s->material && s->material->kind == Car::kWindowKind;
      if (shell) ++hidden;
      if (shell || (window && mode == 0)) EXPECT_TRUE(s->flags & kSurfaceHidden) << s->material->name << " mode " << mode;
      else EXPECT_FALSE(s->flags & kSurfaceHidden) << (s->material ? s->material->name : "?") << " mode " << mode;
    }
    // Exactly one surface is the shell, so the loop has met it and not passed for want of one.
    EXPECT_EQ(hidden, 1);
  }
  c.SetInWorld(false);
}

TEST_F(CarAssets, SkidMarksFollowTheTrackTableAndIgnoreKindsBeyondIt) {
  Mount();
  Car& c = Load();
  // Front wheels count a fifth of their slip while the slip ratio is small.
  struct Case {
    int wheel;
    float slipSpeed, slipRatio, a;
  };
  // At a slip speed of 1, front wheel 0 counts 0.4 while its ratio is 0.5. Front wheel 1 at a
  // ratio of 0.9 and rear wheel 2 count in full, and the sign of the speed is dropped.
  for (const Case& k : {Case{0, 1.0f, 0.5f, 0.4f}, Case{1, -1.0f, 0.9f, 1.0f}, Case{2, 1.0f, 0.5f, 1.0f}}) {
    c.Wheel(k.wheel).tire.slipSpeed = k.slipSpeed;
    c.Wheel(k.wheel).tire.slipRatio = k.slipRatio;
    EXPECT_FLOAT_EQ(c.SkidSlip(k.wheel), k.a) << k.wheel;
  }

  track.kinds[0] = {1.0f, 0.5f, 1.0f, 1.0f, 1.0f};
  track.surfaces[3].skidMarks = 1;
  track.surfaces[4].skidMarks = 7;  // beyond the table
  for (int i = 0; i < 4; ++i) {
    c.Wheel(i).contact = 1;
    c.Wheel(i).tire.slipSpeed = 5.0f;
    c.Wheel(i).tire.slipRatio = 1.0f;
    // The front wheels stand on the surface with a valid kind and the rear wheels on the one
    // beyond the table. All four slip alike, so the kind alone makes the difference.
    c.wheelSurfaceIds[i] = i < 2 ? 3 : 4;
  }
  c.EmitTireEffects();
  EXPECT_TRUE(c.skidMarks[0].Active());
  EXPECT_TRUE(c.skidMarks[1].Active());
  EXPECT_FALSE(c.skidMarks[2].Active());
  EXPECT_FALSE(c.skidMarks[3].Active());
  // Below both thresholds the strip ends.
  c.Wheel(0).tire.slipSpeed = 0.1f;
  c.EmitTireEffects();
  EXPECT_FALSE(c.skidMarks[0].Active());
}

TEST_F(CarAssets, TheFanTurnsOnceEvery256Milliseconds) {
  EXPECT_EQ(Car::FanAngle(0), 0.0f);
  EXPECT_EQ(Car::FanAngle(256), 0.0f);
  // The time wraps at 256, and 300 - 256 = 44.
  EXPECT_EQ(Car::FanAngle(300), Car::FanAngle(44));
  // The last millisecond before the wrap is already a full turn, so the jump back to 0 at 256
  // cannot be seen.
  EXPECT_NEAR(Car::FanAngle(255), 2 * 3.14159265f, 1e-5f);
}

TEST_F(CarAssets, SelectingMinusOneKeepsTheShownMesh) {
  MeshNode a, b;
  VariantSet set;
  set.meshes[0] = &a;
  set.meshes[1] = &b;
  set.Select(0, &track);
  EXPECT_EQ(set.shown, 0);
  // A node has a grid entry while it is filed in the track's scene, so this shows whether the mesh
  // is really there and not just marked as shown.
  EXPECT_NE(a.gridEntry, nullptr);
  set.Select(-1, &track);
  EXPECT_EQ(set.shown, 0);
  EXPECT_NE(a.gridEntry, nullptr);
  set.Select(1, &track);
  EXPECT_EQ(set.shown, 1);
  EXPECT_EQ(a.gridEntry, nullptr);
  EXPECT_NE(b.gridEntry, nullptr);
  // This also takes `b` out of the grid, so neither local node is still filed when the test
  // returns.
  set.Select(5, &track);  // no mesh there: nothing shown
  EXPECT_EQ(set.shown, -1);
  EXPECT_EQ(b.gridEntry, nullptr);
}

TEST_F(CarAssets, EnteringTheWorldListsFlaresAndShadowsAndLeavingTakesThemOut) {
  Mount();
  Car& c = Load();
  // The lists are shared by all cars, so the test compares with the counts from before.
  const size_t flares = LightGlowList::Flares().Count();
  const size_t shadows = CarShadowList::Shadows().Count();
  c.SetInWorld(true);
  // One flare for each of the five lights, and below it one shadow each for the car and the
  // driver.
  EXPECT_EQ(LightGlowList::Flares().Count(), flares + 5);
  EXPECT_EQ(CarShadowList::Shadows().Count(), shadows + 2);
  EXPECT_EQ(c.variants[Car::kTireSet].shown, 0);
  c.SetInWorld(false);
  EXPECT_EQ(LightGlowList::Flares().Count(), flares);
  EXPECT_EQ(CarShadowList::Shadows().Count(), shadows);
  // Anything still filed here would leave the track with a pointer to a node that dies with the
  // car.
  EXPECT_EQ(track.filed, 0);
}

TEST_F(CarAssets, BrokenWindowsThrowGlassFromTheirSideOfTheBody) {
  Mount();
  Car& c = Load();
  RecordingEmitter emitter;
  currentParticleEmitter = &emitter;
  for (int w = 0; w < 4; ++w) c.EmitWindowGlass(w);
  // Cleared before the emitter leaves its scope, because the global would otherwise point at a
  // dead local.
  currentParticleEmitter = nullptr;
  ASSERT_EQ(emitter.centres.size(), 4u);
  // The centres are compared with the middle of the body's box, so the test holds wherever the
  // body origin lies.
  const Vector3 box = c.Body().shape->box.centre;
  EXPECT_GT(emitter.centres[0].z, box.z);
  EXPECT_LT(emitter.centres[1].z, box.z);
  EXPECT_LT(emitter.centres[2].x, box.x);
  EXPECT_GT(emitter.centres[3].x, box.x);
  EXPECT_EQ(emitter.spreads[0], 0.6f);
  // The glass of a side window starts in a thin slab, a twentieth of the box's half width.
  EXPECT_NEAR(emitter.halves[2].x, 0.05f * c.Body().shape->box.halfExtents.x, 1e-5f);
}

TEST_F(CarAssets, ResetPhysicsLeavesALoadedCarAsAFreshLoad) {
  Mount();
  Car& c = Load();
  // Positions are copied by value before the reset, since the nodes themselves are about to
  // change.
  std::vector<Vector3> before;
  for (const auto& part : c.Parts()) before.push_back(part->node->local.Translation());
  const Vector3 body = c.bodyMesh->local.Translation();
  const Vector3 hub = c.Wheel(1).hub;
  const Vector3 inertia = c.Body().shape->unitInertia;
  c.ResetPhysics();
  for (size_t i = 0; i < before.size(); ++i) {
    const Vector3 now = c.Parts()[i]->node->local.Translation();
    EXPECT_NEAR((now - before[i]).Length(), 0.0f, 1e-5f) << c.Parts()[i]->node->name;
  }
  EXPECT_NEAR((c.bodyMesh->local.Translation() - body).Length(), 0.0f, 1e-5f);
  EXPECT_NEAR((c.Wheel(1).hub - hub).Length(), 0.0f, 1e-5f);
  // Compared exactly: the same box and mass data must give the same inertia to the last bit.
  EXPECT_EQ(c.Body().shape->unitInertia.x, inertia.x);
  EXPECT_EQ(c.Body().mass, c.Physics().totalMass);
}

TEST_F(CarAssets, TheLoadedCarDrivesOnTheFlatTrackAndMarksItInAHandbrakeTurn) {
  Mount();
  Car& c = Load();
  track.surfaces[0].skidMarks = 1;
  track.kinds[0] = {1.0f, 1.0f, 0.5f, 1.0f, 0.5f};
  c.SetInWorld(true);
  c.Teleport({0, 0, 0}, test::Heading(0), 0);
  c.GetDrivetrain().gearbox.automatic = true;
  // The car starts at rest heading along +z, so a straight run shows as a growing z and an x close
  // to zero.
  Drive(300, {.throttle = 1.0f});
  const Vector3 after = c.Body().Position();
  EXPECT_GT(after.z, 5.0f);
  EXPECT_NEAR(after.x, 0.0f, 1.0f);
  // Row 1 is the body's up axis; a y close to 1 means that the car has not rolled over.
  EXPECT_GT(c.Body().transform.Row(1).y, 0.95f);
  for (int w = 0; w < 4; ++w) EXPECT_TRUE(c.Wheel(w).contact) << w;
  // A drawn frame's meshes follow the body: the body mesh's world place is
  // the body's.
  c.UpdateDrawnState();
  EXPECT_NEAR((c.bodyMesh->world.Translation() - c.Body().transform.TransformPoint(c.bodyMesh->local.Translation()))
                  .Length(), 0.0f, 1e-3f);

  Drive(150, {.handbrake = 1.0f, .steering = 1.0f});
  const Vector3 forward = c.Body().transform.Row(2);
  // The car started with a forward z of 1, so a value below 0.9 means that it has turned by more
  // than about 25 degrees.
  EXPECT_LT(forward.z, 0.9f) << "the car turned";
  EXPECT_GT(c.Body().transform.Row(1).y, 0.8f);
  bool marked = false;
  // A strip counts if its ring holds something between tail and head, or if one is still being
  // laid.
  for (const SkidMarks& m : c.skidMarks) marked = marked || m.Head() != m.Tail() || m.Active();
  EXPECT_TRUE(marked);
  c.SetInWorld(false);
}

// A wheel that comes off leaves from where the scene puts its tire at the
// end of the frame, bit for bit, whether or not a drawn frame placed the
// tire since: a race runs the same drawn or not.
TEST_F(CarAssets, AWheelThatComesOffLeavesFromWhereItsTireWasDrawnOrNot) {
  Mount();
  Car& c = Load();
  c.SetInWorld(true);
  c.Teleport({0, 0, 0}, test::Heading(0), 0);
  c.GetDrivetrain().gearbox.automatic = true;
  // Wheel 1 is a front wheel, so the steering gives its tire a turn on top of the spin, and both
  // must be reproduced.
  Drive(120, {.throttle = 1.0f, .steering = 0.4f});
  WheelObject& wheel = c.Wheel(1);
  ASSERT_GT(std::fabs(wheel.spinAngle), 0.0f);
  // The drawn frame's tire, then the same frame headless: the drawn state
  // is put back to what an earlier frame left.
  c.UpdateDrawnState();
  // Copied before the node is wiped in the next two lines; Detach then has no drawn matrix to fall
  // back on.
  const Matrix4 drawn = wheel.TireNode()->world;
  wheel.TireNode()->world = Matrix4::Identity();
  wheel.TireNode()->local = Matrix4::Identity();
  wheel.Detach();
  // Compares bytes, because == would let 0 and -0 pass as the same value.
  EXPECT_EQ(std::memcmp(&wheel.LooseBody().transform, &drawn, sizeof drawn), 0);
  c.SetInWorld(false);
}

// The race view's frame of the loaded car: the shadow pass, the queue in
// the race view's bucket order, the skid marks and the light glows.
class CarFrame : public CarAssets {
 protected:
  void TearDown() override {
    CarLightGlows::GlowMaterial().textures[0] = nullptr;  // the car's texture goes with the car
    CarAssets::TearDown();
  }
  void Frame(Car& c, bool shadow = true) {
    // The race view brings the drawn state up to date first.
    c.UpdateDrawnState();
    Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
    DrawGround(0xFF808080u);
    if (shadow) CarShadowList::RenderShadowPass(Device());
    // Set again after the shadow pass, so the main view is drawn at full size whatever viewport
    // the pass has left.
    Device().SetViewport(0, 0, kWidth, kHeight, 0);
    View();
    Device().SetProjection(camera.bounds);
    Device().SetRenderOption(kOptionCull, kCullNone);
    RenderQueue queue(Device());
    SceneNode& root = c.RootNode();
    // Walks the car's whole node tree, and each node decides for itself what it puts in the queue.
    for (SceneNode* n = &root; n; n = SceneNode::NextInSubtree(root, n)) n->Submit(camera, 0, queue);
    // Submitted by hand under the same switch as the pass, so two frames can differ in the shadow
    // alone.
    if (shadow) c.carShadow->Submit(camera, 0, queue);
    queue.DrawRaceView(ViewMaterials{});
    Material skid;
    // Marks and glows are drawn directly and not through the queue, so they must come after it to
    // lie over the ground and the car.
    skid.blendMode = 1;
    SetMaterialShader(skid, Device(), 0);
    SkidMarks::Render(&skid, camera);
    CarLightGlows::Render(camera);
  }
  // The camera at `eye` looking at `target`.
  void LookAt(const Vector3& eye, const Vector3& target) {
    const Vector3 dir = (target - eye).Normalized();
    // World up cross the view direction gives the right axis: for a view along +z it is +x. A view
    // straight up or down makes this product zero, so the view from above uses LookDown instead.
    const Vector3 right = Vector3{0, 1, 0}.Cross(dir).Normalized();
    camera.world = Matrix4::Identity();
    camera.world.SetRow(0, right);
    camera.world.SetRow(1, dir.Cross(right));
    camera.world.SetRow(2, dir);
    camera.world.SetTranslation(eye);
    camera.local = camera.world;
    View();
    Device().SetProjection(camera.bounds);
  }
  // The mean of the three channels, from 0 to 255, with the alpha ignored; the ground's 0x808080
  // gives 128.
  static int Grey(uint32_t rgb) { return int((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF)) / 3; }
};

TEST_F(CarFrame, AFrameAfterAHandbrakeTurnShowsTheCarItsShadowItsMarksAndItsBrakeGlows) {
  Mount();
  track.shadow = test::LightFromAbove();
  track.surfaces[0].skidMarks = 1;
  track.kinds[0] = {4.0f, 1.0f, 0.5f, 1.0f, 0.5f};
  Car& c = Load();
  c.ApplyTrackLighting(track);
  c.SetInWorld(true);
  c.Teleport({0, 0, 0}, test::Heading(0), 0);
  c.GetDrivetrain().gearbox.automatic = true;
  Drive(300, {.throttle = 1.0f});
  // Three phases, each needed later: the run gives speed, the turn leaves marks, and the braking
  // leaves the brake on for the glow.
  Drive(150, {.handbrake = 1.0f, .steering = 1.0f});
  Drive(60, {.brake = 1.0f});
  // The count is read once before the loop, so it stays fixed while the textures load.
  for (size_t i = 0, n = textures->Count(2); i < n; ++i) textures->LoadNext(2);
  CarLightGlows::Init();
  // The glow material is shared by all cars, so the fixture's TearDown takes this car's texture
  // out again.
  CarLightGlows::GlowMaterial().textures[0] = c.glowTexture;
  const Vector3 at = c.Body().Position();
  const Vector3 ground{at.x, 0, at.z};

  // From above: the car where it is projected, the ground darkened round
  // it, and the marks it left.
  LookDown(10.0f);
  // LookDown aims at the origin, but the car has driven off, so the camera is moved above it.
  camera.world.SetTranslation({at.x, 10.0f, at.z});
  camera.local = camera.world;
  View();
  Device().SetProjection(camera.bounds);
  Frame(c);
  EXPECT_NE(RgbAt({at.x, 1.0f, at.z}), 0x808080u) << "the car";
  // The shadow darkens ground round the car that is lit without it.
  const std::vector<uint32_t> shadowed = Pixels();
  // The same frame without the shadow, so any pixel that differs is due to the shadow and not to
  // the car or the marks.
  Frame(c, false);
  const std::vector<uint32_t> unshadowed = Pixels();
  int darker = 0;
  for (size_t i = 0; i < shadowed.size(); ++i) {
    const int x = int(i) % kWidth, y = int(i) / kWidth;
    const auto [cx, cy] = PixelOfWorld(ground);
    // Beyond 12 pixels from the car the two frames must match exactly, and inside that square a
    // pixel counts as darker from a drop of more than 16 levels.
    if (std::abs(x - cx) > 12 || std::abs(y - cy) > 12) {
      EXPECT_EQ(shadowed[i], unshadowed[i]) << x << "," << y;  // nothing far from the car
      continue;
    }
    darker += Grey(shadowed[i] & 0xFFFFFF) + 16 < Grey(unshadowed[i] & 0xFFFFFF);
  }
  EXPECT_GT(darker, 4) << "the shadow";
  // Drawn again because the pixels still hold the frame without the shadow.
  Frame(c);
  int marked = 0, looked = 0;
  for (const SkidMarks& m : c.skidMarks) {
    for (int v = 0; v < SkidMarks::kCapacity; ++v) {
      const EffectVertex& p = m.Vertices()[v];
      const Vector3 q{p.x, p.y, p.z};
      const float away = (Vector3{q.x, 0, q.z} - ground).Length();
      // Skips faint vertices, those closer than 4 m, where the car or its shadow may cover the
      // mark, and those more than 7 m away.
      if (p.color >> 24 < 64 || away < 4.0f || away > 7.0f) continue;
      ++looked;
      // The bare ground is 0x80, so a value below 0x70 is at least 17 levels darker.
      marked += Grey(RgbAt(q)) < 0x70;
    }
  }
  EXPECT_GT(looked, 0);
  // More than half is enough, since a vertex lies on the edge of its strip and its pixel may show
  // the ground beside it.
  EXPECT_GT(marked, looked / 2) << "marks behind the car";

  // From behind, braking with the lights on: the brake lights glow; with
  // the brake let go they do not.
  const Vector3 forward = Vector3{c.Body().transform.Row(2).x, 0, c.Body().transform.Row(2).z}.Normalized();
  LookAt(at - forward * 6.0f + Vector3{0, 1.2f, 0}, at + Vector3{0, 0.4f, 0});
  const CarLight& brake = c.lights[2];
  // The flare's place is relative to the car, so it goes through the root node into the world and
  // then through the inverse of the camera to a pixel.
  const Vector3 flare = c.RootNode().world.TransformPoint(brake.flares[0].local.Translation());
  Matrix4 view;
  Matrix4::GetInverseAffine(camera.world, view);
  const auto [fx, fy] = PixelOf(view.TransformPoint(flare));
  ASSERT_EQ(brake.flares[0].alphaScale, 1.0f);
  Frame(c);
  // Read before the brake is let go, because the next Frame overwrites the pixels.
  const int glowing = Grey(Rgb(fx, fy));
  c.controls.brake = 0.0f;
  // The flare strength is worked out here, so without this call the second frame would glow like
  // the first.
  c.UpdateLights();
  Frame(c);
  EXPECT_GT(glowing, Grey(Rgb(fx, fy)) + 20) << "the brake-light glow";
  c.SetInWorld(false);
}

TEST_F(CarAssets, TheThirdEngineSwitchesTheHoodToItsSecondMeshAndBack) {
  Mount([](demo::DemoCarSources& s) {
    // Adds three engines and a second hood in front of the ordinary hood, which stays as it was.
    Replace(s.bodyModel, "object hood 0 0.84 1.45\n",
            "object engine_1 0 0.6 1.5\nbox interior 0 0 0 0.3 0.2 0.3\n"
            "object engine_2 0 0.6 1.5\nbox interior 0 0 0 0.3 0.25 0.3\n"
            "object engine_3 0 0.6 1.5\nbox interior 0 0 0 0.3 0.3 0.3\n"
            "object hood_2 0 0.86 1.45\nbox paint 0 0 0 0.8 0.04 0.6\n"
            "object hood 0 0.84 1.45\n");
  });
  Car& c = Load();
  ASSERT_NE(c.hood, nullptr);
  SceneNode* first = c.hood->node;
  SceneNode* second = c.hood->secondNode;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->name, "hood_2");
  EXPECT_EQ(c.variants[Car::kEngineSet].count, 3);
  c.SetInWorld(true);
  EXPECT_EQ(c.variants[Car::kEngineSet].shown, 0);
  // Goes to the third engine from the first and from the second, and leaves it for both, so a swap
  // done twice or not undone would show.
  for (int engine : {2, 1, 2, 0}) {
    c.SetEngineVariant(engine);
    EXPECT_EQ(c.variants[Car::kEngineSet].shown, engine);
    // The two pointers trade places: `node` is the hood on show and `secondNode` the spare.
    EXPECT_EQ(c.hood->node, engine == 2 ? second : first) << engine;
    EXPECT_EQ(c.hood->secondNode, engine == 2 ? first : second) << engine;
    EXPECT_NE(c.hood->node->gridEntry, nullptr) << "the shown hood is in the scene";
    EXPECT_EQ(c.hood->secondNode->gridEntry, nullptr) << "the other is not";
    EXPECT_EQ(c.variants[Car::kEngineSet].Mesh(engine)->parent, &c.RootNode());
  }
  c.SetInWorld(false);
  // Out of the world only the request changes.
  c.SetEngineVariant(1);
  EXPECT_EQ(c.variants[Car::kEngineSet].requested, 1);
  EXPECT_EQ(c.variants[Car::kEngineSet].shown, -1);
}

TEST_F(CarAssets, TheSuspensionRigFollowsTheWheelsAndTheFanTurns) {
  Mount([](demo::DemoCarSources& s) {
    std::string rig;
    for (const char* w : {"fl", "fr", "rl", "rr"}) {
      // The second letter gives the side and the first gives front or rear, so "rl" lands at x
      // -0.8 and z -1.3.
      const char* x = w[1] == 'l' ? "-0.8" : "0.8";
      const char* z = w[0] == 'f' ? "1.3" : "-1.3";
      const char* arm = w[1] == 'l' ? "-0.5" : "0.5";
      rig += std::string("object wheelhub_") + w + " " + x + " 0.31 " + z + "\nbox chrome 0 0 0 0.05 0.1 0.1\n";
      rig += std::string("object shock_") + w + " " + x + " 0.61 " + z + "\nbox chrome 0 -0.15 0 0.03 0.15 0.03\n";
      rig += std::string("object susp_") + w + " " + arm + " 0.31 " + z + "\nbox chrome -0.15 0 0 0.15 0.02 0.02\n";
    }
    rig += "object susp_front 0 0.31 1.3\nbox chrome 0 0 0 0.8 0.03 0.03\n";
    rig += "object coolingfan_1 0 0.6 1.9\nbox chrome 0 0 0 0.2 0.2 0.02\n";
    Replace(s.bodyModel, "object hood 0 0.84 1.45\n", rig + "object hood 0 0.84 1.45\n");
  });
  Car& c = Load();
  for (int w = 0; w < 4; ++w) {
    ASSERT_NE(c.rig[w].hub, nullptr) << w;
    ASSERT_NE(c.rig[w].shock, nullptr) << w;
    ASSERT_NE(c.rig[w].arm, nullptr) << w;
    // The shock's box is centred at -0.15 with a half height of 0.15, so it reaches from -0.3 to 0
    // and is 0.3 long.
    EXPECT_NEAR(c.rig[w].shockLength, 0.3f, 1e-5f);
  }
  ASSERT_NE(c.axleBeams[0], nullptr);
  // Wheel 0 (front left) up 0.1 m.
  Vector3 p0 = c.Wheel(0).local.Translation();
  p0.y += 0.1f;
  c.Wheel(0).local.SetTranslation(p0);
  c.UpdateSuspensionRig(64);
  EXPECT_EQ(c.rig[0].hub->local.Translation().y, p0.y);
  EXPECT_NEAR(c.rig[0].stretch, -0.1f / 0.3f, 1e-5f);  // the shock is pushed in
  EXPECT_NEAR(c.rig[1].stretch, 0.0f, 1e-5f);  // at rest
  // The arm swings by the hub's rise over its length (bounds minimum x).
  EXPECT_NEAR(c.rig[0].swing[0] - c.rig[3].swing[0], 0.1f / -0.3f, 1e-5f);
  // The beam leans from the raised left wheel down to the right one.
  const Vector3 row0 = c.axleBeams[0]->local.Row(0);
  const Vector3 p1 = c.Wheel(1).local.Translation();
  // The wheels are 1.6 m apart; if both rest at the same height, the slope is -0.1 / 1.6 =
  // -0.0625.
  EXPECT_NEAR(row0.y / row0.x, (p1.y - p0.y) / (p1.x - p0.x), 1e-5f);
  EXPECT_NEAR(c.axleBeams[0]->local.Translation().y, 0.5f * (p0.y + p1.y), 1e-6f);
  // The fan's angle at 64 ms.
  const Vector3 fanRow = c.variants[Car::kFanSet].Mesh(0)->local.Row(0);
  // The fan turns about z, so its first row gives the angle back. At 64 ms that is about a quarter
  // turn, well inside atan2's range of -pi to pi.
  EXPECT_NEAR(std::atan2(fanRow.y, fanRow.x), Car::FanAngle(64), 1e-5f);
}

TEST_F(CarAssets, TheGhostLookAndBrokenWindowsChangeTheMaterialsAndComeBack) {
  Mount();
  Car& c = Load();
  Material& paint = c.FindMaterial("paint");
  Material& interior = c.FindMaterial("interior");
  Material& headLight = c.FindMaterial("light_head_l");
  const uint32_t interiorBlend = interior.blendMode, interiorFlags = interior.flags;
  Shader* const interiorShader = interior.shader;
  // The seated driver's own material, faded with the car and given back.
  Material& driver = *c.driver.Node()->lod.entries[0].level->surfaces[0]->material;
  const float driverRed = driver.color1[0], driverAlpha = driver.color1[3];
  // With no red to begin with, the check for less than half of it could not tell a faded driver
  // from an untouched one.
  ASSERT_GT(driverRed, 0.0f);
  participant.ghost = true;
  // Two frames, because the second must not store the ghost's values as the originals to go back
  // to.
  for (int frame = 0; frame < 2; ++frame) c.ApplyGhostLook();
  EXPECT_EQ(paint.shader, Device().GetShader(Car::kGhostPaintShader));
  EXPECT_EQ(headLight.shader, Device().GetShader(Car::kGhostShader));
  // Added over the scene with its own shader, a plain material would glow
  // at full strength: it takes the ghost's faint one.
  EXPECT_EQ(interior.shader, Device().GetShader(Car::kGhostShader));
  EXPECT_EQ(interior.blendMode, 2u);
  EXPECT_TRUE(interior.flags & kMaterialNoDepthWrite);
  EXPECT_EQ(driver.blendMode, 2u);
  EXPECT_LT(driver.color1[0], 0.5f * driverRed);
  participant.ghost = false;
  // Restoring twice must also be harmless: the second frame finds the original materials already
  // in place.
  for (int frame = 0; frame < 2; ++frame) c.ApplyGhostLook();
  EXPECT_EQ(paint.shader, Device().GetShader(Car::kPaintKind));
  EXPECT_EQ(interior.shader, interiorShader);
  EXPECT_EQ(interior.blendMode, interiorBlend);
  EXPECT_EQ(interior.flags, interiorFlags);
  EXPECT_EQ(driver.blendMode, 0u);
  EXPECT_EQ(driver.color1[0], driverRed);
  EXPECT_EQ(driver.color1[3], driverAlpha);
  c.windows[1].broken = true;
  c.ApplyGhostLook();
  EXPECT_EQ(c.windows[1].material->shader, Device().GetShader(Car::kBrokenWindowShader));
  EXPECT_EQ(c.windows[1].material->blendMode, 1u);
  // The front window is whole, so it keeps the normal shader and shows that the change is made per
  // window.
  EXPECT_EQ(c.windows[0].material->shader, Device().GetShader(Car::kWindowKind));
}

// Each participant's car carries the shared number plate of its player
// number; a number beyond the shared plates keeps the car's own plate.
TEST_F(CarAssets, EachParticipantCarriesThePlateOfItsPlayerNumber) {
  Mount();
  // The numbers 1 and 8 are the ends of the shared range, and 9 is the first one beyond it.
  const std::pair<int, const char*> cases[] = {{1, "shared/plate_1.tga"}, {8, "shared/plate_8.tga"}, {9, "/plate.tga"}};
  for (const auto& [number, plate] : cases) {
    participant.playerNumber = number;
    // Copied into a string because the next Load destroys the car that owns this material.
    const std::string name = Load().FindMaterial("plate").textures[0]->name.c_str();
    EXPECT_TRUE(name.ends_with(plate)) << number << ": " << name;
    // The ending "/plate.tga" alone would also fit a file in the shared folder, so the folder is
    // checked separately.
    EXPECT_EQ(name.find("shared/") != std::string::npos, number <= 8) << name;
  }
}

TEST_F(CarAssets, TheGermanVersionSeatsTheCrashTestDummy) {
  Mount();
  Car::productVersion = 2;
  car = std::make_unique<Car>(participant, CarServices{}, Car::kLocalHuman, nullptr);
  // The demo game has no dummy's files: the loader asks for them.
  EXPECT_FATAL(car->LoadAssets(nullptr), "File 'data/drivers/ragdoll/ctd_male.qgm' not found from the file system!");
  // The version is a static of Car, so leaving it at 2 would change the driver in the tests that
  // follow.
  Car::productVersion = 0;
}

// The game mounts the built demo archive; the car loads from it as it is.
TEST_F(CarAssets, TheDemoCarLoadsFromTheDemoArchive) {
  MountArchive(VELVANE_DEMO_ARCHIVE);
  Car& c = Load();
  // The same eight parts and five lights as in the car built from its sources, so an archive that
  // lags behind them can show up here.
  EXPECT_EQ(c.Parts().size(), 8u);
  EXPECT_EQ(c.lights.size(), 5u);
  MountArchive(nullptr);
}

}  // namespace
}  // namespace vv
