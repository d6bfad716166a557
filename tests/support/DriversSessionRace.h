#pragma once

// A race of eight on the race session alone (no game flow, no rules): the
// player on a pursuit of the racing line and seven computer drivers of
// class `Ai` (an AiPlayer), on the demo loop of the demo archive. The
// player's car has the demo car's body, or is loaded from its files as the
// game loads it (then `Ai` should load its cars too; loading needs the
// current renderer and texture cache). Built and started (2001, the countdown,
// controls unlocked) by the constructor; torn down by the destructor.

#include <functional>
#include <memory>
#include <vector>

#include "DemoBodyAi.h"
#include "DemoCarBody.h"
#include "DemoLoopLevel.h"
#include "PursuitInputController.h"
#include "RaceHarness.h"
#include "RaceRecorders.h"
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

template <class Ai = DemoBodyAi>
class DriversSessionRace {
 public:
  class PursuitPlayer : public Player {
   public:
    PursuitPlayer() : Player(1) {}
    // Made once the track's racing line is known.
    std::unique_ptr<PursuitInputController> pursuit;
    bool loadFiles = false;

   protected:
    void LoadCarAssets(Car& car, LoadingProgress* progress) override {
      if (loadFiles)
        Player::LoadCarAssets(car, progress);
      else
        BuildDemoBody(car);
    }
  };

  // `archive`: the packed demo archive; `seed`: the program generator's;
  // `loadFiles`: the player's car from its files; `beforeLoad`: runs once
  // the database is read, before the level loads (for services that read
  // the database).
  DriversSessionRace(const char* archive, uint32_t seed, bool loadFiles = false,
                     const std::function<void()>& beforeLoad = {}) {
    human.loadFiles = loadFiles;
    MountArchive(archive);
    LoadBinaryDatabase(kPropertyDbPath);
    if (beforeLoad) beforeLoad();
    LevelTable::Install<DemoLoopLevel>();
    LevelTable::Acquire();
    GameAiDrivers::Install<AiDrivers>();
    GameAiDrivers::Acquire();
    queue = MessageQueue::Acquire();
    data_ = AiTrackData::Acquire();
    routeSectorSearch = data_;
    sectors_ = std::make_unique<AiTrackSectors>(*data_);
    trackSectors = sectors_.get();
    Player::race = PlayerRaceContext{};
    MersenneTwister::Program().Seed(seed);

    session = std::make_unique<LocalRaceSession>();
    everyone.push_back(&human);
    session->AddParticipant(human);
    session->AddViewParticipant(human);
    for (int n = 2; n <= 8; ++n) {
      drivers.push_back(std::make_unique<Ai>(n, n - 1, 0));
      drivers.back()->startSlot = n;
      session->AddParticipant(*drivers.back());
      everyone.push_back(drivers.back().get());
    }
    session->LoadLevel(nullptr);
    std::vector<Vector3> line;
    for (const AiSector& s : data_->routes[0].sectors) line.push_back(s.racingLine);
    human.pursuit = std::make_unique<PursuitInputController>(line);
    human.pursuit->car = human.car;
    human.input = human.pursuit.get();
    Send(2001, 0);
    // The race screen's start: every participant's driving state reset.
    for (Player* p : everyone) p->ResetAiState(0);
    Send(2010, 3000);
    for (Player* p : everyone) p->controlsLocked = false;
  }

  ~DriversSessionRace() {
    session->Stop();
    session->UnloadLevel();
    session.reset();  // before its participants
    everyone.clear();
    drivers.clear();
    human_.reset();
    trackSectors = nullptr;
    routeSectorSearch = nullptr;
    sectors_.reset();
    AiTrackData::Release();
    ReleaseRaceServices();
    AiPlayer::aiRace = AiRace{};
  }

  // One frame of the race and the queue.
  void Frame(int32_t ms) {
    human.pursuit->SetTime(session->raceTime);
    session->Update(ms);
    queue->Process(ms);
  }

  void Send(int32_t id, int32_t argument) {
    Message m;
    m.id = id;
    m.argument = argument;
    m.SetCategory();
    queue->Send(m);
  }

  MessageQueue* queue = nullptr;
  std::unique_ptr<LocalRaceSession> session;

 private:
  // Made before the cars, so that they record as the game's do.
  RaceRecorders recorders_;
  std::unique_ptr<PursuitPlayer> human_ = std::make_unique<PursuitPlayer>();

 public:
  PursuitPlayer& human = *human_;
  std::vector<std::unique_ptr<Ai>> drivers;
  std::vector<Player*> everyone;  // the player first

 private:
  AiTrackData* data_ = nullptr;
  std::unique_ptr<AiTrackSectors> sectors_;
};

}  // namespace vv::test
