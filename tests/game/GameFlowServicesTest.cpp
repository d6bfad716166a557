// The game object's calls into the services of the subsystems above it
// (profile, loading screen, network clock, replays), in the order it makes
// them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Message.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/GameClockSync.h"
#include "game/flow/GameFlow.h"
#include "game/GameFrontEnd.h"
#include "game/GameLoadingScreen.h"
#include "game/GameProfile.h"
#include "game/GameReplay.h"

namespace vv {
namespace {

std::vector<std::string> calls;

// Logs its own making and end besides the two resets, which shows when the game creates and drops
// it. The distance and ejection calls stay empty because this test does not look at them.
class RecordingProfile : public GameProfile {
 public:
  RecordingProfile() { calls.push_back("profile made"); }
  ~RecordingProfile() override { calls.push_back("profile gone"); }
  void ResetRecordTables() override { calls.push_back("record tables reset"); }
  void Reset() override { calls.push_back("profile reset"); }
  void AddDrivenDistance(float) override {}
  void AddEjectionDistance(float) override {}
  void CountEjection() override {}
};

class RecordingLoadingScreen : public GameLoadingScreen {
 public:
  RecordingLoadingScreen() { calls.push_back("loading screen made"); }
  ~RecordingLoadingScreen() override { calls.push_back("loading screen gone"); }
  void LoadList(const char* file) override { calls.push_back(std::string("list ") + file); }
};

class RecordingClockSync : public GameClockSync {
 public:
  void UpdateFromMainLoop(GameTimer& timer) override {
    calls.push_back("clock sync");
    timers.push_back(&timer);
  }
  // Kept only to compare addresses; the timers are never used through these pointers.
  static inline std::vector<Timer*> timers;
};

class RecordingFrontEnd : public GameFrontEnd {
 public:
  void Update(int32_t) override { calls.push_back("front end"); }
  int32_t ActiveController() const override { return -1; }
  void SetStarted() override {}
  void AdvanceLoadingBar(float) override {}
};

TEST(GameFlowServices, ProfileLoadingScreenAndClockSyncInTheirPlaces) {
  // Installing comes before GameFlow::Acquire because the game makes its profile and loading
  // screen there. The clock sync and the front end are acquired by the test itself.
  GameProfile::Install<RecordingProfile>();
  GameLoadingScreen::Install<RecordingLoadingScreen>();
  GameClockSync::Install<RecordingClockSync>();
  GameFrontEnd::Install<RecordingFrontEnd>();
  GameClockSync::Acquire();
  GameFrontEnd::Acquire();
  calls.clear();
  RecordingClockSync::timers.clear();

  GameFlow* game = GameFlow::Acquire();
  // The record tables are reset before the loading screen is made, and the screen gets its list
  // right after it is made.
  EXPECT_EQ(calls, (std::vector<std::string>{"profile made", "record tables reset", "loading screen made",
                                             "list data/scripts/LoadingScreens/LoadingScreenList.qed"}));
  calls.clear();
  game->LoadSettingsFiles();
  EXPECT_EQ(calls, std::vector<std::string>{"profile reset"});
  calls.clear();
  Message begin;
  begin.id = EVENT_MENU_BEGIN;
  begin.SetCategory();
  game->Queue()->Send(begin);
  game->RunFrame(10, 10);
  game->RunFrame(10, 10);
  // Within each frame the front end is updated before the clock sync, and both run once per frame.
  EXPECT_EQ(calls, (std::vector<std::string>{"front end", "clock sync", "front end", "clock sync"}));
  ASSERT_EQ(RecordingClockSync::timers.size(), 2u);
  EXPECT_EQ(RecordingClockSync::timers[0], RecordingClockSync::timers[1]);  // the one game timer
  calls.clear();
  GameFlow::Release();
  // The reverse of the order in which they were made: the loading screen goes first, the profile
  // last.
  EXPECT_EQ(calls, (std::vector<std::string>{"loading screen gone", "profile gone"}));

  GameFrontEnd::Release();
  GameClockSync::Release();
  GameProfile::Install(nullptr);
  GameLoadingScreen::Install(nullptr);
  GameClockSync::Install(nullptr);
  GameFrontEnd::Install(nullptr);
}

// The recordings of the replay being played end at 250 ms.
class EndingReplay : public GameReplay {
 public:
  bool LoadReplay(const std::string&, bool) override { return false; }
  bool SaveReplay(const std::string&) override { return false; }
  bool LoadCarRecording(int, const std::string&) override { return false; }
  bool SaveCarRecording(int, const std::string&) override { return false; }
  bool RecordingEndsBefore(int32_t raceMs) const override {
    asked.push_back(raceMs);
    // The comparison is strict: 210 is still recorded, 260 is past the end, and exactly 250 would
    // not count as ended.
    return 250 < raceMs;
  }
  static inline std::vector<int32_t> asked;
};

// Filled by the listener below, which is a plain function, so the ids it sees are kept at file
// scope.
std::vector<int32_t> posted;
void RecordRace(const Message& m, void*) { posted.push_back(m.id); }

TEST(GameFlowServices, APlayingReplayIsRestartedOnceBeforeItsRecordingsEnd) {
  GameReplay::Install<EndingReplay>();
  GameReplay::Acquire();
  GameFlow* game = GameFlow::Acquire();
  game->Queue()->AddListener(&RecordRace, EVENTTYPE_RACE, nullptr);
  EndingReplay::asked.clear();
  posted.clear();

  // The replay is not even asked while none plays, so asked stays empty.
  game->CheckReplayRestart(60);  // no replay plays
  EXPECT_TRUE(EndingReplay::asked.empty());
  game->SetReplayPlaying(true);
  game->CheckReplayRestart(10);  // the race clock + 10 + 200 ms: still recorded
  // Delivers what CheckReplayRestart has queued. Without it posted would be empty whether or not a
  // restart had been sent.
  game->Queue()->Process(0);
  EXPECT_EQ(EndingReplay::asked, std::vector<int32_t>{210});
  EXPECT_TRUE(posted.empty());
  game->CheckReplayRestart(60);  // 260 ms: past the end
  // The first call has already started the restart, so this one neither asks the replay (260
  // appears once) nor posts again.
  game->CheckReplayRestart(60);  // already restarting
  game->Queue()->Process(0);
  EXPECT_EQ(EndingReplay::asked, (std::vector<int32_t>{210, 260}));
  // One restart consists of two race messages, and their order counts: 2002 first, then 2010.
  EXPECT_EQ(posted, (std::vector<int32_t>{2002, 2010}));
  // The restarted replay may be restarted again.
  game->SetReplayPlaying(true);
  game->CheckReplayRestart(60);
  game->Queue()->Process(0);
  // Two messages from the first restart and two from this one. Setting the playing flag again is
  // what allows the second.
  EXPECT_EQ(posted.size(), 4u);

  // The listener is removed while the game, and with it the queue, is still held.
  game->Queue()->RemoveListener(&RecordRace);
  GameFlow::Release();
  GameReplay::Release();
  GameReplay::Install(nullptr);
}

}  // namespace
}  // namespace vv
