// The demo cars built from their shape descriptions (demo/cars/car02/ to
// car06/): each passes every check of the car builder, differs from the
// others in its shape, seats its driver inside its cabin, and agrees with
// its database row; a bad description is refused naming the key.

#include <gtest/gtest.h>
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "CarTestSupport.h"
#include "TestPaths.h"
#include "DemoCar.h"
#include "DemoCarSources.h"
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

// Every shaped car has its wipers at the foot of its windscreen, and they
// sweep over the glass: each wiper turns about the windscreen's outward
// normal, steep or raked.
TEST(DemoCarShape, EveryShapedCarWipesItsOwnWindscreen) {
  for (const BuiltCar& c : Cars()) {
    const auto model = c.files.find("wipers.qgm");
    ASSERT_NE(model, c.files.end());
    ModelData wipers;
    std::string error;
    ASSERT_TRUE(ParseModel(model->second.data(), model->second.size(), wipers, error)) << error;
    EXPECT_NE(Object(wipers, "wiper_left"), nullptr);
    EXPECT_NE(Object(wipers, "wiper_right"), nullptr);
    // The windscreen's outer face: of its normals the one most forward and
    // up (its edges face forward and down, or back and up).
    Vector3 glass{0, -1, -1};
    for (const ModelSurface& s : c.body.surfaces) {
      if (c.body.materials[s.material].name != "window_front") continue;
      const ModelStream& vs = c.body.streams[s.references[0].stream];
      for (uint32_t v = 0; v < s.vertexCount; ++v) {
        Vector3 n;
        std::memcpy(&n, &vs.bytes[s.references[0].offset + size_t(v) * kModelVertexStride + 12], sizeof n);
        if (n.y + n.z > glass.y + glass.z) glass = n;
      }
    }
    ASSERT_GT(glass.z, 0.3f);
    for (const char* side : {"wiper_left.qsa", "wiper_right.qsa"}) {
      const auto bytes = c.files.find(side);
      ASSERT_NE(bytes, c.files.end()) << side;
      AnimationClipFile clip;
      ASSERT_TRUE(ParseAnimationClipFile(bytes->second.data(), bytes->second.size(), clip, error)) << error;
      const Quaternion& swept = clip.bones[0].keys.back().rotation;
      const Vector3 axis = Vector3{swept.x, swept.y, swept.z}.Normalized();
      EXPECT_GT(axis.Dot(glass), 0.999f) << side;
    }
  }
}

// No two cars share their running gear: each row has differentials,
// suspension, gear ratios and an engine curve of its own, and an engine
// sound table of its own.
TEST(DemoCarShape, EveryRowHasItsOwnRunningGear) {
  test::LoadDemoDatabase();
  std::vector<CarParameters> rows(kShapedCars + 1);
  for (int row = 0; row <= kShapedCars; ++row) rows[size_t(row)].Load(row);
  for (int a = 0; a <= kShapedCars; ++a)
    for (int b = a + 1; b <= kShapedCars; ++b) {
      const CarParameters &p = rows[size_t(a)], &q = rows[size_t(b)];
      const auto differs = [](const DifferentialParameters& x, const DifferentialParameters& y) {
        return x.maxTorque != y.maxTorque || x.throttle[10] != y.throttle[10] || x.speed[10] != y.speed[10];
      };
      SCOPED_TRACE("rows " + std::to_string(a) + " and " + std::to_string(b));
      EXPECT_TRUE(differs(p.frontDifferential, q.frontDifferential));
      EXPECT_TRUE(differs(p.rearDifferential, q.rearDifferential));
      bool suspension = false, gears = p.rawGearbox.numGears != q.rawGearbox.numGears;
      for (int end = 0; end < 2; ++end)
        for (int k = 0; k < 15; ++k)
          suspension = suspension || p.rawSuspension.pairs[end][k].stock != q.rawSuspension.pairs[end][k].stock;
      for (int g = 0; g <= GearboxParameters::kMaxGears; ++g)
        gears = gears || p.rawGearbox.gear[g].a.stock != q.rawGearbox.gear[g].a.stock;
      EXPECT_TRUE(suspension);
      EXPECT_TRUE(gears);
    }
}

// The race number and the livery read the right way on every painted face
// of every demo car, the hand-made coupe's and the shaped cars': across
// each face its skin's u runs to the right and v up as one looks at the
// face from outside (on the roof, the hood and the floor, up is the car's
// front). Every painted vertex is the clean skin (alpha 0, as the crash
// meshes' rest); the dented colour comes only from a crash mesh.
TEST(DemoCarShape, NumbersReadTheRightWayOnEveryFaceOfEveryCar) {
  std::vector<std::pair<std::string, ModelData>> bodies;
  {
    DemoFiles files;
    std::string error;
    ASSERT_TRUE(BuildDemoCar(test::DemoCarSources(), files, error)) << error;
    ModelData body;
    ASSERT_TRUE(ParseModel(files["body.qgm"].data(), files["body.qgm"].size(), body, error)) << error;
    bodies.emplace_back("car01", std::move(body));
  }
  for (int i = 0; i < kShapedCars; ++i) bodies.emplace_back("car0" + std::to_string(i + 2), Cars()[size_t(i)].body);
  for (const auto& [name, body] : bodies) {
    int faces = 0;
    for (const ModelSurface& s : body.surfaces) {
      if (strcasecmp(body.materials[s.material].textures[0].c_str(), "skin1.tga") != 0) continue;
      const ModelStream& vs = body.streams[s.references[0].stream];
      const ModelStream& is = body.streams[s.references[1].stream];
      ASSERT_EQ(vs.elementSize, kModelVertexStride);
      const auto vertex = [&](uint32_t index, uint32_t at) {
        Vector3 v;
        std::memcpy(&v, &vs.bytes[size_t(index) * kModelVertexStride + at], sizeof v);
        return v;
      };
      const auto uv = [&](uint32_t index) {
        float t[2];
        std::memcpy(t, &vs.bytes[size_t(index) * kModelVertexStride + 28], sizeof t);
        return std::pair{t[0], t[1]};
      };
      for (uint32_t t = 0; t + 2 < s.indexCount; t += 3) {
        uint32_t k[3];
        for (int j = 0; j < 3; ++j) {
          const uint8_t* b = &is.bytes[s.references[1].offset + 2 * size_t(t + uint32_t(j))];
          k[j] = uint32_t(b[0]) | uint32_t(b[1]) << 8;
          EXPECT_EQ(vs.bytes[size_t(k[j]) * kModelVertexStride + 27], 0) << name << ": a painted vertex is dented";
        }
        const Vector3 p0 = vertex(k[0], 0), n = vertex(k[0], 12);
        const Vector3 e1 = vertex(k[1], 0) - p0, e2 = vertex(k[2], 0) - p0;
        const auto [u0, v0] = uv(k[0]);
        const auto [u1, v1] = uv(k[1]);
        const auto [u2, v2] = uv(k[2]);
        const float du1 = u1 - u0, dv1 = v1 - v0, du2 = u2 - u0, dv2 = v2 - v0, det = du1 * dv2 - du2 * dv1;
        if (std::fabs(det) < 1e-9f) continue;
        const Vector3 alongU = (e1 * dv2 - e2 * dv1) * (1.0f / det), alongV = (e2 * du1 - e1 * du2) * (1.0f / det);
        Vector3 up = std::fabs(n.y) < 0.7f ? Vector3{0, 1, 0} : Vector3{0, 0, 1};
        up = (up - n * up.Dot(n)).Normalized();
        // Left-handed: looking along -n with this up, the right is up x -n.
        const Vector3 right = up.Cross(n * -1.0f);
        EXPECT_GT(alongU.Dot(right), 0.0f) << name << ": mirrored on a face facing " << n.x << " " << n.y << " " << n.z;
        EXPECT_GT(alongV.Dot(up), 0.0f) << name << ": upside down on a face facing " << n.x << " " << n.y << " " << n.z;
        ++faces;
      }
    }
    EXPECT_GT(faces, 100) << name;
  }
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
