/*
 * Chooses and owns the one set of rules in force, and gathers what rules need from the running
 * program. RulesEnvironment::Program collects pointers to objects owned elsewhere; CreateRules
 * reads the kind from the race among them, builds the matching class and publishes it in
 * currentRules, where it stays until DeleteRules.
 */
#include <memory>

#include "app/SettingsStore.h"
#include "core/MersenneTwister.h"
#include "core/MessageQueue.h"
#include "game/flow/GameFlow.h"
#include "game/GameHighScores.h"
#include "game/GameNetworkSession.h"
#include "game/rules/DerbyRules.h"
#include "game/rules/GameRules.h"
#include "game/rules/HunterPreyRules.h"
#include "game/rules/RaceRules.h"
#include "game/rules/StuntRules.h"
#include "game/rules/TestRules.h"

namespace vv {

RulesEnvironment RulesEnvironment::Program() {
  RulesEnvironment env;
  GameFlow* game = GameFlow::Instance();
  if (game) {
    env.race = &game->Race();
    env.queue = game->Queue();
    env.raceLevelIndex = game->RaceLevelIndex();
    env.derbyLevelIndex = game->DerbyLevelIndex();
  }
  // Covers both a missing game and a game without a queue of its own.
  if (!env.queue) env.queue = MessageQueue::Instance();
  env.network = GameNetworkSession::Instance();
  env.highScores = GameHighScores::Instance();
  env.random = &MersenneTwister::Program();
  env.readStuntArena = true;
  if (const SettingsStore* settings = SettingsStore::Instance()) env.imperialUnits = settings->imperialUnits != 0;
  return env;
}

std::function<uint32_t()> RulesEnvironment::SeedsOfRace(uint32_t raceSeed) {
  // Copies of the returned function share this one generator, so they draw from a single sequence
  // instead of each repeating it. Equal seeds give equal sequences.
  auto random = std::make_shared<MersenneTwister>();
  random->Seed(raceSeed);
  return [random] { return random->Next(); };
}

namespace {

std::unique_ptr<GameRules> MakeRules(int32_t kind, const RulesEnvironment& env) {
  switch (kind) {
    case GR_DERBY:
      return std::make_unique<DerbyRules>(env);
    case GR_HUNTER_PREY:
      return std::make_unique<HunterPreyRules>(env);
    case GR_TEST:
      return std::make_unique<TestRules>(env);
    case GR_STUNT:
      return std::make_unique<StuntRules>(env);
    default:
      // GR_DEFAULT, GR_RACE and GR_PONGRACE are races; so is every kind
      // without rules of its own (GR_ARCADE_ADVENTURE, GR_TIMEATTACK,
      // unknown values), since the race needs rules to run at all.
      return std::make_unique<RaceRules>(env);
  }
}

}  // namespace

GameRules* CreateRules(int32_t variant, const RulesEnvironment& env) {
  // The old rules are gone before the new ones are built, so currentRules is null while the new
  // constructor runs.
  DeleteRules();
  std::unique_ptr<GameRules> rules = MakeRules(env.race ? env.race->rulesKind : GR_DEFAULT, env);
  rules->variant = variant;
  currentRules = rules.release();
  return currentRules;
}

void DeleteRules() {
  delete currentRules;
  currentRules = nullptr;
}

}  // namespace vv
