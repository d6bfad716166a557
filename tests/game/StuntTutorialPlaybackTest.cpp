// The demo stunts' tutorials played through the game's own flow against
// what their files recorded: the props stand where the recording put them,
// the driver leaves the car at the logged launch and only once, the pages
// hold the race still while the player reads them, the tutorial ends at its
// bail-out time, and the stunt then starts with every recorder recording.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "StuntFlowFixture.h"
#include "app/SettingsStore.h"
#include "car/Car.h"
#include "car/CarAudio.h"
#include "core/File.h"
#include "core/LittleEndian.h"
#include "game/GameMessages.h"
#include "game/flow/StuntTutorial.h"
#include "game/rules/StuntRules.h"
#include "replay/ObjectRecorder.h"
#include "replay/RaceEventLog.h"
#include "world/DynamicObject.h"

namespace vv::test {
namespace {

// What a one-participant replay file recorded, read from its bytes as the
// format lays them out: each props' frame with the positions of its moving
// slots, and the logged events.
struct RecordedTutorial {
  std::map<int32_t, std::map<int, Vector3>> props;  // frame time -> slot -> position
  std::vector<std::pair<int32_t, int32_t>> events;  // id, race time
  // The farthest any prop went from where it was first recorded.
  float LargestMove() const {
    std::map<int, Vector3> first;
    float largest = 0.0f;
    for (const auto& [ms, slots] : props)
      for (const auto& [slot, p] : slots) {
        const Vector3 from = first.emplace(slot, p).first->second;
        largest = std::max(largest, (p - from).Length());
      }
    return largest;
  }
  int32_t LoggedTime(int32_t id) const {
    for (const auto& [eventId, ms] : events)
      if (eventId == id) return ms;
    return -1;
  }
};

class Bytes {
 public:
  explicit Bytes(const std::vector<uint8_t>& b) : b_(b) {}
  uint32_t U32() { return Take(4) ? LoadLE32(b_.data() + at_ - 4) : 0; }
  float F32() {
    const uint32_t word = U32();
    float f;
    std::memcpy(&f, &word, 4);
    return f;
  }
  uint8_t U8() { return Take(1) ? b_[at_ - 1] : 0; }
  bool Skip(size_t n) { return Take(n); }
  bool ok = true;

 private:
  bool Take(size_t n) {
    ok = ok && at_ + n <= b_.size();
    if (ok) at_ += n;
    return ok;
  }
  const std::vector<uint8_t>& b_;
  size_t at_ = 0;
};

bool ReadRecordedTutorial(const std::vector<uint8_t>& bytes, RecordedTutorial& out) {
  Bytes in(bytes);
  // Magic, version, N = 1, "PRER" and the settings, "PLRS" and one
  // player, "KEYF".
  in.Skip(8);
  if (in.U32() != 1) return false;
  in.Skip(4 + 72 + 4 + 68 + 4);
  in.U32();  // the car chunk
  const uint32_t carKeyframes = in.U32();
  in.Skip(4 + size_t(carKeyframes) * 138);
  in.U32();  // the driver chunk
  const uint32_t driverKeyframes = in.U32();
  in.Skip(4 + size_t(driverKeyframes) * 576);
  if (in.U32() != 0x5151000c) return false;
  const uint32_t slots = in.U32();
  if (slots > 0) {
    in.Skip(4);
    const uint32_t frames = in.U32();
    in.Skip(4);
    for (uint32_t f = 0; f < frames && in.ok; ++f) {
      const int32_t ms = int32_t(in.U32());
      for (uint32_t s = 0; s < slots && in.ok; ++s) {
        const bool moving = in.U8() != 0;
        in.U8();
        if (!moving) continue;
        in.Skip(16);
        Vector3 p;
        p.x = in.F32();
        p.y = in.F32();
        p.z = in.F32();
        in.Skip(24);
        out.props[ms][int(s)] = p;
      }
    }
  }
  if (in.U32() != RaceEventLog::kChunkTag) return false;
  const uint32_t count = in.U32();
  for (uint32_t i = 0; i < count && in.ok; ++i) {
    const int32_t id = int32_t(in.U32());
    in.Skip(8);
    const int32_t ms = int32_t(in.U32());
    in.Skip(20);
    out.events.emplace_back(id, ms);
  }
  return in.ok;
}

// Counts the thrown drivers' screams: one a launch.
class ScreamCounter : public CarAudio {
 public:
  void InitChassisState(ChassisSound&) override {}
  void InitEngine(EngineSound&) override {}
  void InitSurfaceState(SurfaceSound&) override {}
  void InitImpactState(ImpactSound&) override {}
  void PlayGearShift(EngineSound&, int) override {}
  void TriggerEvent(int group, const RigidBody&, float) override {
    screams += group == kSoundMaleScream || group == kSoundFemaleScream;
  }
  int screams = 0;
};

class StuntTutorialPlaybackTest : public StuntFlowRaceTest {
 protected:
  void SetUp() override {
    // The props' recorder and the event log, as the game installs them.
    GameObjectRecorder::Install<ObjectRecorder>();
    GameObjectRecorder::Acquire();
    GameRaceEventLog::Install<RaceEventLog>();
    GameRaceEventLog::Acquire();
    StuntFlowRaceTest::SetUp();
    SettingsStore::Acquire()->showTutorials = 1;
    Player::Services().audio = &screams;
  }
  void TearDown() override {
    Player::Services().audio = nullptr;
    StuntFlowRaceTest::TearDown();
    SettingsStore::Release();
    GameRaceEventLog::Release();
    GameRaceEventLog::Install(nullptr);
    GameObjectRecorder::Release();
    GameObjectRecorder::Install(nullptr);
  }
  ScreamCounter screams;
};

TEST_F(StuntTutorialPlaybackTest, TheTutorialPlaysWhatItsFileRecordedAndThenTheStuntStarts) {
  // A page is read for this long before the player goes on.
  constexpr int kReadingFrames = 40;
  // Props posed from a frame of the recording are one step of the physics
  // (10 ms) away from it; the physics then moves them until the next frame
  // (200 ms later) as it did when they were recorded, within a few cm.
  constexpr float kPosedTolerance = 0.03f;
  constexpr float kDriftTolerance = 0.1f;
  struct Case {
    const char* level;
    const char* file;
    bool props;  // the recording moves props (the bowling pins)
  };
  for (const Case& c : {Case{"Stunt High Jump", "data/Tutorials/HighJump.rep", false},
                        Case{"Stunt Bowling", "data/Tutorials/Bowling.rep", true}}) {
    SCOPED_TRACE(c.level);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(c.file, 0, &bytes));
    RecordedTutorial recorded;
    ASSERT_TRUE(ReadRecordedTutorial(bytes, recorded));
    const int32_t loggedLaunch = recorded.LoggedTime(msg::kLaunch);
    ASSERT_GE(loggedLaunch, 0);
    EXPECT_EQ(!recorded.props.empty(), c.props);

    messages.clear();
    screams.screams = 0;
    ASSERT_NO_FATAL_FAILURE(StartStuntLevel(c.level, 1));
    LaunchingPlayer& player = Launcher();
    auto* rules = dynamic_cast<StuntRules*>(currentRules);
    ASSERT_NE(rules, nullptr);
    auto* objects = dynamic_cast<ObjectRecorder*>(GameObjectRecorder::Instance());
    ASSERT_NE(objects, nullptr);
    int32_t launchedAt = -1, launches = 0, pages = 0, reading = 0;
    size_t comparedProps = 0;
    float revsAtLaunch = 0.0f, largestRevs = 0.0f, propsOff = 0.0f, driftOff = 0.0f;
    size_t comparedDrift = 0;
    bool wasOut = false;
    int frame = 0;
    for (; frame < 4000 && !Seen(msg::kTutorialStart); ++frame) StuntFrame(false);
    ASSERT_TRUE(game->TutorialPlaying());
    const StuntTutorial& tutorial = *game->Tutorial();
    for (; frame < 6000 && game->TutorialPlaying(); ++frame) {
      if (tutorial.PageWaiting) {
        // The race stands still while the page waits.
        const int32_t raceTime = game->Session()->raceTime;
        const Vector3 at = player.car->Body().Position();
        if (++reading < kReadingFrames) {
          StuntFrame(false);
          EXPECT_EQ(game->Session()->raceTime, raceTime);
          EXPECT_EQ(player.car->Body().Position().x, at.x);
          continue;
        }
        reading = 0;
        const_cast<StuntTutorial&>(tutorial).HidePages();
        Send(msg::kResume, 0);
        ++pages;
      }
      const int screamsBefore = screams.screams;
      StuntFrame(false);
      if (!game->TutorialPlaying()) break;
      // The speedometer's revs follow the recording while the driver sits
      // in the car, then hold.
      largestRevs = std::max(largestRevs, player.car->tutorialEngineSpeed);
      const bool out = player.car->ejection.driverOut;
      if (out && !wasOut) {
        launchedAt = game->Session()->raceTime;
        revsAtLaunch = player.car->tutorialEngineSpeed;
        launches = screams.screams - screamsBefore;
      }
      if (out && wasOut) {
        EXPECT_EQ(player.car->tutorialEngineSpeed, revsAtLaunch);
      }
      wasOut = out;
      // A frame that has just posed the props from the recording, one step
      // of the physics ago: they stand where the recording has them.
      const int32_t stepMs = game->Session()->raceTime - 10;
      if (objects->GetKind() == 2 && objects->CurrentFrameTime() == stepMs)
        if (const auto frameAt = recorded.props.find(stepMs); frameAt != recorded.props.end())
          for (const auto& [slot, p] : frameAt->second) {
            propsOff = std::max(propsOff, (objects->Object(slot).Position() - p).Length());
            ++comparedProps;
          }
      // The step before the next frame: the physics moved them as it did
      // when they were recorded.
      if (const auto nextAt = recorded.props.find(stepMs + 10); objects->GetKind() == 2 && nextAt != recorded.props.end())
        for (const auto& [slot, p] : nextAt->second) {
          driftOff = std::max(driftOff, (objects->Object(slot).Position() - p).Length());
          ++comparedDrift;
        }
    }
    EXPECT_FALSE(game->TutorialPlaying());
    EXPECT_EQ(pages, 2);
    // The driver flew at the logged time, from one launch.
    EXPECT_GE(launchedAt, loggedLaunch);
    EXPECT_LE(launchedAt, loggedLaunch + 10);
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(screams.screams, 1);
    EXPECT_GT(largestRevs, 1000.0f);
    if (c.props) {
      EXPECT_GT(comparedProps, 100u);
      EXPECT_LE(propsOff, kPosedTolerance);
      EXPECT_GT(comparedDrift, 100u);
      EXPECT_LE(driftOff, kDriftTolerance);
      EXPECT_GT(recorded.LargestMove(), 0.3f);
    }
    // The tutorial ends once its own time (page time left out) passes its
    // bail-out, and the stunt starts in that frame, recording.
    EXPECT_GT(tutorial.Elapsed, tutorial.BailOut);
    EXPECT_LE(tutorial.Elapsed, tutorial.BailOut + 20);
    EXPECT_TRUE(Seen(msg::kRaceStart));
    EXPECT_FALSE(Player::race.tutorial);
    EXPECT_EQ(player.car->replay.state, kReplayRecording);
    EXPECT_EQ(objects->GetKind(), 1);
    EXPECT_EQ(static_cast<RaceEventLog*>(GameRaceEventLog::Instance())->GetMode(), RaceEventLog::kRecording);
    game->TeardownMode();
  }
}

// An event that ends while a tutorial page waits (the forced end of a test,
// or any end that comes while the tutorial plays) stays over: the page goes,
// the race is no longer held, the player's presses no longer go to the
// tutorial, and the tutorial's end never starts the event over under its
// results (which left a party's event running for ever, nobody playing it).
TEST_F(StuntTutorialPlaybackTest, AnEventThatEndsUnderATutorialPageStaysOver) {
  ASSERT_NO_FATAL_FAILURE(StartStuntLevel("Stunt High Jump", 1));
  for (int frame = 0; frame < 4000 && !(game->TutorialPlaying() && game->Tutorial()->PageWaiting); ++frame)
    StuntFrame(false);
  ASSERT_TRUE(game->TutorialPlaying());
  StuntTutorial& tutorial = *game->Tutorial();
  ASSERT_TRUE(tutorial.PageWaiting);
  messages.clear();
  currentRules->Finish(true);
  // Well past the tutorial's own end, had it gone on.
  for (int frame = 0; frame < 6000 && !Seen(msg::kRaceStart); ++frame) {
    // The player confirms any page shown, as the race screen takes the
    // press while a tutorial plays.
    if (Player::race.tutorial && tutorial.PageWaiting) {
      tutorial.HidePages();
      Send(msg::kResume, 0);
    }
    StuntFrame(false);
  }
  EXPECT_FALSE(Seen(msg::kRaceStart));
  EXPECT_EQ(game->RacePhase(), GameFlow::kPhaseOver);
  EXPECT_FALSE(game->TutorialPlaying());
  EXPECT_FALSE(Player::race.tutorial);
  EXPECT_FALSE(tutorial.PageWaiting);
  EXPECT_FALSE(game->Session()->paused);
  EXPECT_EQ(game->Race().postRace.Result, RESULT_FINISHED);
}

}  // namespace
}  // namespace vv::test
