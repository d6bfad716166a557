/*
 * Checks the race event log through its whole life: recording, online filtering, playback, saving,
 * loading and exchange with peers. Events are stamped from the message queue's clock when
 * recorded, and playback sends them back through that same queue, where the fixture listens and
 * notes what arrives and at which clock time. The queue and the game mode are shared by the whole
 * program, so the fixture acquires or saves them before each test and puts them back afterwards.
 * Byte-level tests build chunks and peer records by hand, so the stored layout is fixed here as
 * well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/ByteReader.h"
#include "core/LittleEndian.h"
#include "core/MessageQueue.h"
#include "game/flow/RaceData.h"
#include "game/race/Player.h"
#include "replay/RaceEventLog.h"

namespace vv {
namespace {

// One delivered event. The queue time is read from the queue's clock during delivery, not from the
// message, which is how the tests see what time playback sets for each send.
struct Heard {
  int32_t id;
  int32_t argument;
  int32_t queueTime;
};

// Catches what a log sends. The listener is registered with this fixture as its user pointer, so
// it must be removed before the fixture goes away.
class RaceEventLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue = MessageQueue::Acquire();
    queue->AddListener(&RaceEventLogTest::Hear, 0x20, this);
    savedMode = Player::race.gameMode;
  }
  void TearDown() override {
    queue->RemoveListener(&RaceEventLogTest::Hear);
    MessageQueue::Release();
    Player::race.gameMode = savedMode;
  }
  static void Hear(const Message& m, void* user) {
    auto* self = static_cast<RaceEventLogTest*>(user);
    self->heard.push_back({m.id, m.argument, self->queue->GetCurrentTime()});
  }
  static Message Event(int32_t id, int32_t argument = 0) {
    Message m;
    m.id = id;
    m.SetCategory();
    // Ids that get no category of their own take 0x20, the one the listener is registered for.
    if (m.category == 0) m.category = 0x20;
    m.argument = argument;
    // A nonzero player makes the save test meaningful: the expected bytes have the event's time in
    // that word instead of 1.
    m.player = 1;
    return m;
  }
  // Records the events, each at its time.
  void RecordAt(RaceEventLog& log, const std::vector<std::pair<int32_t, int32_t>>& idAtMs) {
    // Starting drops what the log held before, so one log can be recorded several times in a test.
    log.StartRecording();
    for (auto [id, ms] : idAtMs) {
      // Record takes no time argument; the stamp comes from the queue's clock, which must be set
      // first. The time also goes in as the event's argument.
      queue->SetCurrentTime(ms);
      log.Record(Event(id, ms));
    }
    log.StopRecording();
  }
  std::vector<int32_t> HeardIds() const {
    std::vector<int32_t> ids;
    for (const Heard& h : heard) ids.push_back(h.id);
    return ids;
  }

  MessageQueue* queue = nullptr;
  int32_t savedMode = 0;
  std::vector<Heard> heard;
};

TEST_F(RaceEventLogTest, RecordsOnlyRaceEventsWhileRecordingAndKeepsTheFirst200) {
  RaceEventLog log;
  log.Record(Event(6001));  // not recording yet
  log.StartRecording();
  queue->SetCurrentTime(-1500);
  log.Record(Event(6001, 7));
  log.Record(Event(2013));  // not a race event
  log.Record(Event(7001));
  // The first 6001 already takes one place, so 199 of these 250 fit. Entry 199 therefore holds
  // argument 198, and the later ones are dropped without displacing older entries.
  for (int i = 0; i < 250; ++i) log.Record(Event(6002, i));
  log.StopRecording();
  log.Record(Event(6003));
  ASSERT_EQ(log.Count(), RaceEventLog::kCapacity);
  EXPECT_EQ(log.EntryAt(0).message.id, 6001);
  EXPECT_EQ(log.EntryAt(0).timeMs, -1500);
  EXPECT_EQ(log.EntryAt(199).message.argument, 198);
}

TEST_F(RaceEventLogTest, TheOnlineFilterKeepsWhatPeersShowAndMovesALandingEarlier) {
  // The mode must be set before recording for the filter to apply.
  Player::race.gameMode = GM_ONLINE_MULTIPLAYER;
  RaceEventLog log;
  RecordAt(log, {{6001, 1000}, {6002, 1100}, {6004, 2000}, {6005, 2100}, {6006, 2200}, {6007, 2300},
                 {6008, 2400}, {6031, 2500}, {6040, 2600}});
  std::vector<std::pair<int32_t, int32_t>> kept;
  for (int i = 0; i < log.Count(); ++i) kept.push_back({log.EntryAt(i).message.id, log.EntryAt(i).timeMs});
  // 6004 moves 600 ms earlier, from 2000 to 1400; the other kept events stay at their times. 6002,
  // 6005 and 6040 are left out.
  const std::vector<std::pair<int32_t, int32_t>> expected = {{6001, 1000}, {6004, 1400}, {6006, 2200},
                                                             {6007, 2300}, {6008, 2400}, {6031, 2500}};
  EXPECT_EQ(kept, expected);
  // Off line every race event is kept.
  Player::race.gameMode = GM_SINGLE_RACE;
  RecordAt(log, {{6002, 0}, {6005, 10}, {6040, 20}});
  EXPECT_EQ(log.Count(), 3);
}

TEST_F(RaceEventLogTest, PlaybackSendsEachFramesWindowOnceAtTheRecordedTime) {
  RaceEventLog log;
  RecordAt(log, {{6001, 0}, {6002, 5}, {6003, 10}, {6004, 35}, {6005, 100}});
  queue->SetCurrentTime(0);
  // The window runs from the given time to that time plus the step, here 0 to 10. Playback works
  // on a stopped log, with no separate call to start it.
  log.Play(0, 10);  // both window ends count
  queue->SetCurrentTime(10);
  // This window, 10 to 20, shares its first millisecond with the last one. The log's own place in
  // the list prevents a second send.
  log.Play(10, 10);  // 6003 at 10 went out already
  EXPECT_EQ(HeardIds(), (std::vector<int32_t>{6001, 6002, 6003}));
  EXPECT_EQ(heard[1].queueTime, 5);
  EXPECT_EQ(queue->GetCurrentTime(), 10) << "the frame's time is back after the sends";
  queue->SetCurrentTime(20);
  log.Play(20, 10);
  EXPECT_EQ(heard.size(), 3u);
  // A frame that skips past an entry passes over it: it goes out in no
  // later frame, and the entries after it still go out at their times (a
  // replay starts after the countdown's entries).
  log.Play(50, 10);
  EXPECT_EQ(heard.size(), 3u);
  log.Play(100, 10);
  EXPECT_EQ(HeardIds(), (std::vector<int32_t>{6001, 6002, 6003, 6005}));
  // Rewound, the log plays again from its start.
  log.Rewind();
  heard.clear();
  // Neighbouring windows touch, so an event on a boundary goes out in the earlier frame: the one
  // at 100 is sent by the call for 90. The one at 35 goes out in the call for 30.
  for (int32_t t = 0; t <= 100; t += 10) log.Play(t, 10);
  EXPECT_EQ(HeardIds(), (std::vector<int32_t>{6001, 6002, 6003, 6004, 6005}));
  EXPECT_EQ(heard[3].queueTime, 35);
}

TEST_F(RaceEventLogTest, ARecordingLogSendsNothing) {
  RaceEventLog log;
  RecordAt(log, {{6001, 0}});
  log.StartRecording();
  log.Record(Event(6002));
  // 6002 was recorded at time 0 and lies inside this window, so only the recording mode holds it
  // back.
  log.Play(0, 10);
  EXPECT_TRUE(heard.empty());
}

// The chunk of a log: tag, count, then per entry id, category, argument,
// time, data and four words.
std::vector<uint8_t> Chunk(uint32_t tag, uint32_t count, const std::vector<std::vector<uint32_t>>& records) {
  std::vector<uint8_t> out;
  AppendLE32(out, tag);
  // The count is written as given, not taken from the records, so that tests can build chunks
  // whose count is a lie.
  AppendLE32(out, count);
  for (const auto& r : records)
    for (uint32_t w : r) AppendLE32(out, w);
  return out;
}

TEST_F(RaceEventLogTest, SavesTheTimeInTheFourthWordAndLoadsWhatItSaved) {
  RaceEventLog log;
  log.StartRecording();
  queue->SetCurrentTime(1230);
  Message m = Event(6006, -4);
  m.data = MessageData::Float(2.5f);
  // The last of the four payload words; a distinctive value shows that it lands at the end of the
  // record.
  m.payload[3] = 0xdeadbeef;
  log.Record(m);
  log.StopRecording();
  std::vector<uint8_t> bytes;
  log.Save(bytes);
  // 2.5 as a 32-bit IEEE float: 1.25 x 2, stored as its bit pattern and not converted to an
  // integer.
  const uint32_t f25 = 0x40200000;
  EXPECT_EQ(bytes, Chunk(0x51510009, 1, {{6006, 0x20, uint32_t(-4), 1230, f25, 0, 0, 0, 0xdeadbeef}}));

  RaceEventLog loaded;
  ByteReader in(bytes.data(), bytes.size());
  ASSERT_TRUE(loaded.Load(in)) << in.error;
  EXPECT_EQ(in.Left(), 0u);
  ASSERT_EQ(loaded.Count(), 1);
  EXPECT_EQ(loaded.EntryAt(0).timeMs, 1230);
  EXPECT_EQ(loaded.EntryAt(0).message.data.AsFloat(), 2.5f);
  EXPECT_EQ(loaded.EntryAt(0).message.payload[3], 0xdeadbeefu);
  EXPECT_EQ(loaded.GetMode(), RaceEventLog::kPlaying);
  // Saved again, the bytes are the same.
  std::vector<uint8_t> again;
  loaded.Save(again);
  EXPECT_EQ(again, bytes);
  // Played, the event carries its recorded time, not the queue's.
  queue->SetCurrentTime(1200);
  // The window 1200 to 1240 contains 1230, while the queue's clock still says 1200.
  loaded.Play(1200, 40);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].queueTime, 1230);
}

TEST_F(RaceEventLogTest, AnOverFullChunkKeepsItsFirst200AndAnEmptyOneLoadsEmpty) {
  std::vector<std::vector<uint32_t>> records;
  for (uint32_t i = 0; i < 230; ++i) records.push_back({6002, 0x20, i, 10 * i, 0, 0, 0, 0, 0});
  std::vector<uint8_t> bytes = Chunk(0x51510009, 230, records);
  RaceEventLog log;
  ByteReader in(bytes.data(), bytes.size());
  ASSERT_TRUE(log.Load(in)) << in.error;
  // The 30 records that don't fit must still be consumed, or whatever is read next would start in
  // the middle of them.
  EXPECT_EQ(in.Left(), 0u) << "the rest is read over";
  ASSERT_EQ(log.Count(), 200);
  EXPECT_EQ(log.EntryAt(199).message.argument, 199);

  bytes = Chunk(0x51510009, 0, {});
  ByteReader empty(bytes.data(), bytes.size());
  ASSERT_TRUE(log.Load(empty));
  // The same log held 200 entries a moment ago, so loading replaces the contents even when there
  // is nothing to put in.
  EXPECT_EQ(log.Count(), 0);
}

// Loading is all or nothing. Each case must name its reason in the reader's error and leave the
// log as it was, even when a good record comes before the bad one.
TEST_F(RaceEventLogTest, ADamagedChunkLoadsNothingAndSaysWhy) {
  const std::vector<uint32_t> good = {6001, 0x20, 0, 100, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  std::vector<uint8_t> cut = Chunk(0x51510009, 2, {good, good});
  // Leaves 67 bytes after the header where two records of 36 need 72. The reason is the count, not
  // the end of the data, because the count is checked against what is left before a record is
  // read.
  cut.resize(cut.size() - 5);
  const Case cases[] = {
      {"wrong tag", Chunk(0x5151000b, 1, {good}), "tag"},
      {"count past the end", Chunk(0x51510009, 3, {good, good}), "count"},
      {"huge count", Chunk(0x51510009, 0xffffffffu, {good}), "count"},
      {"cut in a record", cut, "count"},
      {"cut in the header", {0x09, 0x00, 0x51}, "end"},
      {"not a race event", Chunk(0x51510009, 2, {good, {2013, 0x20, 0, 0, 0, 0, 0, 0, 0}}), "id 2013"},
      {"past the race events", Chunk(0x51510009, 1, {{7000, 0x20, 0, 0, 0, 0, 0, 0, 0}}), "id 7000"},
      {"other category", Chunk(0x51510009, 1, {{6001, 0x21, 0, 0, 0, 0, 0, 0, 0}}), "category"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RaceEventLog log;
    // Gives the log an entry and a mode that a failed load could disturb.
    RecordAt(log, {{6003, 40}});
    ByteReader in(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(log.Load(in));
    EXPECT_NE(in.error.find(c.reason), std::string::npos) << in.error;
    ASSERT_EQ(log.Count(), 1);
    EXPECT_EQ(log.EntryAt(0).message.id, 6003);
    EXPECT_EQ(log.GetMode(), RaceEventLog::kOff);
  }
}

TEST_F(RaceEventLogTest, APerformersEventsReachAWatchersLogOnceEachAndPlayAtTheirTimes) {
  RaceEventLog performer;
  RecordAt(performer, {{6001, 100}, {6006, 250}});
  uint8_t records[3][Message::kRecordSize];
  ASSERT_TRUE(performer.NextForNetwork(records[0]));
  ASSERT_TRUE(performer.NextForNetwork(records[1]));
  // Each entry is handed out once; when none is left the call returns false.
  EXPECT_FALSE(performer.NextForNetwork(records[2]));
  EXPECT_EQ(LoadLE32(records[1] + 12), 250u);  // the time in the player word

  RaceEventLog watcher;
  EXPECT_TRUE(watcher.AppendFromPeer(records[0]));
  EXPECT_TRUE(watcher.AppendFromPeer(records[1]));
  // Not a race event, another category, or into a log that records: refused.
  uint8_t bad[Message::kRecordSize];
  std::copy(records[0], records[0] + Message::kRecordSize, bad);
  StoreLE32(bad, 2013);
  EXPECT_FALSE(watcher.AppendFromPeer(bad));
  // Puts a valid id back, so that only the category in the next word can cause the refusal.
  StoreLE32(bad, 6001);
  StoreLE32(bad + 4, 0x21);
  EXPECT_FALSE(watcher.AppendFromPeer(bad));
  RaceEventLog recording;
  recording.StartRecording();
  EXPECT_FALSE(recording.AppendFromPeer(records[0]));
  ASSERT_EQ(watcher.Count(), 2);

  // One wide window sends both events, each with the clock set to its own time.
  watcher.Play(0, 300);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].id, 6001);
  EXPECT_EQ(heard[0].queueTime, 100);
  EXPECT_EQ(heard[1].id, 6006);
  EXPECT_EQ(heard[1].queueTime, 250);
}

// A peer's record is taken only for an event the online filter lets
// through, at the time it carries (the sender moved its landings already);
// anything else is refused whole: a crash-bonus text with a wild data word,
// a finish or an out for this machine's own players, and the rest.
TEST_F(RaceEventLogTest, AWatcherTakesFromAPeerOnlyWhatTheOnlineFilterLetsThrough) {
  // Builds the nine words of one record, 36 bytes. AppendFromPeer gets only a pointer, so the
  // buffer must hold a full record.
  const auto record = [](int32_t id, int32_t timeMs, uint32_t data, int32_t argument = 0) {
    std::vector<uint8_t> bytes;
    for (uint32_t word : {uint32_t(id), 0x20u, uint32_t(argument), uint32_t(timeMs), data, 0u, 0u, 0u, 0u})
      AppendLE32(bytes, word);
    return bytes;
  };
  RaceEventLog watcher;
  for (int32_t id : {6001, 6004, 6006, 6007, 6008, 6031})
    EXPECT_TRUE(watcher.AppendFromPeer(record(id, 1000, 5).data())) << id;
  for (int32_t id : {6002, 6003, 6005, 6010, 6011, 6017, 6018, 6025, 6027, 6029, 6030, 6034, 6035, 6040, 6999})
    for (uint32_t data : {0u, 910u, 0xDEADBEEFu, 0xFFFFFFFFu})
      EXPECT_FALSE(watcher.AppendFromPeer(record(id, 1000, data, 1).data())) << id << " " << data;
  // The refused records must have left nothing behind.
  ASSERT_EQ(watcher.Count(), 6);
  for (int i = 0; i < watcher.Count(); ++i) {
    // 6004 is here too: shifting it again on arrival would give 400.
    EXPECT_EQ(watcher.EntryAt(i).timeMs, 1000);
    EXPECT_EQ(watcher.EntryAt(i).message.data.Word(), 5u);
  }
  watcher.Play(0, 2000);
  EXPECT_EQ(HeardIds(), (std::vector<int32_t>{6001, 6004, 6006, 6007, 6008, 6031}));
}

}  // namespace
}  // namespace vv
