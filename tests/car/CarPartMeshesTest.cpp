// The car's reading of its part models apart from the device: the tyre
// meshes' wheels, the wipers' two meshes and the effect dummies' points,
// where a damaged model's place (no number, or beyond the car) is refused
// or left for the default rather than reaching the car.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "car/CarPartMeshes.h"

namespace vv {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(CarPartMeshes, TyreMeshesGoOnTheirWheelInAnyCaseAndOtherNamesOnNone) {
  struct Case {
    const char* name;
    int wheel;  // -1: not a tyre mesh
    bool shadow;
  } cases[] = {{"tire_fl", 0, false}, {"TIRE_FR", 1, false}, {"tire_rr_shadow", 2, true},
               {"Tire_RL_Shadow", 3, true}, {"tire_fl_", -1, false}, {"tire", -1, false}, {"", -1, false}};
  for (const Case& c : cases) {
    const auto place = TireMeshPlaceOf(c.name);
    ASSERT_EQ(place.has_value(), c.wheel >= 0) << c.name;
    if (!place) continue;
    EXPECT_EQ(place->wheel, c.wheel) << c.name;
    EXPECT_EQ(place->shadow, c.shadow) << c.name;
  }
}

TEST(CarPartMeshes, BothWipersAreFoundByNameOrTheModelIsRefused) {
  const Vector3 origin(0, 0.5f, 0);
  WiperMeshes w;
  ASSERT_TRUE(FindWiperMeshes({"glass", "wiper_right", "wiper_left"}, {{}, {0.3f, 1, 1}, {-0.3f, 1, 1}}, origin, &w));
  EXPECT_EQ(w.index[0], 2);
  EXPECT_EQ(w.index[1], 1);
  EXPECT_FLOAT_EQ(w.offset[0].y, 0.5f);
  const std::vector<std::vector<std::string>> missing = {{"wiper_left"}, {"wiper_right"}, {}};
  for (const auto& names : missing)
    EXPECT_FALSE(FindWiperMeshes(names, std::vector<Vector3>(names.size()), origin, &w)) << names.size();
  // A place that is no number, or far beyond any car.
  for (const Vector3& bad : {Vector3(kNaN, 1, 1), Vector3(0, 1e30f, 0), Vector3(0, 0, -300)})
    EXPECT_FALSE(FindWiperMeshes({"wiper_left", "wiper_right"}, {{0, 1, 1}, bad}, origin, &w));
}

TEST(CarPartMeshes, AnEffectStartsAtItsDummyOrAboveTheEngine) {
  const Vector3 dummy(0.2f, 0.9f, 1.6f);
  EXPECT_FLOAT_EQ(EffectPointOf(&dummy).z, 1.6f);
  for (const Vector3& bad : {Vector3(kNaN, 0, 0), Vector3(0, std::numeric_limits<float>::infinity(), 0),
                             Vector3(500, 0, 0)}) {
    const Vector3 point = EffectPointOf(&bad);
    EXPECT_TRUE(point.x == 0 && point.y == 2 && point.z == 0);
  }
  EXPECT_FLOAT_EQ(EffectPointOf(nullptr).y, 2);
}

}  // namespace
}  // namespace vv
