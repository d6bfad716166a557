// The participant: its car's creation and release, the race resets, the
// frame's update, its reactions to the race's messages, and the network
// record it fills for the other machines.

#include <atomic>
#include <thread>

#include "PlayerTestSupport.h"
#include "core/LittleEndian.h"
#include "core/MessageIds.h"
#include "game/GameReplay.h"
#include "game/flow/RaceData.h"
#include "game/race/PlayerNetworkRecord.h"

namespace vv::test {
namespace {

// Builds a message by hand as if the race had posted it. The id must be set before SetCategory,
// which takes no argument and has only the message's own fields to work from. The participant's
// number goes into `argument`; the message's separate `player` word is left alone.
Message Event(int32_t id, int32_t player, MessageData data = {}) {
  Message m;
  m.id = id;
  m.SetCategory();
  m.argument = player;
  m.data = data;
  return m;
}

// Keeps the posting order and any duplicates, so comparing the result with a list checks order and
// count as well as which messages came.
std::vector<int32_t> Ids(const std::vector<Message>& messages) {
  std::vector<int32_t> ids;
  for (const Message& m : messages) ids.push_back(m.id);
  return ids;
}

// Keeps each share in the order reported, so a test can check both how many steps were made and
// how large the last ones were.
class CountingProgress : public LoadingProgress {
 public:
  void Advance(float f) override { steps.push_back(f); }
  void Redraw() override {}
  std::vector<float> steps;
};

TEST_F(PlayerTest, ConstructionGivesALocalPlayerAtTheStartOfItsRace) {
  EXPECT_EQ(player->PlayerNumber(), 2);
  EXPECT_EQ(player->PlayerType(), Player::kLocal);
  EXPECT_TRUE(player->LocallySimulated());
  EXPECT_EQ(player->StartSlot(), 1);
  EXPECT_EQ(player->GetCar(), nullptr);
  // A marker instead of 0, because 0 is a valid race time: other tests run their first frame at
  // it.
  EXPECT_EQ(player->lastRaceTime, Player::kNoUpdateYet);
  EXPECT_EQ(player->HighScoreEntry(), -1);
  EXPECT_EQ(player->LapTimeLimit(), 99999999);
  EXPECT_TRUE(player->automaticGearbox);
  EXPECT_EQ(player->progressMode, 1);
  EXPECT_TRUE(player->nitroEnabled && player->nitroRegenerates && player->bonusesEnabled);
}

TEST_F(PlayerTest, TheCarIsCreatedOnceWithItsFlagsAndLoadingShares) {
  CountingProgress progress;
  player->CreateCar(&progress, 0);
  Car* car = player->car;
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(car->Flags(), Car::kLocalHuman | Car::kLightsOn);
  EXPECT_EQ(&car->GetParticipant(), static_cast<Participant*>(player.get()));
  // After the car's own shares: assets, HUD, cameras.
  ASSERT_GE(progress.steps.size(), 3u);
  // Kept so that the second CreateCar call below can be shown to report no further progress.
  const size_t made = progress.steps.size();
  // Only the last three shares are compared, so the car may report any number of its own before
  // them.
  EXPECT_EQ(std::vector<float>(progress.steps.end() - 3, progress.steps.end()), (std::vector<float>{0.05f, 0.05f, 0.1f}));
  EXPECT_NE(player->networkRecord, nullptr);
  // A second call changes nothing.
  player->CreateCar(&progress, 1);
  EXPECT_EQ(player->car, car);
  EXPECT_EQ(player->assetLoads, 1);
  EXPECT_EQ(progress.steps.size(), made);

  // A computer driver's menu car: no local flag, no lights; the car flag
  // word gives 0x10.
  DemoPlayer ai(3);
  ai.kind = Player::kAi;
  ai.carFlag = true;
  ai.CreateCar(nullptr, 1);
  // The whole flag word is compared, not a masked bit, so a stray local or lights flag would fail
  // here too.
  EXPECT_EQ(ai.car->Flags(), 0x10);

  player->ReleaseRaceObjects();
  EXPECT_EQ(player->car, nullptr);
  EXPECT_EQ(player->networkRecord, nullptr);
}

TEST_F(PlayerTest, ARemoteParticipantHasNoRecordAndIgnoresAnOnlineStuntLaunch) {
  DemoPlayer remote(4);
  // Both fields are set before CreateCar, since the network record is made, or left out, during
  // that call.
  remote.kind = Player::kRemote;
  remote.local = false;
  remote.CreateCar(nullptr, 0);
  EXPECT_EQ(remote.networkRecord, nullptr);
  Player::SendStateToNetwork(remote);  // nothing to fill

  Player::race.gameMode = GM_ONLINE_MULTIPLAYER;
  Player::race.rulesKind = GR_STUNT;
  remote.HandleMessage(Event(6004, 4));
  EXPECT_EQ(remote.launchPhase, 0);
  // The same message under the same mode and rules does launch the local participant, so it is
  // being remote that holds the other one back.
  player->HandleMessage(Event(6004, 2));
  EXPECT_EQ(player->launchPhase, 3);
}

TEST_F(PlayerTest, AWreckHoldsTheCarAndThrowsTheDriverOutUnlessAlreadyOut) {
  // Two rules are crossed here. 6009 is posted only while the driver is still in the car and
  // launchMode is not 0; 6034 follows from progressMode 4 whether or not the driver is out. With
  // the driver in and mode 4 both come, 6009 first; with him out, 6034 alone.
  struct Case {
    bool driverOut;
    int32_t progressMode, launchMode;
    std::vector<int32_t> posted;
  } cases[] = {
      {false, 1, 1, {6009}},
      {true, 1, 1, {}},
      {false, 1, 0, {}},
      {false, 4, 1, {6009, 6034}},
      {true, 4, 1, {6034}},
  };
  for (const Case& c : cases) {
    // Each case gets a new participant, so a wreck or driver state from the case before can't leak
    // into it.
    auto p = std::make_unique<DemoPlayer>(5);
    p->CreateCar(nullptr, 0);
    p->driverOut = c.driverOut;
    p->progressMode = c.progressMode;
    p->launchMode = c.launchMode;
    // Starts away from 0 so that the check below proves the wreck restarts this clock.
    p->timeOutOfRaceMs = 700;
    p->HandleMessage(Event(6028, 5));
    EXPECT_TRUE(p->outOfRace && p->controlsLocked && p->wrecked);
    EXPECT_EQ(p->car->brakeHold, 1);
    EXPECT_EQ(p->timeOutOfRaceMs, 0);
    const std::vector<Message> posted = TakeMessages();
    EXPECT_EQ(Ids(posted), c.posted) << c.driverOut << " " << c.progressMode << " " << c.launchMode;
    for (const Message& m : posted) {
      EXPECT_EQ(m.argument, 5);
      if (m.id == 6009) {
        EXPECT_FLOAT_EQ(m.data.AsFloat(), 10.0f);
      }
    }
    // A restart starts the car whole: the car step wrecks it again.
    p->ResetForRace();
    EXPECT_FALSE(p->wrecked || p->outOfRace);
  }
}

TEST_F(PlayerTest, FinishingLocksAndHoldsTheCarAndItsControls) {
  Car& car = PlaceCar();
  input.Hold(2, 0, 1000);
  Frame(0);
  player->HandleMessage(Event(6029, 2));
  EXPECT_TRUE(player->outOfRace && player->controlsLocked);
  EXPECT_EQ(car.brakeHold, 1);
  Frame(20);
  // The throttle action is still held until 1000, so a zero here comes from the lock and not from
  // the input ending.
  EXPECT_FLOAT_EQ(player->throttle, 0.0f);
  EXPECT_FLOAT_EQ(car.controls.brake, 1.0f);
  // Unlike a wreck, a finish posts nothing, so no throw of the driver follows from it.
  EXPECT_TRUE(TakeMessages().empty());
  // The time since leaving the race grows each frame.
  Frame(40);
  // Two frames of 20 ms have run since the finish; the frame at 0 came before it and doesn't
  // count.
  EXPECT_EQ(player->timeOutOfRaceMs, 40);
}

TEST_F(PlayerTest, TheGhostSetsAndClearsTheBodysBits) {
  Car& car = PlaceCar();
  // Set by hand so that the start of the ghost can be seen to clear an old overlap.
  car.Body().flags |= Player::kOverlapBit;
  player->HandleMessage(Event(6036, 2, MessageData::Int(3000)));
  EXPECT_TRUE(player->ghostActive);
  EXPECT_EQ(player->ghostMs, 3000);
  EXPECT_EQ(car.Body().flags & (Player::kGhostBit | Player::kOverlapBit), Player::kGhostBit);
  // Again while active: only the time changes.
  car.Body().flags |= Player::kOverlapBit;
  // The new time replaces the old one and is not added: 3000 becomes 1000. The overlap bit must
  // survive, because clearing it belongs to the ghost's start only.
  player->HandleMessage(Event(6036, 2, MessageData::Int(1000)));
  EXPECT_EQ(player->ghostMs, 1000);
  EXPECT_NE(car.Body().flags & Player::kOverlapBit, 0u);
  player->HandleMessage(Event(6037, 2));
  EXPECT_FALSE(player->ghostActive);
  EXPECT_EQ(car.Body().flags & Player::kGhostBit, 0u);
  // The race reset ends a ghost too.
  player->HandleMessage(Event(6036, 2, MessageData::Int(500)));
  player->ResetForRace();
  EXPECT_EQ(car.Body().flags & Player::kGhostBit, 0u);
  EXPECT_FLOAT_EQ(car.controls.brake, 1.0f);
}

TEST_F(PlayerTest, HudReactionsAreSkippedDuringReplayPlayback) {
  auto hud = std::make_unique<RecordingHud>();
  // Taken before the move: ownership passes to the player, but the object stays where it is, so
  // the reference holds as long as the player keeps this HUD.
  RecordingHud& shown = *hud;
  player->hud = std::move(hud);
  // Playback comes first and both passes send the same events. The lists below hold one pass only,
  // so an event let through during playback would show up as a duplicate.
  for (bool replay : {true, false}) {
    Player::race.replayPlayback = replay;
    for (int32_t id : {6011, 6012, 6013, 6014, 6015, 6017}) player->HandleMessage(Event(id, 2));
    // The id doubles as the data, so the recorded lap times show which message each value came
    // from. The priorities are 2 for 6019, 3 for 6020 and 1 for 6026.
    for (int32_t id : {6019, 6020, 6026}) player->HandleMessage(Event(id, 2, MessageData::Int(id)));
  }
  EXPECT_EQ(shown.events, (std::vector<int32_t>{6011, 6012, 6013, 6014, 6015, 6017}));
  EXPECT_EQ(shown.priorities, (std::vector<int32_t>{2, 3, 1}));
  // The lap time arrives as a number, never read as a text.
  EXPECT_EQ(shown.lapTimes, (std::vector<int32_t>{6019, 6020, 6026}));

  // Network lines: joined normal, disconnected highlighted.
  player->HandleMessage(Event(EVENT_NETWORK_PLAYER_JOINED, 0, MessageData::Pointer(u"Ann")));
  player->HandleMessage(Event(EVENT_NETWORK_PLAYER_DISCONNECTED, 0, MessageData::Pointer(u"Bob")));
  ASSERT_EQ(shown.lines.size(), 2u);
  EXPECT_EQ(shown.lines[0], (std::pair<int32_t, std::u16string>{0, u"Ann"}));
  EXPECT_EQ(shown.lines[1], (std::pair<int32_t, std::u16string>{1, u"Bob"}));
}

TEST_F(PlayerTest, StuntLaunchMessagesMoveThePhaseAndTheHudFlag) {
  PlaceCar();
  auto hud = std::make_unique<RecordingHud>();
  RecordingHud& shown = *hud;
  player->hud = std::move(hud);
  // A nonzero start, so that the zero below shows 6001 clearing the meter.
  player->meterMs = 400;
  player->HandleMessage(Event(6001, 2));
  EXPECT_EQ(player->launchPhase, 1);
  EXPECT_EQ(player->meterMs, 0);
  // A launch request sends the launch for this player at once.
  player->HandleMessage(Event(6002, 2));
  EXPECT_EQ(player->launchPhase, 3);
  EXPECT_FLOAT_EQ(player->meterWord2, 1.0f);
  // A copy, so handling the message below can't disturb the list being read if more is posted
  // meanwhile.
  const std::vector<Message> sent = messages;
  ASSERT_EQ(Ids(sent), (std::vector<int32_t>{6004}));
  EXPECT_EQ(sent[0].argument, 2);
  // The phase is already 3 from the request itself; delivering the posted 6004 is the step after
  // which the HUD flag must be on.
  player->HandleMessage(sent[0]);
  EXPECT_TRUE(shown.launchFlag);
  player->HandleMessage(Event(6010, 2));
  EXPECT_EQ(player->launchPhase, 0);
  EXPECT_FALSE(shown.launchFlag);
}

// A tutorial left by Escape (or a round ended) while its driver was in the
// air never sees the flight's end: the race that starts afterwards must
// still give the speedometer back, or it stays frozen at the launch speed.
TEST_F(PlayerTest, ARaceStartUnfreezesTheSpeedometerOfAFlightThatNeverEnded) {
  PlaceCar();
  auto hud = std::make_unique<RecordingHud>();
  RecordingHud& shown = *hud;
  player->hud = std::move(hud);
  // No 6010 follows, the message that ends a flight in the test above, so only the race reset is
  // left to clear the phase and the flag.
  player->HandleMessage(Event(6004, 2));
  ASSERT_TRUE(shown.launchFlag);
  player->ResetForRace();
  EXPECT_EQ(player->launchPhase, 0);
  EXPECT_FALSE(shown.launchFlag);
}

// While the recorder plays the car back, the frame passes the time to the
// car and reads no input.
TEST_F(PlayerTest, DuringPlaybackTheFrameReadsNoInput) {
  Car& car = PlaceCar();
  // The hold covers both frames, at 100 and at 120, so the difference between them can only come
  // from the replay state.
  input.Hold(2, 0, 1000);
  car.replay.state = kReplayPlaying;
  input.SetTime(100);
  player->Update(100, 20);
  EXPECT_FALSE(player->throttleButton);
  EXPECT_EQ(car.clockMs, 100);
  EXPECT_EQ(player->lastRaceTime, 100);
  car.replay.state = kReplayLive;
  input.SetTime(120);
  player->Update(120, 20);
  EXPECT_TRUE(player->throttleButton);
}

TEST_F(PlayerTest, AThrownDriverStopsTheInputAndARepairRestoresTheCar) {
  Car& car = PlaceCar();
  input.Hold(2, 0, 1000);
  Frame(0);
  EXPECT_TRUE(player->throttleButton);
  // Set on the car, not on the player: the player takes it over in its next frame, and each of the
  // two frames then adds 20 ms to driverOutMs.
  car.ejection.driverOut = true;
  Frame(20);
  Frame(40);
  EXPECT_TRUE(player->driverOut);
  EXPECT_FALSE(player->throttleButton);
  EXPECT_EQ(player->driverOutMs, 40);
  // A wreck now throws nobody out again.
  player->HandleMessage(Event(6028, 2));
  EXPECT_TRUE(TakeMessages().empty());

  car.engineHealth = 0.25f;
  player->HandleMessage(Event(6042, 2));
  EXPECT_FLOAT_EQ(car.engineHealth, 1.0f);
}

TEST_F(PlayerTest, EditedCarSettingsRebuildTheCarsPhysics) {
  Car& car = PlaceCar();
  // Read before the rebuild, which replaces the value it is compared with.
  const float mass = car.Physics().mass;
  // Both components get the same value, so the expected mass doesn't depend on how the car picks
  // between them.
  ASSERT_TRUE(GetPropertyDb()->GetTable("Velvane2.Cars.Beginner.Car01")->SetVector2("Mass", 2 * mass, 2 * mass));
  player->HandleMessage(Event(EVENT_EDITOR_UPDATECARSETTINGS, 0));
  EXPECT_FLOAT_EQ(car.Physics().mass, 2 * mass);
}

TEST_F(PlayerTest, UpdateRecordsTheFrameAndDrivesTheCar) {
  Car& car = PlaceCar();
  input.Hold(2, 0, 2000);
  // A hundred frames of 20 ms, the last one at 1980, which is the update time expected below.
  for (int32_t t = 0; t < 2000; t += 20) Frame(t);
  EXPECT_EQ(player->lastRaceTime, 1980);
  EXPECT_EQ(player->lastFrameMs, 20);
  // Projected on the body's forward row, so sliding or falling doesn't pass for driving.
  EXPECT_GT(car.Body().linearVelocity.Dot(car.Body().transform.Row(2)), 3.0f);
  // A respawn clears the controls and the update time.
  player->ResetAfterRespawn();
  EXPECT_EQ(player->lastRaceTime, Player::kNoUpdateYet);
  EXPECT_FLOAT_EQ(player->throttle, 0.0f);
}

// A car state packed as the replay stand-in would: every byte 0xab.
class FillingReplay : public GameReplay {
 public:
  bool LoadReplay(const std::string&, bool) override { return false; }
  bool SaveReplay(const std::string&) override { return false; }
  bool LoadCarRecording(int, const std::string&) override { return false; }
  bool SaveCarRecording(int, const std::string&) override { return false; }
  // The constant fill marks the car state's place in the payload, so the layout test can look for
  // it at both ends.
  void PackCarState(Car&, const CarStateFlags&, uint8_t out[kCarStateBytes]) override {
    std::fill(out, out + kCarStateBytes, 0xab);
  }
};

TEST_F(PlayerTest, TheNetworkPayloadIsLaidOutToTheByte) {
  GameReplay::Install<FillingReplay>();
  GameReplay::Acquire();
  PlaceCar();
  player->lastRaceTime = 12000;
  player->lastFrameMs = 20;
  // The expected bytes fit these scales. Steering is limited to -1..1 and multiplied by 127 as a
  // signed byte: 0.5 gives 63.5, rounded to 64, and -0.25 gives -31.75, rounded to -32 or 0xe0.
  // The rate is limited to -3..3 and spread over 0..255: 0 gives 127.5, rounded to 128, and 1
  // gives 4/6 of 255, which is 170.
  struct Case {
    float steering, rate;
    uint8_t steeringByte, rateByte;
  } cases[] = {
      {-1.0f, -3.0f, 0x81, 0}, {1.0f, 3.0f, 127, 255}, {0.0f, 0.0f, 0, 128},
      {-1.5f, -10.0f, 0x81, 0}, {0.5f, 30.0f, 64, 255}, {-0.25f, 1.0f, 0xe0, 170},
  };
  PlayerNetworkRecord& record = *player->networkRecord;
  for (const Case& c : cases) {
    player->steering = c.steering;
    player->steeringRate = c.rate;
    Player::SendStateToNetwork(*player);
    // Each send raises the flag once and consuming it clears it, so the second call must find
    // nothing.
    EXPECT_TRUE(record.ConsumeFresh());
    EXPECT_FALSE(record.ConsumeFresh());
    // The payload is copied under the lock, so the checks run on the copy after Unlock.
    const PlayerNetworkRecord::Payload payload = record.Lock();
    record.Unlock();
    EXPECT_EQ(payload[0], 103);
    EXPECT_EQ(payload[1], 54);
    EXPECT_EQ(payload[2], 1);
    // The time sent is the last race time plus the frame's length, 12000 + 20, stored
    // little-endian in bytes 3 to 6.
    EXPECT_EQ(LoadLE32(payload.data() + 3), 12020u);
    EXPECT_EQ(payload[7], 0xab);
    EXPECT_EQ(payload[53], 0xab);
    EXPECT_EQ(payload[54], c.rateByte) << c.rate;
    EXPECT_EQ(payload[55], c.steeringByte) << c.steering;
  }
  GameReplay::Release();
  GameReplay::Install(nullptr);
}

// The network thread that sees the fresh flag sees the payload written
// before it.
TEST_F(PlayerTest, TheFreshFlagPublishesTheWholePayload) {
  PlaceCar();
  PlayerNetworkRecord& record = *player->networkRecord;
  std::atomic<int> seen{0};
  std::thread reader([&] {
    // Ends only after 200 flags have been consumed, so the writer must never raise a new one over
    // one not yet taken, or the join below would wait for good.
    for (int got = 0; got < 200;) {
      if (!record.ConsumeFresh()) {
        std::this_thread::yield();
        continue;
      }
      PlayerNetworkRecord::Payload& p = record.Lock();
      // The two sends pair rate 255 with steering 127, and rate 0 with 0x81. A payload mixed from
      // both would break the pair and not be counted.
      const bool whole = p[0] == 103 && p[2] == 1 && uint8_t(p[55]) == uint8_t(p[54] == 255 ? 127 : 0x81);
      record.Unlock();
      if (whole) seen.fetch_add(1);
      ++got;
    }
  });
  // Alternates between the two extremes, so consecutive payloads differ in both bytes, and waits
  // for the flag to be consumed before the next send.
  for (int i = 0; i < 200; ++i) {
    player->steering = (i % 2) ? 1.0f : -1.0f;
    player->steeringRate = (i % 2) ? 3.0f : -3.0f;
    Player::SendStateToNetwork(*player);
    while (record.IsFresh()) std::this_thread::yield();
  }
  // Joined before the count is read, so the last payload has been judged by then.
  reader.join();
  EXPECT_EQ(seen.load(), 200);
}

// With no registry set up, the lookup must answer null instead of failing.
TEST_F(PlayerTest, WithoutARegistryNoReplicatedPlayerIsFound) {
  EXPECT_EQ(Player::FindReplicatedPlayer(*player), nullptr);
}

}  // namespace
}  // namespace vv::test
