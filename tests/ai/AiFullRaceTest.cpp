// The full race through the game flow: the player on a pursuit of the
// racing line and seven computer drivers, built by the mode switch on the
// demo loop, run by the main loop's frames from the start to the results
// and torn down; the same race seed gives the same race again in this
// process and in a separate one.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FlowRaceFixture.h"
#include "TempDir.h"
#include "game/LevelScriptTable.h"
#include "game/flow/RaceData.h"
#include "game/GameMessages.h"
#include "game/rules/GameRules.h"
#include "game/rules/PlayerRecord.h"
#include "physics/PhysicsWorld.h"
#include "game/GameMessages.h"

namespace vv::test {
namespace {

constexpr uint32_t kSeed = 58;
constexpr int32_t kCars = 8;
constexpr int32_t kFrameMs = 20;
// A clean lap of the demo loop takes 45-50 s, of the hills circuit
// 105-125 s; every car must post its laps within three times that.
constexpr int32_t kNominalLapMs = 50000;
constexpr int32_t kHillsLapMs = 110000;
// The hills circuit's level in the demo game's level list.
constexpr int32_t kHillsLevel = 21;
constexpr int32_t kPositionLookMs = 5000;
// A car that moves this far between two frames was put back on the track.
constexpr float kTeleportMetres = 5.0f;
// Slower than this (m/s, over the ground) a car stands still.
constexpr float kStillSpeed = 0.5f;

struct FullRace : RaceOutcome {
  int32_t laps = 0;
  // Each player's lap completions (race time in ms at the frame they came).
  std::vector<std::vector<int32_t>> lapDoneMs;
  // Each player's wreck (race time in ms), -1 while running: a wrecked car
  // is out of the race.
  std::vector<int32_t> wreckedMs;
  int32_t starts = 0, overs = 0, resets = 0;
  int32_t longestStuckMs = 0;
  // Cars put back on the track (seen as a jump between two frames), and
  // the longest time a car still in the race stood still after the start.
  int32_t teleports = 0, longestStillMs = 0, endMs = 0;
  // Each car's finished flag at the end (what its damage reads).
  std::vector<bool> carFinished;
  float gridDrift = 0.0f;  // how far a car moved before the release
  std::vector<int32_t> phases;  // the game's race phases as they changed
  // Each player's car row, and its damage at the end.
  std::vector<int32_t> carRows;
  std::vector<float> damage;
  // Each car's body: the crash mesh its files give it (a car given a
  // stand-in body has none), and its collision box's half sizes.
  std::vector<bool> crashMeshes;
  std::vector<Vector3> bodyBoxes;
  // Two computer drivers that changed places between two looks at the
  // positions (every few seconds, so that cars side by side do not count),
  // and frames in which a computer driver's car burnt nitro.
  int32_t aiOvertakes = 0, aiNitroFrames = 0;

  // One hash over the frames and the result blocks.
  uint64_t Digest() const {
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](const void* data, size_t size) {
      for (const uint8_t* b = static_cast<const uint8_t*>(data); size--; ++b) h = (h ^ *b) * 1099511628211ull;
    };
    mix(hashes.data(), hashes.size() * sizeof(uint64_t));
    mix(&post, sizeof post);
    mix(info, sizeof info);
    return h;
  }
};

class AiFullRaceTest : public FlowRaceTest {
 protected:
  // The race of the seed on the level (the demo loop by default), laps 0
  // keeping the level's.
  FullRace RunRace(uint32_t seed, int32_t level = 1, int32_t laps = 0, int32_t nominalLapMs = kNominalLapMs,
                   int32_t car = 0) {
    FullRace r;
    game->SetRaceSeed(seed);
    BuildRace(kCars, 0, level, laps, car);
    EXPECT_EQ(game->RacePlayers().size(), size_t(kCars));
    r.laps = currentRules->laps;
    std::vector<Vector3> grid;
    // The phase as the flow leaves it after each message, so that one
    // passed within a frame is seen too.
    const auto notePhase = [](const Message&, void* user) {
      auto& phases = *static_cast<std::vector<int32_t>*>(user);
      const int32_t phase = GameFlow::Instance()->RacePhase();
      if (phases.empty() || phases.back() != phase) phases.push_back(phase);
    };
    notePhase(Message{}, &r.phases);
    queue_->AddListener(notePhase, 0xFFFFFFFFu, &r.phases);
    // The flow starts the race itself: the load (1003) posts the start
    // (2001), which in a developer race posts the countdown (2010).
    AimPursuits();
    messages.clear();
    r.lapDoneMs.assign(size_t(kCars), {});
    r.wreckedMs.assign(size_t(kCars), -1);
    std::vector<int32_t> stuck(size_t(kCars), 0), still(size_t(kCars), 0);
    std::vector<Vector3> lastPlace(static_cast<size_t>(kCars), Vector3{});
    std::vector<int32_t> lastPositions;
    std::vector<float> lastNitro(size_t(kCars), 0.0f);
    const int32_t limit = 3 * nominalLapMs * std::max(r.laps, 1) / kFrameMs;
    size_t seen = 0;
    for (int frame = 0; frame < limit && !Seen(msg::kRaceOver); ++frame) {
      Frame(kFrameMs);
      const int32_t now = game->Session()->raceTime;
      r.endMs = now;
      r.hashes.push_back(HashCars());
      for (; seen < messages.size(); ++seen) {
        const Message& m = messages[seen];
        if (m.id == msg::kLapDone && m.argument >= 1 && m.argument <= kCars)
          r.lapDoneMs[size_t(m.argument - 1)].push_back(now);
        r.starts += m.id == 2012;
        if (m.id == msg::kWrecked && m.argument >= 1 && m.argument <= kCars && r.wreckedMs[size_t(m.argument - 1)] < 0)
          r.wreckedMs[size_t(m.argument - 1)] = now;
      }
      for (size_t i = 0; i < game->RacePlayers().size(); ++i) {
        const Player& p = *game->RacePlayers()[i];
        const Vector3 place = p.car->Body().transform.Translation();
        if (now < 0 && grid.size() == i) grid.push_back(place);
        if (now > 0 && frame > 0) r.teleports += (place - lastPlace[i]).Length() > kTeleportMetres;
        lastPlace[i] = place;
        const bool running = !p.wrecked && int32_t(r.lapDoneMs[i].size()) < r.laps;
        const Vector3& v = p.car->Body().linearVelocity;
        still[i] = now > 0 && running && v.x * v.x + v.z * v.z < kStillSpeed * kStillSpeed ? still[i] + kFrameMs : 0;
        r.longestStillMs = std::max(r.longestStillMs, still[i]);
        if (now < 0) r.gridDrift = std::max(r.gridDrift, (p.car->Body().transform.Translation() - grid[i]).Length());
        // A wrecked computer driver is put back now and then, out of the
        // race all the same.
        if (p.kind != Player::kAi || p.wrecked) continue;
        const auto& d = static_cast<const AiPlayer&>(p);
        r.resets += d.ghostActive && d.ghostMs == AiPlayer::kGhostMs;
        const bool lost = d.state == AiPlayer::kOffRoute || d.state == AiPlayer::kRecovery;
        stuck[i] = lost ? stuck[i] + kFrameMs : 0;
        r.longestStuckMs = std::max(r.longestStuckMs, stuck[i]);
        r.aiNitroFrames += p.car->controls.nitro > 0.0f && p.nitroAmount < lastNitro[i];
        lastNitro[i] = p.nitroAmount;
      }
      if (now > 0 && now % kPositionLookMs < kFrameMs) {
        std::vector<int32_t> positions;
        for (int32_t n = 1; n <= kCars; ++n) positions.push_back(currentRules->FindRecord(n)->position);
        for (size_t a = 0; a < lastPositions.size(); ++a)
          for (size_t b = a + 1; b < lastPositions.size(); ++b)
            r.aiOvertakes += game->RacePlayers()[a]->kind == Player::kAi && game->RacePlayers()[b]->kind == Player::kAi &&
                             (lastPositions[a] < lastPositions[b]) != (positions[a] < positions[b]);
        lastPositions = positions;
      }
    }
    queue_->RemoveListener(notePhase);
    for (const auto& p : game->RacePlayers()) {
      r.carFinished.push_back(p->finished);
      r.carRows.push_back(p->carIndex);
      r.damage.push_back(p->car->totalDamage);
      r.crashMeshes.push_back(p->car->bodyCrashMesh != nullptr);
      r.bodyBoxes.push_back(p->car->collisionFull.halfExtents);
    }
    r.overs = int32_t(std::count_if(messages.begin(), messages.end(),
                                    [](const Message& m) { return m.id == msg::kRaceOver; }));
    EndRace(r);
    return r;
  }
};

TEST_F(AiFullRaceTest, EightCarsRaceToTheResultsAndOneSeedRepeatsTheRace) {
  const FullRace race = RunRace(kSeed);
  EXPECT_EQ(race.starts, 1);
  EXPECT_EQ(race.overs, 1);
  EXPECT_EQ(race.post.Result, RESULT_FINISHED);
  // Loaded, ready after the session's restart, counting down, racing, over.
  EXPECT_EQ(race.phases, (std::vector<int32_t>{GameFlow::kPhaseLoaded, GameFlow::kPhaseReady, GameFlow::kPhaseCountdown,
                                               GameFlow::kPhaseRacing, GameFlow::kPhaseOver}));
  // Held on the grid until the release (settling on the springs only).
  EXPECT_LT(race.gridDrift, 0.5f);
  EXPECT_LE(race.resets, kCars);
  EXPECT_LT(race.longestStuckMs, 10000);
  // The computer drivers overtake each other and use nitro.
  EXPECT_GT(race.aiOvertakes, 0);
  EXPECT_GT(race.aiNitroFrames, 0);

  // The race ends as the player finishes: the cars that finished before
  // did every lap, the others are placed behind by their estimated times.
  // A car wrecked on the way is out at its wreck, behind every car still
  // running.
  std::vector<int32_t> order;
  int32_t lastFinish = 0, fastest = -1, finishers = 0;
  const int32_t running = int32_t(std::count(race.wreckedMs.begin(), race.wreckedMs.end(), -1));
  EXPECT_EQ(race.wreckedMs[0], -1);  // the player drives clean
  for (int32_t i = 0; i < kCars; ++i) {
    const auto& laps = race.lapDoneMs[size_t(i)];
    if (int32_t(laps.size()) == race.laps) lastFinish = std::max(lastFinish, laps.back());
  }
  for (int32_t i = 0; i < kCars; ++i) {
    const auto& laps = race.lapDoneMs[size_t(i)];
    for (size_t l = 0; l < laps.size(); ++l)
      EXPECT_LT(laps[l] - (l ? laps[l - 1] : 0), 3 * kNominalLapMs) << "player " << i + 1 << " lap " << l + 1;
    if (race.post.FastestLapTime[i] > 0 &&
        (fastest < 0 || race.post.FastestLapTime[i] < race.post.FastestLapTime[fastest]))
      fastest = i;
    if (const int32_t wreck = race.wreckedMs[size_t(i)]; wreck >= 0) {
      EXPECT_NEAR(race.post.FinishTime[i], wreck, 2 * kFrameMs) << i + 1;
      EXPECT_GT(race.post.PlayerPosition[i], running) << i + 1;
      EXPECT_FALSE(race.carFinished[size_t(i)]) << i + 1;
      continue;
    }
    ASSERT_GE(int32_t(laps.size()), race.laps - 1) << "player " << i + 1;
    // The cars that did every lap are finished for their damage too.
    EXPECT_EQ(race.carFinished[size_t(i)], int32_t(laps.size()) == race.laps) << i + 1;
    if (int32_t(laps.size()) == race.laps) {
      ++finishers;
      EXPECT_NEAR(race.post.FinishTime[i], laps.back(), 2 * kFrameMs) << i + 1;
      // A computer driver's lap may be reported slower (never faster) than
      // it drove, so as not to take the fastest lap by a wide margin.
      int32_t best = laps[0];
      for (size_t l = 1; l < laps.size(); ++l) best = std::min(best, laps[l] - laps[l - 1]);
      EXPECT_GE(race.post.FastestLapTime[i], best - 2 * kFrameMs) << i + 1;
      if (i == 0) {
        EXPECT_NEAR(race.post.FastestLapTime[i], best, 2 * kFrameMs);
      }
    } else {
      EXPECT_GT(race.post.FinishTime[i], lastFinish) << i + 1;
    }
    EXPECT_GT(race.post.FastestLapTime[i], 0) << i + 1;
    order.push_back(i);
  }
  EXPECT_GE(finishers, 1);
  EXPECT_EQ(race.post.FastestLapId, fastest + 1);
  // The positions of the cars running follow the finish times.
  std::sort(order.begin(), order.end(),
            [&](int32_t a, int32_t b) { return race.post.FinishTime[a] < race.post.FinishTime[b]; });
  for (int32_t k = 0; k < running; ++k) EXPECT_EQ(race.post.PlayerPosition[order[size_t(k)]], k + 1) << k;

  // The same seed again in this process: the same frames and results.
  ExpectSameRace(RunRace(kSeed), race);

  // ... and in a separate process of this same program.
  TempDir dir;
  const std::string out = dir.Path() + "/digest";
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  const std::string command = "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX -u GTEST_OUTPUT VELVANE_RACE_DIGEST='" + out + "' '" + self +
                              "' --gtest_also_run_disabled_tests"
                              " --gtest_filter=AiFullRaceTest.DISABLED_WritesTheRaceDigest >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream digest(out);
  uint64_t theirs = 0;
  ASSERT_TRUE(digest >> theirs);
  EXPECT_EQ(theirs, race.Digest());
}

// Run by the test above in a child process: the race of the seed, its
// digest written where the parent asks.
TEST_F(AiFullRaceTest, DISABLED_WritesTheRaceDigest) {
  const char* path = std::getenv("VELVANE_RACE_DIGEST");
  ASSERT_NE(path, nullptr);
  const FullRace race = RunRace(kSeed);
  std::ofstream(path) << race.Digest() << "\n";
}


// A player who presses the throttle at the start signal pulls away
// briskly, and his driven wheels grip again within three seconds (they
// spun on the first gear's limiter for three and a half seconds once,
// the car crawling at 28 km/h after two).
TEST_F(AiFullRaceTest, ThePlayerPullsAwayFromTheSignalWithoutLongWheelspin) {
  game->SetRaceSeed(kSeed);
  BuildRace(kCars, 0, 1, 3);
  AimPursuits();
  static_cast<PursuitPlayer&>(*game->RacePlayers()[0]).pursuit.Axis(1, -100000, 0, 0.0f);
  const Car& car = *game->RacePlayers()[0]->car;
  float at2s = 0.0f, at3s = 0.0f, wheelAt3s = 0.0f;
  for (int frame = 0; frame < 1000 && game->Session()->raceTime < 3000; ++frame) {
    Frame(10);
    const int32_t now = game->Session()->raceTime;
    const Vector3& v = car.Body().linearVelocity;
    const float speed = std::sqrt(v.x * v.x + v.z * v.z);
    if (now <= 2000) at2s = speed;
    at3s = speed;
    const Drivetrain& d = const_cast<Car&>(car).GetDrivetrain();
    wheelAt3s = d.differentials[0].spin * d.gearbox.drivenRadius;
  }
  EXPECT_GT(at2s * 3.6f, 32.0f);
  EXPECT_GT(at3s * 3.6f, 50.0f);
  EXPECT_LT(wheelAt3s, 1.15f * at3s);
  game->TeardownMode();
}

// Not a check: the table by which the demo data was tuned. Ten race seeds
// of three laps, each run to the results (the race ends as the player
// finishes; the cars behind him are placed by estimate): cars that did
// every lap, cars wrecked (the others reach the results running), cars put
// back on the track, the longest a car still in the race stood still, when
// the race ended, the player's place (or W and when his car was wrecked),
// and each finisher's gap to the winner. Run it on an optimised build:
//   test_ai --gtest_also_run_disabled_tests --gtest_filter='*TableOfTenSeeds'
TEST_F(AiFullRaceTest, DISABLED_TableOfTenSeeds) {
  int32_t finished = 0, wrecked = 0, resets = 0, longestStillMs = 0;
  std::printf("seed finished wrecked resets still(s) end(s) player gaps at the finish (s)\n");
  int32_t laps = 0;
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    const FullRace race = RunRace(seed, 1, 3);
    std::vector<int32_t> finishMs;
    for (const auto& done : race.lapDoneMs)
      if (int32_t(done.size()) == race.laps) finishMs.push_back(done.back());
    std::sort(finishMs.begin(), finishMs.end());
    const int32_t wrecks = int32_t(std::count_if(race.wreckedMs.begin(), race.wreckedMs.end(), [](int32_t t) { return t >= 0; }));
    std::string gaps;
    for (size_t k = 1; k < finishMs.size(); ++k) {
      char gap[32];
      std::snprintf(gap, sizeof gap, " +%.1f", (finishMs[k] - finishMs[0]) / 1000.0);
      gaps += gap;
    }
    // The player's place, or when his car was wrecked.
    char player[32];
    if (race.wreckedMs[0] >= 0) std::snprintf(player, sizeof player, "W%.0f", race.wreckedMs[0] / 1000.0);
    else std::snprintf(player, sizeof player, "%d", race.post.PlayerPosition[0]);
    std::printf("%4u %8zu %7d %6d %8.1f %6.1f %6s%s\n", seed, finishMs.size(), wrecks, race.teleports,
                race.longestStillMs / 1000.0, race.endMs / 1000.0, player, gaps.c_str());
    finished += int32_t(finishMs.size());
    wrecked += wrecks;
    resets += race.teleports;
    longestStillMs = std::max(longestStillMs, race.longestStillMs);
    laps = race.laps;
  }
  std::printf("mean %8.1f %7.1f %6.1f %8.1f (longest); %d laps\n", finished / 10.0, wrecked / 10.0, resets / 10.0,
              longestStillMs / 1000.0, laps);
}

// The player in the hatchback (car row 1, class B): the class's computer
// drivers bring the pickup, the muscle car, the van and the buggy, so every
// demo car built from a shape is on the grid, each loaded from its files
// with its own body, crash meshes, mass, engine, tyres and toughness. Every
// one of them drives the lap, cars of most of them come out of it dented,
// and one seed repeats the race.
TEST_F(AiFullRaceTest, AGridOfEveryOtherDemoCarRacesALap) {
  LoadCarFiles();
  const FullRace race = RunRace(kSeed + 2, 1, 1, kNominalLapMs, 1);
  EXPECT_EQ(std::set<int32_t>(race.carRows.begin(), race.carRows.end()), (std::set<int32_t>{1, 2, 3, 4, 5}));
  // Each car wears its own body: a crash mesh on every car, and a body
  // box per row, the same for cars of one row and different between rows.
  EXPECT_EQ(std::count(race.crashMeshes.begin(), race.crashMeshes.end(), true), kCars);
  std::map<int32_t, Vector3> boxes;
  std::set<std::vector<float>> shapes;
  for (int32_t i = 0; i < kCars; ++i) {
    const Vector3& box = race.bodyBoxes[size_t(i)];
    const auto [first, fresh] = boxes.emplace(race.carRows[size_t(i)], box);
    if (fresh) shapes.insert({box.x, box.y, box.z});
    EXPECT_EQ(first->second.x, box.x) << "player " << i + 1;
    EXPECT_EQ(first->second.z, box.z) << "player " << i + 1;
  }
  EXPECT_EQ(shapes.size(), size_t(5));
  EXPECT_EQ(race.overs, 1);
  EXPECT_EQ(race.post.Result, RESULT_FINISHED);
  EXPECT_LT(race.longestStuckMs, 10000);
  std::map<int32_t, int32_t> lapped, knocked;
  for (int32_t i = 0; i < kCars; ++i) {
    const auto& laps = race.lapDoneMs[size_t(i)];
    for (size_t l = 0; l < laps.size(); ++l)
      EXPECT_LT(laps[l] - (l ? laps[l - 1] : 0), 3 * kNominalLapMs) << "player " << i + 1;
    lapped[race.carRows[size_t(i)]] += int32_t(laps.size()) == race.laps;
    knocked[race.carRows[size_t(i)]] += race.damage[size_t(i)] > 0.0f;
  }
  for (int32_t row = 1; row <= 5; ++row) {
    EXPECT_GE(lapped[row], 1) << "no car of row " << row << " did its lap";
  }
  int32_t rowsKnocked = 0;
  for (const auto& [row, n] : knocked) rowsKnocked += n > 0;
  EXPECT_GE(rowsKnocked, 3);
  ExpectSameRace(RunRace(kSeed + 2, 1, 1, kNominalLapMs, 1), race);
}

// Each demo car alone under the pursuit driver, from its files: flat out
// from a standing start along the hills circuit's 330 m start straight
// (its time to 100 km/h and its speed at the straight's end, km/h), and a
// lap of the demo loop at the driver's cruising speed (s). Every car
// finishes its lap, and no two drive alike: each runs on its own engine,
// gears, differentials and suspension, so sprints, speeds and laps all
// differ.
struct CarDrive {
  float endKmh = 0.0f;
  int32_t to100Ms = -1, lapMs = -1;
};

TEST_F(AiFullRaceTest, EveryDemoCarDrivesInItsOwnWay) {
  LoadCarFiles();
  UseGameLevels();
  constexpr int32_t kDemoCars = 6;
  std::vector<CarDrive> drives(kDemoCars);
  std::printf("car 0-100(s) at 330 m(km/h) lap(s)\n");
  for (int32_t car = 0; car < kDemoCars; ++car) {
    CarDrive& d = drives[size_t(car)];
    // The sprint: flat out until the straight's end (x = 300 m).
    game->SetRaceSeed(kSeed);
    BuildRace(1, 0, kHillsLevel, 1, car);
    AimPursuits();
    auto& pursuit = static_cast<PursuitPlayer&>(*game->RacePlayers()[0]).pursuit;
    pursuit.cruiseSpeed = 90.0f;
    const Car& sprinter = *game->RacePlayers()[0]->car;
    for (int frame = 0; frame < 60000 / kFrameMs && sprinter.Body().Position().x < 300.0f; ++frame) {
      Frame(kFrameMs);
      const Vector3& v = sprinter.Body().linearVelocity;
      const float kmh = std::sqrt(v.x * v.x + v.z * v.z) * 3.6f;
      if (game->Session()->raceTime > 0) d.endKmh = kmh;
      if (game->Session()->raceTime > 0 && d.to100Ms < 0 && kmh >= 100.0f) d.to100Ms = game->Session()->raceTime;
    }
    game->TeardownMode();
    // The lap.
    game->SetRaceSeed(kSeed);
    BuildRace(1, 0, 1, 1, car);
    AimPursuits();
    messages.clear();
    for (int frame = 0; frame < 3 * kNominalLapMs / kFrameMs && d.lapMs < 0; ++frame) {
      Frame(kFrameMs);
      for (const Message& m : messages)
        if (m.id == msg::kLapDone && m.argument == 1) d.lapMs = game->Session()->raceTime;
      messages.clear();
    }
    game->TeardownMode();
    std::printf("%3d %8.2f %17.1f %6.2f\n", car + 1, d.to100Ms / 1000.0, d.endKmh, d.lapMs / 1000.0);
    EXPECT_GT(d.lapMs, 0) << "car " << car + 1 << " did not finish its lap";
    EXPECT_GT(d.to100Ms, 0) << "car " << car + 1 << " never reached 100 km/h";
  }
  for (size_t a = 0; a < drives.size(); ++a)
    for (size_t b = a + 1; b < drives.size(); ++b) {
      EXPECT_GT(std::fabs(drives[a].endKmh - drives[b].endKmh), 1.0f) << "cars " << a + 1 << " and " << b + 1;
      EXPECT_NE(drives[a].to100Ms, drives[b].to100Ms) << "cars " << a + 1 << " and " << b + 1;
      EXPECT_NE(drives[a].lapMs, drives[b].lapMs) << "cars " << a + 1 << " and " << b + 1;
    }
}

// Each demo car's top speed and its time to 100 km/h from a standing
// start, flat out (the pursuit driver's cruising speed out of reach) along
// the hills circuit's flat start straight; each time the car nears the
// straight's end it is carried 450 m back along it with everything of its
// motion kept, so that the straight never ends, until its speed gains less
// than 1 km/h in 5 s. Every car tops out at a speed of its own that fits
// its kind.
TEST_F(AiFullRaceTest, EveryDemoCarTopsOutAtASpeedOfItsKind) {
  LoadCarFiles();
  UseGameLevels();
  struct Kind {
    const char* name;
    float lowKmh, highKmh;
  };
  const Kind kinds[] = {{"coupe", 180, 240}, {"hatch", 160, 200}, {"pickup", 150, 190},
                        {"muscle", 200, 260}, {"van", 130, 170},  {"buggy", 150, 200}};
  constexpr float kStraightEnd = 290.0f, kCarriedBack = 450.0f;
  constexpr int32_t kLookBackMs = 5000, kLongestMs = 150000;
  std::vector<float> tops;
  std::printf("car kind    0-100(s) top(km/h)\n");
  for (int32_t car = 0; car < int32_t(std::size(kinds)); ++car) {
    game->SetRaceSeed(kSeed);
    BuildRace(1, 0, kHillsLevel, 99, car);
    AimPursuits();
    auto& pursuit = static_cast<PursuitPlayer&>(*game->RacePlayers()[0]).pursuit;
    pursuit.cruiseSpeed = 1000.0f;
    std::vector<Vector3> line;
    for (const AiSector& s : ai_->routes[0].sectors) line.push_back(s.racingLine);
    Car& driven = *game->RacePlayers()[0]->car;
    RigidBody& body = driven.Body();
    std::vector<float> kmhByFrame;
    int32_t to100Ms = -1;
    while (int32_t(kmhByFrame.size()) * kFrameMs < kLongestMs) {
      Frame(kFrameMs);
      const int32_t t = game->Session()->raceTime;
      if (t <= 0) continue;
      const float kmh = std::hypot(body.linearVelocity.x, body.linearVelocity.z) * 3.6f;
      kmhByFrame.push_back(kmh);
      if (to100Ms < 0 && kmh >= 100.0f) to100Ms = t;
      const size_t back = size_t(kLookBackMs / kFrameMs);
      if (kmhByFrame.size() > back && kmh > 100.0f && kmh - kmhByFrame[kmhByFrame.size() - 1 - back] < 1.0f) break;
      if (body.Position().x > kStraightEnd) {
        body.SetPosition(body.Position() - Vector3{kCarriedBack, 0.0f, 0.0f});
        body.flags |= kBodyMoved | kBodyResort;
        driven.World()->UpdateBody(body);
        pursuit.SetLine(line);
      }
    }
    const float top = kmhByFrame.empty() ? 0.0f : *std::max_element(kmhByFrame.begin(), kmhByFrame.end());
    game->TeardownMode();
    const Kind& kind = kinds[size_t(car)];
    std::printf("%3d %-7s %8.2f %9.1f\n", car + 1, kind.name, to100Ms / 1000.0, top);
    EXPECT_GT(to100Ms, 0) << kind.name;
    EXPECT_GE(top, kind.lowKmh) << kind.name;
    EXPECT_LE(top, kind.highKmh) << kind.name;
    tops.push_back(top);
  }
  for (size_t a = 0; a < tops.size(); ++a)
    for (size_t b = a + 1; b < tops.size(); ++b)
      EXPECT_GT(std::fabs(tops[a] - tops[b]), 5.0f) << kinds[a].name << " and " << kinds[b].name;
}

// A car that goes over the hills circuit's bridge wall and falls towards
// the road under it is put back on the bridge it left, at the bridge's
// height, not on the road below nor under the deck (the reset map lists the
// bridge's height over the road below): the player's car after its reset
// (which lets it fall to the ground first), and a computer driver's car as
// soon as it is known to have fallen.
TEST_F(AiFullRaceTest, ACarFallenOffTheBridgeIsPutBackOnTheBridge) {
  UseGameLevels();
  for (const bool computer : {false, true}) {
    SCOPED_TRACE(computer ? "computer driver" : "player");
    game->SetRaceSeed(kSeed);
    BuildRace(computer ? 2 : 1, 0, kHillsLevel, 1);
    AimPursuits();
    // The bridge: the route's sector highest over another far along the lap
    // within a few metres across; the road under it is that other one.
    const auto& sectors = ai_->routes[0].sectors;
    size_t bridge = sectors.size(), under = sectors.size();
    float best = 0.0f;
    for (size_t k = 0; k < sectors.size(); ++k)
      for (size_t j = 0; j < sectors.size(); ++j) {
        const Vector3 a = sectors[k].racingLine, b = sectors[j].racingLine;
        const float across = std::hypot(a.x - b.x, a.z - b.z);
        if (across < 12.0f && a.y - b.y > best) {
          best = a.y - b.y;
          bridge = k;
          under = j;
        }
      }
    ASSERT_LT(bridge, sectors.size());
    ASSERT_GT(best, 6.0f);
    // Race until the start, then throw the car off the bridge's side.
    Player& player = *game->RacePlayers()[computer ? 1 : 0];
    ASSERT_EQ(dynamic_cast<AiPlayer*>(&player) != nullptr, computer);
    for (int frame = 0; frame < 1000 && game->Session()->raceTime < 1000; ++frame) Frame(kFrameMs);
    const Vector3 deck = sectors[bridge].racingLine;
    Vector3 along = sectors[(bridge + 1) % sectors.size()].racingLine - deck;
    along.y = 0.0f;
    along.Normalize();
    const Vector3 across{along.z, 0.0f, -along.x};
    const Vector3 road = sectors[under].racingLine;
    // Over the road below, 11 m to the side of the bridge's middle (clear of
    // its deck and walls), as if thrown over the wall.
    Vector3 drop = road;
    const float side = across.Dot(road - deck);
    drop = drop + across * ((side >= 0.0f ? 11.0f : -11.0f) - side);
    drop.y = deck.y + 1.0f;
    // Thrown, not put down: at the deck's height, moving on away from the
    // bridge, so that it falls.
    RigidBody& body = player.car->Body();
    body.transform = Matrix4::Identity();
    body.transform.SetRow(0, {along.z, 0.0f, -along.x});
    body.transform.SetRow(1, {0.0f, 1.0f, 0.0f});
    body.transform.SetRow(2, along);
    body.SetPosition(drop);
    Matrix4::ToQuaternion(body.transform, body.orientation);
    body.linearVelocity = across * (side >= 0.0f ? 3.0f : -3.0f);
    body.angularVelocity = {};
    body.flags |= kBodyMoved | kBodyResort;
    player.car->World()->UpdateBody(body);
    messages.clear();
    bool reset = false;
    float lowest = drop.y;
    for (int frame = 0; frame < 1000 && !reset; ++frame) {
      Frame(kFrameMs);
      const float y = player.car->Body().Position().y;
      // The computer driver's car is back the moment it rises above where
      // it fell to.
      reset = computer ? lowest < deck.y - 3.0f && y > lowest + 2.0f : Seen(msg::kResetNow);
      lowest = std::min(lowest, y);
    }
    if (!computer) {
      ASSERT_LT(lowest, road.y + 3.0f) << "the car never came down to the road under the bridge";
    }
    ASSERT_TRUE(reset) << "the car fallen off the bridge was never put back";
    for (int frame = 0; frame < 5; ++frame) Frame(kFrameMs);
    const Vector3 at = player.car->Body().Position();
    // Back on the bridge's road, at its height.
    EXPECT_GT(at.y, deck.y - 2.0f);
    float nearest = 1e9f;
    for (const auto& s : sectors)
      if (s.racingLine.y > deck.y - 3.0f)
        nearest = std::min(nearest, std::hypot(at.x - s.racingLine.x, at.z - s.racingLine.z));
    EXPECT_LT(nearest, 10.0f);
    game->TeardownMode();
  }
}

// The hills circuit's level as the game races it, over its own two laps:
// a one-lap sprint is decided by the pack leaving the grid together onto
// the long straight (most of the race's contact comes in its first 300 m),
// and its slowest driver often crosses the line just behind the player,
// who ends the race. Over two laps every computer driver does every lap.
TEST_F(AiFullRaceTest, EightCarsLapTheHillsCircuitAndOneSeedRepeatsTheRace) {
  // The real level list: the hills circuit's stage.
  UseGameLevels();
  const FullRace race = RunRace(kSeed + 1, kHillsLevel, 0, kHillsLapMs);
  EXPECT_EQ(race.laps, 2);
  EXPECT_EQ(race.starts, 1);
  EXPECT_EQ(race.overs, 1);
  EXPECT_EQ(race.post.Result, RESULT_FINISHED);
  EXPECT_LT(race.longestStuckMs, 10000);
  // The player drives both laps clean (round the hairpin, over the crest
  // after it, round the loop and over the bridge), and every computer
  // driver finishes both before him, unwrecked, every lap within three
  // nominal ones.
  for (int32_t i = 0; i < kCars; ++i) {
    const auto& laps = race.lapDoneMs[size_t(i)];
    EXPECT_EQ(race.wreckedMs[size_t(i)], -1) << "player " << i + 1;
    EXPECT_EQ(int32_t(laps.size()), race.laps) << "player " << i + 1;
    for (size_t l = 0; l < laps.size(); ++l)
      EXPECT_LT(laps[l] - (l ? laps[l - 1] : 0), 3 * kHillsLapMs) << "player " << i + 1 << " lap " << l + 1;
  }
  ExpectSameRace(RunRace(kSeed + 1, kHillsLevel, 0, kHillsLapMs), race);
}

}  // namespace
}  // namespace vv::test
