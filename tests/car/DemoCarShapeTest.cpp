// The demo cars built from their shape descriptions (demo/cars/car02/ to
// car06/): each passes every check of the car builder, differs from the
// others in its shape, seats its driver inside its cabin, and agrees with
// its database row; a bad description is refused naming the key.

#include <gtest/gtest.h>
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <set>

#include "CarTestSupport.h"
#include "TestPaths.h"
#include "DemoCar.h"
#include "DemoCarShape.h"
#include "car/CarParameters.h"
#include "../support/TempDir.h"

namespace vv::demo {
namespace {

const std::string kSource = VELVANE_DEMO_SOURCE_DIR;
constexpr int kShapedCars = 5;  // car02 to car06, database rows 1 to 5

std::string ShapeText(int n) {
  char folder[32];
  std::snprintf(folder, sizeof folder, "cars/car%02d/shape.lua", n + 1);
  return test::ReadWholeFile(kSource + folder);
}

struct BuiltCar {
  CarShape shape;
  DemoFiles files;
  ModelData body;
};

const std::vector<BuiltCar>& Cars() {
  static const std::vector<BuiltCar> cars = [] {
    std::vector<BuiltCar> out(kShapedCars);
    for (int i = 0; i < kShapedCars; ++i) {
      std::string error;
      BuiltCar& c = out[size_t(i)];
      EXPECT_TRUE(ReadCarShape(ShapeText(i + 1), "shape.lua", c.shape, error)) << error;
      EXPECT_TRUE(BuildDemoCar(CarBodySources(c.shape), c.files, error)) << "car " << i + 2 << ": " << error;
      const std::vector<uint8_t>& bytes = c.files["body.qgm"];
      EXPECT_TRUE(ParseModel(bytes.data(), bytes.size(), c.body, error)) << error;
    }
    return out;
  }();
  return cars;
}

const ModelObject* Object(const ModelData& m, const char* name) {
  for (const ModelObject& o : m.objects)
    if (strcasecmp(o.name.c_str(), name) == 0) return &o;
  return nullptr;
}

// The bounds of an object's first level, in the car's coordinates.
void Bounds(const ModelData& m, const char* name, Vector3& lo, Vector3& hi) {
  const ModelObject* o = Object(m, name);
  ASSERT_NE(o, nullptr) << name;
  const ModelLevel& level = m.levels[o->levels[0]];
  lo = o->matrix.Row(3) + level.centre - level.halfExtent;
  hi = o->matrix.Row(3) + level.centre + level.halfExtent;
}

TEST(DemoCarShape, EveryShapedCarHasTheWholeSetOfParts) {
  for (const BuiltCar& c : Cars()) {
    for (const char* node : {"body", "frame", "body_shadow", "steering_wheel_lo", "placeholder_tire_fl", "hood",
                             "trunk", "door_l", "door_r", "bumper_f", "bumper_r", "mirror_l", "exhaust_1"})
      EXPECT_NE(Object(c.body, node), nullptr) << node;
    // Glass, paint and lights in the body, so that windows break and the
    // body dents; a crash mesh for the body and every hard-hit part.
    std::set<std::string> materials;
    for (uint32_t s : c.body.levels[Object(c.body, "body")->levels[0]].surfaces)
      materials.insert(c.body.materials[c.body.surfaces[s].material].name);
    for (const char* m : {"paint", "window_front", "window_rear", "window_left", "window_right", "light_head_l",
                          "light_head_r", "light_brake_l", "light_brake_r", "light_reverse"})
      EXPECT_TRUE(materials.count(m)) << m;
    CrashDataFile crash;
    std::string error;
    const std::vector<uint8_t>& bytes = c.files.at("crash.dat");
    ASSERT_TRUE(ParseCrashDataFile(bytes.data(), bytes.size(), crash, error)) << error;
    EXPECT_EQ(crash.entries.size(), 7u);
    for (const char* skin : {"skin1.tga", "skinai4.tga", "skin2_damaged.tga"}) EXPECT_TRUE(c.files.count(skin)) << skin;
  }
}

TEST(DemoCarShape, TheCarsDifferInShapeAndPaint) {
  std::set<float> wheelbases, roofs, widths;
  std::set<uint32_t> paints;
  std::set<std::vector<uint8_t>> bodies;
  for (const BuiltCar& c : Cars()) {
    wheelbases.insert(c.shape.wheelbase);
    roofs.insert(c.shape.roof);
    widths.insert(c.shape.width);
    paints.insert(c.shape.paints.at(0));
    bodies.insert(c.files.at("body.qgm"));
  }
  EXPECT_EQ(wheelbases.size(), size_t(kShapedCars));
  EXPECT_EQ(roofs.size(), size_t(kShapedCars));
  EXPECT_EQ(paints.size(), size_t(kShapedCars));
  EXPECT_EQ(bodies.size(), size_t(kShapedCars));
  EXPECT_GE(widths.size(), 4u);
}

// The seated driver (1 m from his feet, reaching forward 0.17 m under the
// hips, to the top of his head, 0.8 m over the hips) fits between the
// car's floor and its roof, and the row's DriverLoc is the shape's seat.
TEST(DemoCarShape, TheDriverSitsInsideTheCabinWhereTheDatabaseSeatsHim) {
  test::LoadDemoDatabase();
  for (int i = 0; i < kShapedCars; ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    const BuiltCar& c = Cars()[size_t(i)];
    const Vector3 seat{c.shape.seat[0], c.shape.seat[1], c.shape.seat[2]};
    Vector3 lo, hi;
    Bounds(c.body, "body", lo, hi);
    EXPECT_LT(seat.y + 0.8f, c.shape.roof - 0.04f);
    EXPECT_GT(seat.y - 0.17f, c.shape.floor - 0.01f);
    EXPECT_GT(seat.z, c.shape.roofRear);
    EXPECT_LT(seat.z, c.shape.roofFront);
    EXPECT_LT(std::fabs(seat.x) + 0.2f, hi.x);

    CarParameters p;
    p.Load(i + 1);
    EXPECT_EQ(p.driverLoc, seat);
    char path[32];
    std::snprintf(path, sizeof path, "data/cars/car%02d/", i + 2);
    EXPECT_EQ(p.dataPath, path);
    // The wheels are drawn where the tyres the physics rolls on are.
    EXPECT_FLOAT_EQ(p.tires.axle[0].radius, c.shape.wheelRadius);
    EXPECT_FLOAT_EQ(p.tires.axle[1].radius, c.shape.wheelRadius);
    const ModelObject* wheel = Object(c.body, "placeholder_tire_fl");
    EXPECT_FLOAT_EQ(wheel->matrix.Row(3).y, c.shape.wheelRadius);
    EXPECT_EQ(CarParameters::EngineSoundTable(i + 1).rfind("Velvane2.EngineSounds.", 0), 0u);
    EXPECT_NE(CarParameters::EngineSoundTable(i + 1), CarParameters::EngineSoundTable(0));
  }
}

// Light and nimble, heavy and tough, fast and fragile: the rows span them.
TEST(DemoCarShape, TheRowsDriveDifferently) {
  test::LoadDemoDatabase();
  float lightest = 1e9f, heaviest = 0, weakest = 1e9f, toughest = 0, slowest = 1e9f, fastest = 0;
  for (int row = 0; row <= kShapedCars; ++row) {
    CarParameters p;
    p.Load(row);
    lightest = std::min(lightest, p.rawMass.stock);
    heaviest = std::max(heaviest, p.rawMass.stock);
    weakest = std::min(weakest, p.rawDurability.stock);
    toughest = std::max(toughest, p.rawDurability.stock);
    slowest = std::min(slowest, p.rawSpeedLimit.stock);
    fastest = std::max(fastest, p.rawSpeedLimit.stock);
  }
  EXPECT_GT(heaviest, 2.5f * lightest);
  EXPECT_GT(toughest, 3 * weakest);
  EXPECT_GT(fastest, 1.4f * slowest);
}

TEST(DemoCarShape, BadDescriptionsAreRefusedNamingTheKey) {
  const std::string good = ShapeText(1);
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"a key missing", good + "\nRoof = nil\n", "Roof must be a number"},
      {"a string for a number", good + "\nWidth = \"wide\"\n", "Width must be a number"},
      {"not finite", good + "\nFloor = 0/0\n", "Floor is not finite"},
      {"out of range", good + "\nWheelbase = 40\n", "Wheelbase 40 is outside 1.5 to 4"},
      {"a roof under the beltline", good + "\nRoof = 0.95\n", "Beltline"},
      {"a cabin past the nose", good + "\nCabinFront = 2.3\n", "CabinFront"},
      {"a seat of two numbers", good + "\nSeat = { 1, 2 }\n", "Seat must be a list of 3 finite numbers"},
      {"paints missing", good + "\nPaint = nil\n", "Paint must be a list of 6 finite numbers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CarShape shape;
    std::string error;
    EXPECT_FALSE(ReadCarShape(c.text, "car02/shape.lua", shape, error));
    EXPECT_NE(error.find("car02/shape.lua"), std::string::npos) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace vv::demo
