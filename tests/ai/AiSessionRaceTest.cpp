// A race on the race session: a player on a scripted pursuit of the racing
// line against seven computer drivers made through the AI, on the demo
// loop of the demo archive, from the start signal until every car has done
// a lap; twice, with the same cars frame by frame.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "DemoCarBody.h"
#include "DemoLoopLevel.h"
#include "PursuitInputController.h"
#include "ai/AiDrivers.h"
#include "ai/driver/AiPlayer.h"
#include "ai/trackdata/AiTrackData.h"
#include "ai/trackdata/AiTrackSectors.h"
#include "core/MersenneTwister.h"
#include "core/MessageQueue.h"
#include "core/PropertyDbFile.h"
#include "core/QfsManager.h"
#include "game/race/LocalRaceSession.h"

namespace vv::test {
namespace {

class DemoBodyAi : public AiPlayer {
 public:
  using AiPlayer::AiPlayer;

 protected:
  void LoadCarAssets(Car& car, LoadingProgress*) override { BuildDemoBody(car); }
};

class PursuitPlayer : public Player {
 public:
  PursuitPlayer() : Player(1) {}
  // Made once the track's racing line is known.
  std::unique_ptr<PursuitInputController> pursuit;

 protected:
  void LoadCarAssets(Car& car, LoadingProgress*) override { BuildDemoBody(car); }
};

struct SessionRun {
  std::vector<uint64_t> hashes;
  std::vector<int32_t> lapMs;
  int resets = 0;
};

SessionRun RunSessionRace() {
  MountArchive(VELVANE_DEMO_ARCHIVE);
  LoadBinaryDatabase(kPropertyDbPath);
  LevelTable::Install<DemoLoopLevel>();
  LevelTable::Acquire();
  GameAiDrivers::Install<AiDrivers>();
  GameAiDrivers::Acquire();
  MessageQueue* queue = MessageQueue::Acquire();
  AiTrackData* data = AiTrackData::Acquire();
  routeSectorSearch = data;
  AiTrackSectors sectors(*data);
  trackSectors = &sectors;
  Player::race = PlayerRaceContext{};
  MersenneTwister::Program().Seed(99);

  SessionRun run;
  {
    auto session = std::make_unique<LocalRaceSession>();
    PursuitPlayer human;
    std::vector<std::unique_ptr<AiPlayer>> drivers;
    std::vector<Player*> everyone{&human};
    session->AddParticipant(human);
    session->AddViewParticipant(human);
    for (int n = 2; n <= 8; ++n) {
      drivers.push_back(std::make_unique<DemoBodyAi>(n, n - 1, 0));
      drivers.back()->startSlot = n;
      session->AddParticipant(*drivers.back());
      everyone.push_back(drivers.back().get());
    }
    session->LoadLevel(nullptr);
    std::vector<Vector3> line;
    for (const AiSector& s : data->routes[0].sectors) line.push_back(s.racingLine);
    human.pursuit = std::make_unique<PursuitInputController>(line);
    human.pursuit->car = human.car;
    human.input = human.pursuit.get();
    auto send = [&](int32_t id, int32_t argument) {
      Message m;
      m.id = id;
      m.argument = argument;
      m.SetCategory();
      queue->Send(m);
    };
    send(2001, 0);
    // The race screen's start: every participant's driving state reset.
    for (Player* p : everyone) p->ResetAiState(0);
    send(2010, 3000);
    for (Player* p : everyone) p->controlsLocked = false;
    run.lapMs.assign(everyone.size(), -1);
    // At most three times a clean lap's 45 s.
    for (int frame = 0; frame < 3 * 45000 / 20; ++frame) {
      human.pursuit->SetTime(session->raceTime);
      session->Update(20);
      queue->Process(20);
      uint64_t h = 1469598103934665603ull;
      bool all = true;
      for (size_t i = 0; i < everyone.size(); ++i) {
        Player& p = *everyone[i];
        const Matrix4& m = p.car->Body().transform;
        for (const uint8_t* b = reinterpret_cast<const uint8_t*>(&m); b < reinterpret_cast<const uint8_t*>(&m + 1); ++b)
          h = (h ^ *b) * 1099511628211ull;
        if (run.lapMs[i] < 0 && p.lap >= 1) run.lapMs[i] = session->raceTime;
        all = all && run.lapMs[i] >= 0;
        run.resets += p.ghostActive && p.ghostMs == AiPlayer::kGhostMs;
      }
      run.hashes.push_back(h);
      if (all) break;
    }
    session->Stop();
    session->UnloadLevel();
    session.reset();  // before its participants
  }
  trackSectors = nullptr;
  routeSectorSearch = nullptr;
  AiTrackData::Release();
  MessageQueue::Release();
  GameAiDrivers::Release();
  GameAiDrivers::Install(nullptr);
  LevelTable::Release();
  LevelTable::Install(nullptr);
  FreePropertyDb();
  MountArchive(nullptr);
  Player::race = PlayerRaceContext{};
  AiPlayer::aiRace = AiRace{};
  return run;
}

TEST(AiSessionRace, APlayerAndSevenDriversLapAndTheRaceRepeatsFrameByFrame) {
  const SessionRun first = RunSessionRace();
  for (size_t i = 0; i < first.lapMs.size(); ++i) {
    EXPECT_GT(first.lapMs[i], 0) << "participant " << i + 1;
  }
  EXPECT_LE(first.resets, 8);
  const SessionRun second = RunSessionRace();
  EXPECT_EQ(second.lapMs, first.lapMs);
  ASSERT_EQ(second.hashes.size(), first.hashes.size());
  for (size_t f = 0; f < first.hashes.size(); ++f) ASSERT_EQ(second.hashes[f], first.hashes[f]) << "frame " << f;
}

}  // namespace
}  // namespace vv::test
