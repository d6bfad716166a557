// The tag game through the game flow: the demo loop's hunter-prey level
// entry builds a game of the player on a pursuit of the racing line and
// seven computer drivers, run by the main loop's frames to its end time
// with tags on the way, its results posted and torn down; the same seed
// plays the same game again. The hills circuit's entry plays over its
// bridge to its end as well.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "FlowRaceFixture.h"
#include "game/flow/RaceData.h"
#include "game/rules/HunterPreyRules.h"
#include "game/GameMessages.h"

namespace vv::test {
namespace {

constexpr uint32_t kSeed = 58;
constexpr int32_t kCars = 8;
constexpr int32_t kFrameMs = 20;
// The shortest game there is, one minute, keeps the run short under the
// sanitizers; the level itself plays three.
constexpr int32_t kMinutes = 1;

struct TagGame : RaceOutcome {
  int32_t hunters = 0, endTime = 0;
  int32_t tags = 0;         // role swaps seen from frame to frame
  int32_t contacts = 0;     // 6040 messages
  int32_t overs = 0;
  int32_t overAtMs = 0;     // race time of the frame of 2013
  bool huntersKept = true;  // the number of hunters never changed
  std::vector<int32_t> hunterCounts, outs;
  std::vector<int32_t> hunted;  // ms as an active hunter by the end
  std::vector<int32_t> progressModes, resetModes, nitro;
  std::vector<bool> derbyDrivers;
};

class AiHunterPreyTest : public FlowRaceTest {
 protected:
  // The number of the level entry of that name in the script table.
  int32_t LevelNamed(const char* name) {
    lua_State* L = host_->State();
    int32_t found = 0;
    lua_getglobal(L, "Levels");
    for (int i = 1; lua_istable(L, -1) && !found && i <= int(lua_objlen(L, -1)); ++i) {
      lua_rawgeti(L, -1, i);
      lua_getfield(L, -1, "Name");
      if (lua_isstring(L, -1) && std::strcmp(lua_tostring(L, -1), name) == 0) found = i;
      lua_pop(L, 2);
    }
    lua_pop(L, 1);
    return found;
  }

  TagGame RunGame(uint32_t seed, const char* levelName = "Demo Loop Hunter Prey") {
    TagGame g;
    game->SetRaceSeed(seed);
    const int32_t level = LevelNamed(levelName);
    EXPECT_GT(level, 0);
    BuildRace(kCars, 0, level, kMinutes);
    EXPECT_EQ(game->Race().rulesKind, GR_HUNTER_PREY);
    auto* rules = dynamic_cast<HunterPreyRules*>(currentRules);
    if (!rules) {
      ADD_FAILURE() << "no hunter-prey rules";
      return g;
    }
    for (const auto& p : game->RacePlayers()) {
      g.progressModes.push_back(p->progressMode);
      g.resetModes.push_back(p->resetMode);
      g.nitro.push_back(p->nitroEnabled);
      if (p->kind == Player::kAi) g.derbyDrivers.push_back(static_cast<const AiPlayer&>(*p).derby);
    }
    StartRace();
    g.hunters = rules->hunters;
    g.endTime = rules->endTime;
    messages.clear();
    const auto roles = [&] {
      std::vector<int> r;
      for (int32_t i = 0; i < rules->RecordCount(); ++i)
        r.push_back(static_cast<const HunterPreyPlayerRecord&>(rules->Record(i)).hunter);
      return r;
    };
    std::vector<int> before = roles();
    std::vector<int32_t> since(before.size(), 0);  // when each role began
    const HunterPreySettings& waits = HunterPreySettingsBlock();
    const int32_t limit = (g.endTime + 10000) / kFrameMs;
    for (int frame = 0; frame < limit && !Seen(msg::kRaceOver); ++frame) {
      const int32_t frameStart = game->Session()->raceTime;
      Frame(kFrameMs);
      g.hashes.push_back(HashCars());
      const std::vector<int> now = roles();
      int32_t changed = 0;
      for (size_t i = 0; i < now.size(); ++i) {
        if (now[i] == before[i]) continue;
        ++changed;
        // A tag in this frame, by a hunter past its wait, of a prey past
        // its own.
        const int32_t at = static_cast<const HunterPreyPlayerRecord&>(rules->Record(int32_t(i))).changeTime;
        EXPECT_GE(at, frameStart) << "player " << i + 1;
        EXPECT_LE(at, game->Session()->raceTime) << "player " << i + 1;
        EXPECT_GE(at - since[i], before[i] ? waits.HunterChangeTime : waits.PreyChangeTime) << "player " << i + 1;
        since[i] = at;
      }
      g.tags += changed / 2;
      g.huntersKept = g.huntersKept && std::count(now.begin(), now.end(), 1) == g.hunters;
      before = now;
      if (Seen(msg::kRaceOver)) g.overAtMs = game->Session()->raceTime;
    }
    for (const Message& m : messages) {
      g.contacts += m.id == msg::kContactBegins;
      g.overs += m.id == msg::kRaceOver;
    }
    for (int32_t i = 0; i < rules->RecordCount(); ++i) {
      const auto& r = static_cast<const HunterPreyPlayerRecord&>(rules->Record(i));
      g.hunterCounts.push_back(r.hunterCount);
      g.hunted.push_back(r.CurrentHunterTime(g.endTime));
      g.outs.push_back(r.out);
    }
    EndRace(g);
    return g;
  }
};

TEST_F(AiHunterPreyTest, EightCarsPlayTagToTheEndTimeAndOneSeedRepeatsTheGame) {
  const TagGame tag = RunGame(kSeed);
  // The level entry's two hunters; the cars configured for the tag game,
  // the computer drivers racing the loop rather than a derby.
  EXPECT_EQ(tag.hunters, 2);
  EXPECT_EQ(tag.endTime, kMinutes * 60000);
  EXPECT_EQ(tag.progressModes, std::vector<int32_t>(kCars, 4));
  EXPECT_EQ(tag.resetModes, std::vector<int32_t>(kCars, 2));
  EXPECT_EQ(tag.nitro, std::vector<int32_t>(kCars, 0));
  EXPECT_EQ(tag.derbyDrivers, std::vector<bool>(kCars - 1, false));

  // Contacts came and some of them were tags; a tag swaps two roles, so
  // the hunters stay two.
  EXPECT_GT(tag.contacts, 0);
  EXPECT_GE(tag.tags, 1);
  EXPECT_TRUE(tag.huntersKept);
  int32_t counted = 0;
  for (int32_t c : tag.hunterCounts) counted += c;
  EXPECT_EQ(counted, tag.tags);  // nobody went out, so no hunter was picked

  // The game ends once, at its end time, finished, every car with the end
  // time as its finish time.
  EXPECT_EQ(tag.overs, 1);
  EXPECT_GE(tag.overAtMs, tag.endTime);
  EXPECT_LT(tag.overAtMs, tag.endTime + 3 * kFrameMs);
  EXPECT_EQ(tag.post.Result, RESULT_FINISHED);
  for (int32_t i = 0; i < kCars; ++i) {
    EXPECT_EQ(tag.outs[size_t(i)], 0) << i + 1;
    EXPECT_EQ(tag.post.FinishTime[i], tag.endTime) << i + 1;
  }
  // Fewer times hunter is the better place, and among equals less time
  // hunting up to the end.
  for (int32_t a = 0; a < kCars; ++a)
    for (int32_t b = 0; b < kCars; ++b) {
      const size_t i = size_t(a), j = size_t(b);
      const bool ahead = tag.hunterCounts[i] < tag.hunterCounts[j] ||
                         (tag.hunterCounts[i] == tag.hunterCounts[j] && tag.hunted[i] < tag.hunted[j]);
      if (ahead) {
        EXPECT_LT(tag.post.PlayerPosition[a], tag.post.PlayerPosition[b]) << a + 1 << " " << b + 1;
      }
    }

  // The same seed again: the same frames and results.
  const TagGame again = RunGame(kSeed);
  ExpectSameRace(again, tag);
  EXPECT_EQ(again.hunterCounts, tag.hunterCounts);
}

TEST_F(AiHunterPreyTest, TheHillsCircuitsTagGamePlaysToItsEndTime) {
  const TagGame tag = RunGame(kSeed, "Demo Hills Hunter Prey");
  EXPECT_EQ(tag.hunters, 2);
  EXPECT_EQ(tag.derbyDrivers, std::vector<bool>(kCars - 1, false));
  EXPECT_TRUE(tag.huntersKept);
  EXPECT_EQ(tag.overs, 1);
  EXPECT_GE(tag.overAtMs, tag.endTime);
  EXPECT_LT(tag.overAtMs, tag.endTime + 3 * kFrameMs);
  EXPECT_EQ(tag.post.Result, RESULT_FINISHED);
  for (int32_t i = 0; i < kCars; ++i) EXPECT_EQ(tag.post.FinishTime[i], tag.endTime) << i + 1;
}

}  // namespace
}  // namespace vv::test
