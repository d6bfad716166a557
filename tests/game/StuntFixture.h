#pragma once

// Stunt events on the rules fixture: one local human with a HUD and any
// number of simulated opponents, the kind's rules begun and reset with a
// fixed event seed.

#include "RulesFakes.h"
#include "game/rules/StuntRules.h"

namespace vv::test {

class StuntFixture : public RulesTest {
 protected:
  StuntRules& Stunt(int32_t kind, int32_t simulated = 0, uint32_t seed = 1234) {
    AddParticipants({PLAYERTYPE_LOCAL});
    P(1).hasHud = true;
    for (int32_t n = 2; n <= simulated + 1; ++n) race.playerInfo[n - 1].Type = PLAYERTYPE_SIMULATED;
    race.stuntType = kind;
    race.rulesKind = GR_STUNT;
    RulesEnvironment env = Env();
    env.stuntSeed = [seed] { return seed; };
    auto& rules = static_cast<StuntRules&>(*CreateRules(0, env));
    rules.Begin(1, 0);
    rules.Reset();
    return rules;
  }
  StuntPlayerRecord& R(int32_t number) { return *static_cast<StuntRules*>(currentRules)->StuntRecord(number); }
};

}  // namespace vv::test
