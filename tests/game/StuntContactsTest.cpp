// The stunt contacts' scoring and push, and the card wall's shuffle.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/MersenneTwister.h"
#include "game/rules/StuntContacts.h"
#include "game/rules/StuntProps.h"
#include "game/rules/StuntRules.h"

namespace vv {
namespace {

TEST(StuntContacts, BreakdownZonesScoreFiveDownToOne) {
  const int32_t points[] = {0, 5, 4, 3, 2, 1, 0};
  for (int32_t id = 499; id <= 505; ++id) EXPECT_EQ(BreakdownZonePoints(id), points[id - 499]) << id;
  EXPECT_EQ(BreakdownZonePoints(104), 0);
}

TEST(StuntContacts, TheConveyorPushBuildsUpOverItsRestoreTime) {
  StuntSettings settings;  // restore 0.1 s, strength 20, lift 5
  const Vector3 up{0, 1, 0};
  const Vector3 full = ConveyorPush(100, up, settings);
  EXPECT_FLOAT_EQ(full.x, 0.0f);
  EXPECT_FLOAT_EQ(full.y, 5.0f);
  EXPECT_FLOAT_EQ(full.z, 20.0f);
  EXPECT_EQ(ConveyorPush(0, up, settings), Vector3());
  EXPECT_FLOAT_EQ(ConveyorPush(50, up, settings).z, 10.0f);
  EXPECT_FLOAT_EQ(ConveyorPush(5000, up, settings).z, 20.0f);
  // A sloped belt: (LS n.x, LS n.y - S n.z, LS n.z + S n.y).
  const Vector3 n{0.6f, 0.8f, 0.0f};
  const Vector3 slope = ConveyorPush(100, n, settings);
  EXPECT_FLOAT_EQ(slope.x, 3.0f);
  EXPECT_FLOAT_EQ(slope.y, 4.0f);
  EXPECT_FLOAT_EQ(slope.z, 16.0f);
  // No restore time: no division, the push is full.
  settings.ConveyerRestoreTime = 0.0f;
  EXPECT_FLOAT_EQ(ConveyorPush(0, up, settings).z, 20.0f);
}

std::set<int32_t> g_held;
bool Held(int32_t index) { return index == 157 || g_held.count(index) != 0; }

TEST(StuntContacts, TheCardShuffleFollowsTheSeedAndHidesTheHand) {
  const auto layout = [](uint32_t seed) {
    MersenneTwister random;
    random.Seed(seed);
    std::vector<int32_t> p(53);
    ShuffleCards(random, &Held, p.data());
    return p;
  };
  for (const uint32_t seed : {1u, 2u, 77u, 4000000000u}) {
    g_held = {105, 110, 131, 138, 156};
    const std::vector<int32_t> p = layout(seed);
    EXPECT_EQ(p, layout(seed)) << seed;
    std::vector<int32_t> sorted = p;
    std::sort(sorted.begin(), sorted.end());
    for (int32_t i = 0; i < 53; ++i) ASSERT_EQ(sorted[size_t(i)], 105 + i);
    // Held cards (and the joker) never lie on one of the 26 visible slots.
    int32_t visible = 0;
    for (int32_t i = 0; i < 53; ++i) {
      if (VisibleSlot(p[size_t(i)]) < 0) continue;
      ++visible;
      EXPECT_FALSE(Held(105 + i)) << "card " << 105 + i << " seed " << seed;
    }
    EXPECT_EQ(visible, 26);
  }
  g_held.clear();
  EXPECT_NE(layout(1), layout(2));
}

}  // namespace
}  // namespace vv
