// Replay files of a race on the demo loop: a race recorded, saved, its
// recordings dropped, loaded back and played; files that must load nothing
// leave the race's recordings as they were and start no replay; single-car
// files.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RaceHarness.h"
#include "RecordedKeyframes.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "core/LittleEndian.h"
#include "game/GameMessages.h"
#include "game/GameReplay.h"
#include "core/QfsManager.h"
#include "core/SaveFile.h"
#include "car/Car.h"
#include "car/Engine.h"
#include "game/flow/RaceData.h"
#include "game/race/Player.h"
#include "replay/RaceEventLog.h"
#include "replay/RaceRecordings.h"
#include "replay/ReplayCarRecorders.h"

namespace vv {
namespace {

constexpr int kAccelerate = 2;
// The position channels' step, and the velocity channels'.
constexpr float kPositionQuantum = 0.001f;
constexpr float kVelocityQuantum = 0.01f;

// The game's recorders, noting each car's body as a step records it and as
// a step's playback leaves it.
class NotingRecorders : public ReplayCarRecorders {
 public:
  struct Seen {
    Vector3 position, velocity;
  };
  void StepCar(Car& car, bool recording) override {
    ReplayCarRecorders::StepCar(car, recording);
    auto& notes = recording ? live : played;
    notes[car.GetParticipant().playerNumber][car.clockMs] = {car.Body().Position(), car.Body().linearVelocity};
  }
  std::map<int32_t, std::map<int32_t, Seen>> live, played;
};

class ReplayLoadTest : public ::testing::Test {
 protected:
  void Begin(int participants, int32_t untilMs, int32_t rules = GR_DEFAULT) {
    std::filesystem::current_path(dir_.Path());
    race = std::make_unique<test::RaceHarness>(VELVANE_DEMO_ARCHIVE, participants);
    Player::race.rulesKind = rules;
    CarRecorders::Release();
    CarRecorders::Install<NotingRecorders>();
    recorders = static_cast<NotingRecorders*>(CarRecorders::Acquire());
    for (size_t i = 0; i < race->players.size(); ++i) {
      auto& c = race->players[i]->controller;
      c.Hold(kAccelerate, -3000, 60000);
      // Each car its own line, so they touch and part.
      c.Axis(0, 1000 + int32_t(i) * 700, 1600 + int32_t(i) * 700, i % 2 ? 0.6f : -0.6f);
    }
    race->Load();
    race->StartRace();
    while (race->session->raceTime < untilMs) race->Frame();
    replay = GameReplay::Instance();
  }
  void TearDown() override {
    if (race) {
      CarRecorders::Release();
      CarRecorders::Install<ReplayCarRecorders>();
      CarRecorders::Acquire();
    }
    race.reset();
    Player::race = PlayerRaceContext{};
    std::filesystem::current_path(std::filesystem::temp_directory_path());
  }
  CarRecorderPair& Pair(size_t i) { return *CarRecorderPair::Of(*race->players[i]->car); }
  std::vector<BitStream> CarStreams() {
    std::vector<BitStream> streams;
    for (size_t i = 0; i < race->players.size(); ++i) streams.push_back(Pair(i).car.stream);
    return streams;
  }
  void DropRecordings() {
    for (auto& p : race->players) ReplayCarRecorders::Stop(*p->car);
  }
  bool Posted(int32_t id) {
    race->Frame();
    for (int32_t seen : race->TakeMessageIds())
      if (seen == id) return true;
    return false;
  }
  std::vector<uint8_t> Bytes(const std::string& name) {
    const std::string text = test::ReadWholeFile(dir_ / ("Replays/" + name + ".rep"));
    return std::vector<uint8_t>(text.begin(), text.end());
  }
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    dir_.Write("Replays/" + name + ".rep", std::string(bytes.begin(), bytes.end()));
  }

  test::TempDir dir_;
  std::unique_ptr<test::RaceHarness> race;
  NotingRecorders* recorders = nullptr;
  GameReplay* replay = nullptr;
};

TEST_F(ReplayLoadTest, AnEightCarRaceSavedAndLoadedPlaysAsItWasRecorded) {
  constexpr int32_t kRaceMs = 12000;
  Begin(8, kRaceMs);
  ASSERT_TRUE(replay->SaveReplay("race"));
  std::vector<std::vector<CarKeyframe>> keyframes;
  size_t expected = 96 + 68 * 8;
  for (size_t i = 0; i < 8; ++i) {
    keyframes.push_back(test::CarKeyframesOf(Pair(i).car.stream));
    ASSERT_EQ(int32_t(keyframes.back().size()), Pair(i).car.count);
    ASSERT_GT(Pair(i).car.count, kRaceMs / 200);
    expected += 24 + 138 * size_t(Pair(i).car.count) + 576 * size_t(Pair(i).driver.count) + 8;
  }
  EXPECT_EQ(Bytes("race").size(), expected);

  DropRecordings();
  race->TakeMessageIds();
  ASSERT_TRUE(replay->LoadReplay("race", false));
  // Keyframes coded again from their decoded values: the same times, flags
  // and counts.
  const std::vector<BitStream> loaded = CarStreams();
  for (size_t i = 0; i < 8; ++i) {
    const std::vector<CarKeyframe> again = test::CarKeyframesOf(loaded[i]);
    ASSERT_EQ(again.size(), keyframes[i].size()) << "car " << i;
    for (size_t k = 0; k < again.size(); ++k) {
      const CarKeyframe &a = keyframes[i][k], &b = again[k];
      ASSERT_TRUE(a.time == b.time && a.active == b.active && a.gearCode == b.gearCode && a.ejected == b.ejected &&
                  a.resetting == b.resetting && a.reversing == b.reversing && a.alternateLook == b.alternateLook)
          << "car " << i << " keyframe " << k;
    }
  }
  Player::race.replayPlayback = true;
  ASSERT_TRUE(Posted(msg::kReplayStart));
  while (race->session->raceTime < kRaceMs - 200) race->Frame();
  Player::race.replayPlayback = false;
  int compared = 0;
  for (size_t i = 0; i < 8; ++i) {
    const int32_t number = race->players[i]->playerNumber;
    // The step that reaches the last keyframe rewinds: the one before it
    // is the last applied.
    for (size_t k = 0; k + 2 < keyframes[i].size(); ++k) {
      const CarKeyframe& key = keyframes[i][k];
      if (!key.active || key.ejected) continue;
      const auto& live = recorders->live[number];
      const auto& played = recorders->played[number];
      ASSERT_TRUE(live.count(key.time) && played.count(key.time)) << "car " << i << " at " << key.time;
      const auto& a = live.at(key.time);
      const auto& b = played.at(key.time);
      for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR((&b.position.x)[axis], (&a.position.x)[axis], kPositionQuantum) << i << " " << key.time;
        EXPECT_NEAR((&b.velocity.x)[axis], (&a.velocity.x)[axis], kVelocityQuantum) << i << " " << key.time;
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 8 * 40);

  // The loaded race saved again and loaded gives the same recordings.
  ASSERT_TRUE(replay->SaveReplay("again"));
  EXPECT_EQ(Bytes("again").size(), Bytes("race").size());
  DropRecordings();
  ASSERT_TRUE(replay->LoadReplay("again", false));
  for (size_t i = 0; i < 8; ++i) EXPECT_TRUE(test::SameBits(Pair(i).car.stream, loaded[i])) << "car " << i;
}

// A game killed while it keeps the race watched again leaves the replay
// file it had or the new one, whole, never a part of one; the file left
// loads.
TEST_F(ReplayLoadTest, AKilledSaveLeavesTheOldReplayOrTheNewOneWhole) {
  Begin(2, 1500);
  ASSERT_TRUE(replay->SaveReplay("last"));
  const std::vector<uint8_t> before = Bytes("last");
  while (race->session->raceTime < 6000) race->Frame();
  ASSERT_TRUE(replay->SaveReplay("new"));
  const std::vector<uint8_t> after = Bytes("new");
  ASSERT_GT(after.size(), before.size());
  std::mt19937 random(140);
  for (int round = 0; round < 40; ++round) {
    Put("last", before);
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The new replay and the old file by turns, both through the game's
      // save, with a byte down the pipe after each.
      for (;;) {
        replay->SaveReplay("last");
        SaveFile("Replays/last.rep", before.data(), before.size(), "the replay");
        (void)!::write(done[1], "s", 1);
      }
    }
    ::close(done[1]);
    // The kill comes while the saves go on, however slow the machine.
    char byte = 0;
    ASSERT_EQ(::read(done[0], &byte, 1), 1);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(done[0]);
    const std::vector<uint8_t> now = Bytes("last");
    ASSERT_TRUE(now == before || now == after) << "round " << round << ": " << now.size() << " bytes";
  }
  DropRecordings();
  ASSERT_TRUE(replay->LoadReplay("last", false));
}

// A file that does not load whole changes no recording and starts no
// replay; standard error names the file and the reason.
TEST_F(ReplayLoadTest, FilesThatDoNotLoadWholeChangeNothing) {
  Begin(2, 1500);
  ASSERT_TRUE(replay->SaveReplay("good"));
  const std::vector<uint8_t> good = Bytes("good");
  std::vector<uint8_t> cut(good.begin(), good.end() - 20), wrongCount = good, badTag = good;
  StoreLE32(&wrongCount[8], 3);
  StoreLE32(&badTag[96 + 68 * 2], 0x12345678);
  Put("cut", cut);
  Put("count", wrongCount);
  Put("tag", badTag);
  // The recordings of the race are made different from the file's.
  while (race->session->raceTime < 2500) race->Frame();
  const std::vector<BitStream> before = CarStreams();
  race->TakeMessageIds();
  const struct {
    const char* name;
    const char* said;
  } cases[] = {{"cut", "Replays/cut.rep cannot be loaded (participant 1, "},
               {"count", "(it holds 3 participants, the race 2)"},
               {"tag", "unknown car chunk tag 0x12345678"},
               {"missing", "Replays/missing.rep cannot be loaded (not found)"}};
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(replay->LoadReplay(c.name, false)) << c.name;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(said.find("Velvane 2: the replay "), std::string::npos) << said;
    for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(test::SameBits(Pair(i).car.stream, before[i])) << c.name;
    EXPECT_FALSE(Posted(msg::kReplayStart)) << c.name;
  }
  // The good one still loads.
  ASSERT_TRUE(replay->LoadReplay("good", false));
  EXPECT_TRUE(Posted(msg::kReplayStart));
}

TEST_F(ReplayLoadTest, ASingleCarFileIsReadByItsOwnLoaderOnly) {
  Begin(2, 1500);
  ASSERT_TRUE(replay->SaveCarRecording(0, "car0"));
  const BitStream recorded = Pair(0).car.stream;
  const int32_t count = Pair(0).car.count;
  const std::vector<uint8_t> file = Bytes("car0");
  EXPECT_EQ(file.size(), 12 + 138 * size_t(count));
  EXPECT_EQ(LoadLE32(file.data()), 0x5151000bu);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(replay->LoadReplay("car0", false));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("REPL"), std::string::npos);

  DropRecordings();
  EXPECT_FALSE(replay->SaveCarRecording(0, "empty"));  // nothing recorded
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Replays/empty.rep"));
  EXPECT_FALSE(replay->LoadCarRecording(0, "missing"));
  ASSERT_TRUE(replay->LoadCarRecording(0, "car0"));
  EXPECT_EQ(Pair(0).car.count, count);
  EXPECT_TRUE(test::SameBits(Pair(0).car.stream, recorded));
  EXPECT_FALSE(replay->LoadCarRecording(5, "car0"));
}

// Watching a stunt again after its end (what R does): the file written
// after the race's end carries the events logged up to it, and its replay
// (2002) sends them again at their times.
TEST_F(ReplayLoadTest, AStuntWatchedAgainPlaysTheEventsItLogged) {
  GameRaceEventLog::Install<RaceEventLog>();
  GameRaceEventLog::Acquire();
  Begin(1, 1000, GR_STUNT);
  race->Send(6001, 77);
  while (race->session->raceTime < 1500) race->Frame();
  race->Send(msg::kRaceOver, 0);
  // After the end, nothing more is logged.
  race->Send(6002, 78);
  race->Frame();
  ASSERT_TRUE(replay->SaveReplay("last"));
  ASSERT_TRUE(replay->LoadReplay("last", false));
  EXPECT_TRUE(Posted(msg::kReplayStart));
  race->messages.clear();
  while (race->session->raceTime < 1500) race->Frame();
  int launches = 0, late = 0;
  for (const Message& m : race->messages) {
    launches += m.id == 6001 && m.argument == 77;
    late += m.id == 6002 && m.argument == 78;
  }
  EXPECT_EQ(launches, 1);
  EXPECT_EQ(late, 0);
  race.reset();
  GameRaceEventLog::Release();
  GameRaceEventLog::Install(nullptr);
}

// A stunt's tutorial: the race recorded with its events, its file put
// where the tutorials are, read from the disk once no archive is mounted,
// and loaded as a tutorial: the tutorial starts (2004) and its log, with
// the events' race times, replaces the race's.
TEST_F(ReplayLoadTest, ATutorialBringsItsRecordingsAndItsEventLog) {
  GameRaceEventLog::Install<RaceEventLog>();
  RaceEventLog* log = static_cast<RaceEventLog*>(GameRaceEventLog::Acquire());
  Begin(1, 1000, GR_STUNT);
  ASSERT_EQ(log->GetMode(), RaceEventLog::kRecording);
  race->Send(6001, 77);
  while (race->session->raceTime < 1500) race->Frame();
  const int saved = log->Count();
  ASSERT_GE(saved, 1);
  const auto find = [log](int32_t id, int32_t argument) {
    for (int i = 0; i < log->Count(); ++i)
      if (log->EntryAt(i).message.id == id && log->EntryAt(i).message.argument == argument) return i;
    return -1;
  };
  const int mine = find(6001, 77);
  ASSERT_GE(mine, 0);
  const int32_t eventMs = log->EntryAt(mine).timeMs;
  ASSERT_TRUE(replay->SaveReplay("tutorial"));
  const std::vector<uint8_t> file = Bytes("tutorial");
  dir_.Write("data/Tutorials/Jump.rep", std::string(file.begin(), file.end()));
  // The race goes on and logs another event.
  race->Send(6002, 78);
  race->Frame();
  ASSERT_GE(find(6002, 78), 0);

  MountArchive(nullptr);
  race->TakeMessageIds();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(replay->LoadReplay("Missing", true));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("data/Tutorials/Missing.rep cannot be loaded (not found)"),
            std::string::npos);
  ASSERT_TRUE(replay->LoadReplay("Jump", true));
  replay->StartTutorialReplay();
  EXPECT_TRUE(Player::race.tutorial);
  EXPECT_TRUE(Posted(msg::kTutorialStart));
  EXPECT_EQ(log->Count(), saved);
  EXPECT_EQ(find(6002, 78), -1);
  ASSERT_EQ(find(6001, 77), mine);
  EXPECT_EQ(log->EntryAt(mine).timeMs, eventMs);

  // The tutorial plays its log (the race's own was recording when it
  // loaded), and its speedometer shows the recorded revs until the
  // recorded driver leaves the car, then holds them.
  race->messages.clear();
  Car& car = *race->players[0]->car;
  while (race->session->raceTime <= eventMs) race->Frame();
  const auto played = [&](int32_t id, int32_t argument) {
    int n = 0;
    for (const Message& m : race->messages) n += m.id == id && m.argument == argument;
    return n;
  };
  EXPECT_EQ(played(6001, 77), 1);
  EXPECT_EQ(log->Count(), saved);
  const float revs = car.tutorialEngineSpeed;
  EXPECT_NEAR(revs, car.GetDrivetrain().engine.spin * Engine::kRadPerSecondToRpm, 1.0f);
  EXPECT_GT(revs, 0.0f);
  replay->OnTutorialDriverLanded();
  while (race->session->raceTime <= eventMs + 300) race->Frame();
  EXPECT_EQ(car.tutorialEngineSpeed, revs);
  EXPECT_NE(car.GetDrivetrain().engine.spin * Engine::kRadPerSecondToRpm, revs);

  // The stunt that follows the tutorial logs its own events afresh.
  race->Send(msg::kRaceStart, 0);
  race->Send(6002, 79);
  EXPECT_EQ(log->GetMode(), RaceEventLog::kRecording);
  EXPECT_EQ(log->Count(), 1);
  EXPECT_EQ(find(6002, 79), 0);
  race.reset();
  GameRaceEventLog::Release();
  GameRaceEventLog::Install(nullptr);
}

}  // namespace
}  // namespace vv
