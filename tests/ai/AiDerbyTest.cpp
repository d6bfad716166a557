// Computer drivers in a demolition derby on the demo arena: out of the
// start they escape to room, attack, and the cars meet. (On the arena's
// gravel floor, three times the road's rolling resistance, the demo car
// stays under about 20 m/s: short of the ramming speed of 25.)

#include <gtest/gtest.h>

#include "AiDriverTestSupport.h"
#include "core/MersenneTwister.h"

namespace vv::test {
namespace {

class AiDerby : public AiDriverTest {
 protected:
  AiDerby() { trackName = "arena1.lua"; }
};

TEST_F(AiDerby, DriversAttackEachOtherInTheArena) {
  MersenneTwister::Program().Seed(5);
  std::vector<Player*> everyone;
  for (int n = 1; n <= 4; ++n) {
    AiPlayer& d = AddDriver(n, n);
    d.derby = true;
    d.ResetAiState(0);
    everyone.push_back(&d);
  }
  AiPlayer::aiRace.SetParticipants(everyone);
  bool attacked = false, exited = false;
  float closest = 1.0e9f;
  for (int32_t clock = -1000; clock < 30000; clock += 20) {
    Frame(clock);
    for (auto& d : drivers) {
      ASSERT_NE(d->state, AiPlayer::kRacing);
      const int32_t mode = d->behaviour.mode;
      attacked = attacked || mode == AiBehaviour::kDerbyAttack;
      exited = exited || mode == AiBehaviour::kDerbyExit;
      for (auto& other : drivers)
        if (other != d) closest = std::min(closest, (other->Position() - d->Position()).Length());
    }
  }
  for (auto& d : drivers) EXPECT_EQ(d->state, AiPlayer::kDerby);
  EXPECT_TRUE(attacked);
  EXPECT_TRUE(exited);
  EXPECT_LT(closest, 5.0f);  // they met
}

}  // namespace
}  // namespace vv::test
