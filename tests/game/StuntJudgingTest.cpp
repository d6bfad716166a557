// The points of rings, soccer goals and field goals.

#include <gtest/gtest.h>

#include "game/rules/StuntJudging.h"
#include "game/rules/StuntRules.h"

namespace vv {
namespace {

TEST(StuntJudging, SoccerCornersPayInFullCloseUpAndTheBaseWhenScoredBefore) {
  StuntSettings s;  // 100 a corner, base 50, 1.5 .. 15 m
  // Corners count from 1, so index 2 is corner 3. Its own value shows that each corner is looked
  // up separately.
  s.SoccerPoints[2] = 150;
  struct Case {
    int32_t corner;
    float distance;
    bool scored;
    int32_t points;
  };
  // At 8.25 m, halfway between 1.5 and 15, a corner worth 100 has lost half of the 50 it pays
  // above the base, hence 75. Corner 0 pays the base even close up.
  for (const Case& c : {Case{1, 1.0f, false, 100}, Case{3, 1.4f, false, 150}, Case{3, 1.4f, true, 50},
                        Case{1, 16.0f, false, 50}, Case{1, 8.25f, false, 75}, Case{1, 15.0f, false, 50},
                        Case{3, 1.5f, false, 150}, Case{0, 1.0f, false, 50}}) {
    EXPECT_EQ(SoccerGoalPoints(c.corner, c.distance, c.scored, s), c.points)
        << c.corner << " " << c.distance << " " << c.scored;
  }
  // A curve bends the fade; equal distances leave nothing to divide by.
  s.SoccerExpConst[0] = 4.0f;
  EXPECT_LT(SoccerGoalPoints(1, 8.25f, false, s), 75);
  s.SoccerMinDist = s.SoccerMaxDist = 5.0f;
  EXPECT_EQ(SoccerGoalPoints(2, 5.0f, false, s), 100);
}

TEST(StuntJudging, RingsAndFieldGoalTimes) {
  StuntSettings s;
  s.RingOfFireRingPoints = 10;
  s.RingOfFireBonusPoints = 50;
  // The bonus fades linearly to the rim: 1 of 2 out gives 10 + 25 = 35. At 1.99 the sum is 10.25
  // and pays 11, so fractions round up.
  EXPECT_EQ(RingPoints(0.0f, 2.0f, s), 60);
  EXPECT_EQ(RingPoints(1.0f, 2.0f, s), 35);
  EXPECT_EQ(RingPoints(1.99f, 2.0f, s), 11);
  EXPECT_EQ(RingPoints(2.0f, 2.0f, s), 10);
  EXPECT_EQ(RingPoints(2.5f, 2.0f, s), 0);
  EXPECT_EQ(RingPoints(0.0f, 0.0f, s), 0);
  // Times are cut down to whole tens, never rounded up.
  for (const auto& [t, scored] : {std::pair{5237, 5230}, std::pair{5230, 5230}, std::pair{9, 0}})
    EXPECT_EQ(FieldGoalTime(t), scored) << t;
}

}  // namespace
}  // namespace vv
