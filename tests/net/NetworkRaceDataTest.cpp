/*
 * Tests how race records are sent, checked and taken in, without a real network: ExchangeData puts
 * outgoing records into a fake link, and OnPeerMessage is handed raw record bytes with the peer id
 * they are said to come from. The records share one layout: a type byte, a length byte that leaves
 * out these first two, then the data. The tests judge results by what the fakes and the counting
 * subclass collect, so those lists are cleared wherever a later step counts afresh. The race rules
 * live in static state on Player, which the fixture sets before a test and puts back after it. The
 * last test drives the stunt frame assembler directly, up to its size limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "car/CarNetMessages.h"
#include "core/BitStream.h"
#include "core/LittleEndian.h"
#include "game/GameRaceEventLog.h"
#include "game/flow/RaceData.h"
#include "game/race/LocalRaceSession.h"
#include "game/race/Player.h"
#include "net/race/NetworkRaceData.h"
#include "net/race/RaceDataLink.h"
#include "net/race/RaceStreams.h"
#include "net/race/StuntRecordings.h"
#include "replay/RaceEventLog.h"
#include "RaceDataFakes.h"

namespace vv {
namespace {

// The data exchange with its car work counted instead of done.
class CountingData : public NetworkRaceData {
 public:
  using NetworkRaceData::NetworkRaceData;
  // The lists hold participant numbers, which start at 1, while the records carry an index that
  // starts at 0.
  std::vector<int> statesSent, lightsIn, ejected, ragdollsRemoved, carsOut;
  std::vector<std::pair<int, int>> wheels;

 protected:
  void SendState(Player& p) override {
    statesSent.push_back(p.playerNumber);
    PlayerNetworkRecord::Payload& payload = p.networkRecord->Lock();
    // The index goes in while the record is locked, and the record is marked fresh only after the
    // unlock, once the payload is whole. Participant 1 writes index 0, which the stream test reads
    // back from byte 2.
    payload[2] = uint8_t(p.playerNumber - 1);
    p.networkRecord->Unlock();
    p.networkRecord->MarkFresh();
  }
  bool PackLights(Player& p, uint8_t* out) override {
    // The fill names its participant: participant 1 gives 0xa1, the value the lights test looks
    // for at byte 7.
    for (int i = 0; i < 19; ++i) out[i] = uint8_t(0xa0 + p.playerNumber);
    return true;
  }
  void UnpackLights(Player& p, const uint8_t*) override { lightsIn.push_back(p.playerNumber); }
  bool HasDriver(Player&) override { return true; }
  void EjectDriver(Player& p, const EjectionMessage&) override { ejected.push_back(p.playerNumber); }
  void RemoveRagdoll(Player& p) override { ragdollsRemoved.push_back(p.playerNumber); }
  void DetachWheel(Player& p, int wheel) override { wheels.emplace_back(p.playerNumber, wheel); }
  void TakeCarOutOfWorld(Player& p) override { carsOut.push_back(p.playerNumber); }
};

class TestRace : public LocalRaceSession {};

// A remote participant that keeps the states it is handed.
class RemoteStub : public Player {
 public:
  RemoteStub(int32_t number, int32_t id) : Player(number) {
    kind = kRemote;
    local = false;
    // The network id ties a participant to a machine through the link's replicated pairs: id 12 is
    // paired with peer 3, so records about participant 2 are expected from that peer.
    networkId = id;
  }
  void ReceiveState(const void* record) override {
    const auto* bytes = static_cast<const uint8_t*>(record);
    // Copies the payload out, so the kept bytes stay valid after the caller's buffer is gone.
    received.emplace_back(bytes, bytes + PlayerNetworkRecord::kPayloadBytes);
  }
  std::vector<Bytes> received;
};

// Steps of 7 wrap in a byte and repeat only after 256 bytes. Bytes 252 apart therefore differ, and
// object chunks joined in the wrong order would not compare equal to the frame.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
  return b;
}

// Three machines: this one (peer 2) drives participant 1; peer 3 drives 2
// and peer 4 drives 3. Peer 5 is in the session but not in the race.
class NetworkRaceDataTest : public ::testing::Test {
 protected:
  // The constants' names follow the participants, not the ids: kPeer2 has id 3 and drives
  // participant 2, kPeer3 has id 4 and drives participant 3.
  static constexpr int32_t kOwnPeer = 2, kPeer2 = 3, kPeer3 = 4, kOutsider = 5;

  void SetUp() override {
    // The race context is static and outlives the fixture, so a test cannot rely on what an
    // earlier one left there.
    Player::race.rulesKind = GR_RACE;
    Player::race.replayPlayback = false;
    // SendState writes through this record, so the local participant needs one before the first
    // exchange.
    local.networkRecord = std::make_unique<PlayerNetworkRecord>();
    local.networkId = 11;
    race.AddParticipant(local);
    race.AddViewParticipant(local);
    race.AddParticipant(second);
    race.AddParticipant(third);
    for (int i = 0; i < 3; ++i) {
      // Record i belongs to participant i + 1, so the three records name peers 2, 3 and 4 in turn.
      link.records[i].PeerId = kOwnPeer + i;
      link.records[i].Primary = 1;
    }
    link.replicated = {{11, kOwnPeer}, {12, kPeer2}, {13, kPeer3}};
    link.sessionPeers = {kOwnPeer, kPeer2, kPeer3, kOutsider};
  }
  void TearDown() override { Player::race.rulesKind = GR_RACE; }

  // Makes this machine's participant 1 the performer. Tests that watch participant 2 set
  // focusPlayer after calling this, since the call would overwrite it.
  void MakeStunt() {
    Player::race.rulesKind = GR_STUNT;
    race.singleFocus = true;
    race.focusPlayer = 1;
  }

  // The race goes before its participants.
  Player local{1};
  RemoteStub second{2, 12}, third{3, 13};
  FakeLink link;
  FakeRecordings recordings;
  TestRace race;
  // Built from the race, link and recordings above, so it has to be declared after them; it is
  // then also destroyed before them.
  CountingData data{race, link, recordings};
};

TEST_F(NetworkRaceDataTest, SixHundredByteObjectFrameGoesOutInThreeChunksAndIsHandedOnAfterTheLast) {
  MakeStunt();
  const Bytes frame = Pattern(600, 1);
  recordings.objectFrames.push_back(frame);
  data.ExchangeData();

  ASSERT_EQ(link.sent.size(), 3u);
  // 600 bytes split as 252 + 252 + 96. The length byte also counts the byte after it, so the
  // records say 253, 253 and 97, and a full chunk with its two header bytes takes 255.
  const size_t sizes[3] = {252, 252, 96};
  for (size_t i = 0; i < 3; ++i) {
    const Bytes& r = link.sent[i].record;
    EXPECT_TRUE(link.sent[i].reliable);
    EXPECT_EQ(r[0], 112);
    EXPECT_EQ(r[1], sizes[i] + 1);
    // Byte 2 holds the performer's index in its low bits, 0 here, and the top bit marks the last
    // chunk of a frame.
    EXPECT_EQ(r[2], i == 2 ? 0x80 : 0x00) << "chunk " << i;
    // Only the session's machine outside the race is left out.
    EXPECT_EQ(link.sent[i].excluded, (std::vector<int32_t>{kOwnPeer, kOutsider}));
  }

  // On a watcher (peer 3's machine, where participant 1 is remote).
  FakeLink watcherLink;
  watcherLink.replicated = {{11, kOwnPeer}};
  RemoteStub performer{1, 11};
  Player watcher{2};
  TestRace watcherRace;
  watcherRace.AddParticipant(performer);
  watcherRace.AddParticipant(watcher);
  watcherRace.singleFocus = true;
  watcherRace.focusPlayer = 1;
  FakeRecordings watched;
  // A second receiver with its own race, link and recordings plays the other machine, so nothing
  // it takes in can come from the sender's state.
  CountingData receiver{watcherRace, watcherLink, watched};
  receiver.OnPeerMessage(link.sent[0].record.data(), kOwnPeer);
  receiver.OnPeerMessage(link.sent[1].record.data(), kOwnPeer);
  EXPECT_TRUE(watched.objectsIn.empty());
  // Two chunks of 252 are held and not handed on, because neither carries the last mark.
  EXPECT_EQ(receiver.StuntBuffer().Size(), 504u);
  receiver.OnPeerMessage(link.sent[2].record.data(), kOwnPeer);
  ASSERT_EQ(watched.objectsIn.size(), 1u);
  EXPECT_EQ(watched.objectsIn[0], frame);
  EXPECT_EQ(receiver.StuntBuffer().Size(), 0u);
}

TEST_F(NetworkRaceDataTest, StuntRecordsFromAnyPeerButThePerformersChangeNothing) {
  // This machine watches participant 2, whose machine is peer 3.
  Player::race.rulesKind = GR_STUNT;
  race.singleFocus = true;
  race.focusPlayer = 2;
  // Length 5 is the index byte and four bytes of data. Index 1 is participant 2 and the top bit is
  // clear, so the four bytes stay in the buffer as an unfinished frame.
  const Bytes first = {112, 5, 0x01, 9, 8, 7, 6};
  data.OnPeerMessage(first.data(), kPeer2);
  ASSERT_EQ(data.StuntBuffer().Size(), 4u);
  // A copy, so that the later comparison catches changed bytes as well as a changed size.
  const Bytes held(data.StuntBuffer().Bytes(), data.StuntBuffer().Bytes() + 4);

  const Bytes event = [] {
    Bytes e = {113, 36};
    e.resize(38, 0);
    return e;
  }();
  const std::vector<Bytes> foreign = {
      {112, 3, 0x81, 1, 2},  // a last chunk that would hand the frame on
      {110, 3, 1, 0xaa, 0xbb},
      {111, 3, 1, 0xaa, 0xbb},
      event,
  };
  // This machine's own id is among the refused senders too: it does not drive the performer.
  for (int32_t sender : {kOwnPeer, kPeer3, kOutsider})
    for (const Bytes& r : foreign) data.OnPeerMessage(r.data(), sender);
  EXPECT_EQ(Bytes(data.StuntBuffer().Bytes(), data.StuntBuffer().Bytes() + data.StuntBuffer().Size()), held);
  EXPECT_TRUE(recordings.objectsIn.empty());
  EXPECT_TRUE(recordings.carIn.empty());
  EXPECT_TRUE(recordings.driverIn.empty());
  EXPECT_TRUE(recordings.eventsIn.empty());

  // From the performer's machine each is taken.
  for (const Bytes& r : foreign) data.OnPeerMessage(r.data(), kPeer2);
  ASSERT_EQ(recordings.objectsIn.size(), 1u);
  // The four held bytes and the two of the closing chunk make up the frame, so the same chunk from
  // the three refused senders left nothing behind.
  EXPECT_EQ(recordings.objectsIn[0], (Bytes{9, 8, 7, 6, 1, 2}));
  EXPECT_EQ(recordings.carIn, (std::vector<Bytes>{{0xaa, 0xbb}}));
  // The watchers' clock learns how far the performer's car has come.
  EXPECT_EQ(link.carTimes, (std::vector<std::pair<int32_t, int32_t>>{{2, 200}}));
  EXPECT_EQ(recordings.driverIn, (std::vector<Bytes>{{0xaa, 0xbb}}));
  EXPECT_EQ(recordings.eventsIn.size(), 1u);
}

// The performer's own machine is believed for its race events, but only
// for those the online filter lets through: a crash-bonus text whose data
// word is an address, the finish and the outs of this machine's own
// participants are refused whole; a launch is kept.
TEST_F(NetworkRaceDataTest, APerformersRaceEventsReachTheWatchersLogOnlyThroughTheOnlineFilter) {
  // The log is installed before it is acquired, and the end of the test undoes both in reverse
  // order, so that no later test finds it in place.
  GameRaceEventLog::Install<RaceEventLog>();
  GameRaceEventLog::Acquire();
  ReplayStuntRecordings recorded;
  CountingData watcher{race, link, recorded};
  MakeStunt();
  // Has to follow MakeStunt, which puts the focus on participant 1.
  race.focusPlayer = 2;
  // Nine little-endian words make the 36 bytes the length byte announces. The fourth, 700, comes
  // back as the entry's time in milliseconds.
  const auto event = [](int32_t id, int32_t argument, uint32_t data) {
    Bytes e = {113, 36};
    for (uint32_t word : {uint32_t(id), 0x20u, uint32_t(argument), 700u, data, 0u, 0u, 0u, 0u}) AppendLE32(e, word);
    return e;
  };
  for (const Bytes& e : {event(6018, 1, 0xDEADBEEFu), event(6027, 1, 5000), event(6029, 1, 0), event(6030, 1, 0),
                         event(6004, 2, 0)})
    watcher.OnPeerMessage(e.data(), kPeer2);
  RaceEventLog* log = RaceEventLog::Current();
  ASSERT_NE(log, nullptr);
  // Five events went in and four are refused, so the single entry has to be the launch of
  // participant 2.
  ASSERT_EQ(log->Count(), 1);
  EXPECT_EQ(log->EntryAt(0).message.id, 6004);
  EXPECT_EQ(log->EntryAt(0).timeMs, 700);
  GameRaceEventLog::Release();
  GameRaceEventLog::Install(nullptr);
}

TEST_F(NetworkRaceDataTest, ALowHeapPausesTheStuntStreamsAndTheNextFrameBeginsWithDriverKeyframes) {
  MakeStunt();
  recordings.driverKeyframes = {{0xd1}};
  recordings.objectFrames = {Pattern(600, 3)};
  recordings.events = {Bytes(36, 0xe1)};
  recordings.carKeyframes = {{0xc1, 0xc2}};

  // With 0 the heap counts as low from the outset, so even the waiting driver keyframe stays where
  // it is.
  link.heapLowAfter = 0;
  data.ExchangeData();
  EXPECT_TRUE(link.sent.empty());

  // The heap runs low after the first chunk of the frame.
  link.heapLowAfter = 2;
  data.ExchangeData();
  // One driver keyframe and the first 252 bytes of the frame got out; 348 bytes of the frame are
  // still to come.
  EXPECT_EQ(link.SentTypes(), (std::vector<int>{111, 112}));

  // A keyframe of the driver recorded meanwhile goes first; nothing is lost.
  recordings.driverKeyframes = {{0xd2}};
  link.heapLowAfter = -1;
  data.ExchangeData();
  // The list still holds the first two records. After them come the new driver keyframe, the
  // frame's remaining chunks of 252 and 96 bytes, the event and last the car keyframe.
  EXPECT_EQ(link.SentTypes(), (std::vector<int>{111, 112, 111, 112, 112, 113, 110}));
  EXPECT_EQ(link.sent[2].record, (Bytes{111, 2, 0, 0xd2}));
  // The frame's third chunk carries the last mark although a pause and a driver keyframe came
  // between it and the first, so a receiver can still complete the frame.
  EXPECT_EQ(link.sent[4].record[2], 0x80);
  EXPECT_EQ(link.sent[6].record, (Bytes{110, 3, 0, 0xc1, 0xc2}));

  // A watcher's machine sends no stunt record.
  link.sent.clear();
  // A keyframe is left waiting on purpose: it is the recording flag that keeps it from going out,
  // not a lack of data.
  recordings.recording = false;
  recordings.carKeyframes = {{0xc3}};
  data.ExchangeData();
  EXPECT_TRUE(link.sent.empty());
}

TEST_F(NetworkRaceDataTest, CarStatesAndLightsGoToTheRacingMachinesUntilTheFirstLocalPlayerIsBackInTheLobby) {
  data.Start();
  // One stream for each other machine in the race; neither this machine nor the outsider gets one.
  ASSERT_EQ(link.streams.size(), 2u);
  EXPECT_EQ(link.streams[0].first, kPeer2);
  EXPECT_EQ(link.streams[1].first, kPeer3);
  net::NetStateStream& stream = *link.streams[0].second;
  EXPECT_FALSE(stream.HasData());

  race.raceTime = 400;
  data.ExchangeData();
  EXPECT_EQ(data.statesSent, (std::vector<int>{1}));
  EXPECT_TRUE(stream.HasData());
  {
    // The newest record is read under the stream's lock, and the block lets go of it before the
    // next exchange runs.
    std::lock_guard<std::mutex> hold(stream.Lock());
    const uint8_t* r = stream.NewestRecord();
    EXPECT_EQ(r[0], 103);
    EXPECT_EQ(r[1], 54);
    EXPECT_EQ(r[2], 0);
  }
  EXPECT_TRUE(link.sent.empty()) << "lights before 500 ms";

  race.raceTime = 500;
  data.ExchangeData();
  ASSERT_EQ(link.sent.size(), 2u);
  for (const FakeLink::Sent& s : link.sent) {
    EXPECT_FALSE(s.reliable);
    ASSERT_EQ(s.record.size(), 22u);
    EXPECT_EQ(Bytes(s.record.begin(), s.record.begin() + 7), (Bytes{104, 20, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.record[7], 0xa1);
  }
  EXPECT_EQ(link.sent[0].peer, kPeer2);
  EXPECT_EQ(link.sent[1].peer, kPeer3);
  // The lights last went out at 500 ms, so 990 is too early and 1000 sends one more record to each
  // of the two peers, four in total.
  race.raceTime = 990;
  data.ExchangeData();
  EXPECT_EQ(link.sent.size(), 2u);
  race.raceTime = 1000;
  data.ExchangeData();
  EXPECT_EQ(link.sent.size(), 4u);

  link.inLobby = true;
  link.sent.clear();
  data.statesSent.clear();
  // Late enough for lights to be due again, so an empty list shows that being in the lobby stopped
  // them, not the interval.
  race.raceTime = 5000;
  data.ExchangeData();
  EXPECT_EQ(data.carsOut, (std::vector<int>{2, 3}));
  EXPECT_TRUE(link.streams.empty());
  EXPECT_TRUE(data.LeftRace());
  data.ExchangeData();
  EXPECT_TRUE(link.sent.empty());
  EXPECT_TRUE(data.statesSent.empty());
  // Leaving happens once: a second exchange does not take the two remote cars out again.
  EXPECT_EQ(data.carsOut.size(), 2u);
}

TEST_F(NetworkRaceDataTest, StateStreamsGoOnlyToPrimaryPlayersAndNotInSingleFocus) {
  link.records[2].Primary = 0;  // participant 3 shares peer 3's machine
  data.Start();
  ASSERT_EQ(link.streams.size(), 1u);
  EXPECT_EQ(link.streams[0].first, kPeer2);
  data.Stop();
  EXPECT_TRUE(link.streams.empty());
  // Stop takes out participant 3's car as well, although no stream was opened for it.
  EXPECT_EQ(data.carsOut, (std::vector<int>{2, 3}));

  race.singleFocus = true;
  data.Start();
  EXPECT_TRUE(link.streams.empty());
}

// A state whose header passes the checks; the index starts at 0, so 1 means participant 2. Tests
// spoil single bytes of it to get a refusal.
Bytes CarState(uint8_t index) {
  Bytes r(PlayerNetworkRecord::kPayloadBytes, 0);
  r[0] = 103;
  r[1] = 54;
  r[2] = index;
  return r;
}

Bytes Ejection(uint8_t index) {
  EjectionMessage m;
  m.playerIndex = index;
  Bytes r(kEjectionMessageSize);
  EncodeEjectionMessage(m, r.data());
  return r;
}

TEST_F(NetworkRaceDataTest, ReceivedRecordsReachOnlyTheParticipantTheirSenderOwns) {
  struct Case {
    std::string what;
    Bytes record;
    int32_t sender;
    bool taken;
  };
  Bytes shortState = CarState(1);
  // Only the announced length changes; the bytes themselves stay in place, so a refusal can come
  // from nothing but the length check.
  shortState[1] = 53;
  Bytes shortEjection = Ejection(1);
  shortEjection[1] = 22;
  // Owner and index go together: index 1 is participant 2 on kPeer2, index 2 is participant 3 on
  // kPeer3. The wheel cases mark the edge of the range, with 3 taken and 4 refused.
  const std::vector<Case> cases = {
      {"car state from its owner", CarState(1), kPeer2, true},
      {"car state from another machine", CarState(1), kPeer3, false},
      {"car state for nobody", CarState(7), kPeer2, false},
      {"car state with a short length", shortState, kPeer2, false},
      {"lights from the owner", {104, 20, 2, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, kPeer3, true},
      {"lights from another", {104, 20, 2, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, kPeer2, false},
      {"lights with a short length", {104, 19, 2, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, kPeer3, false},
      {"ejection from the owner", Ejection(1), kPeer2, true},
      {"ejection from another", Ejection(1), kPeer3, false},
      {"ejection of 22 bytes", shortEjection, kPeer2, false},
      {"rag-doll removed", {108, 1, 2}, kPeer3, true},
      {"rag-doll removed by another", {108, 1, 2}, kPeer2, false},
      {"wheel 3", {109, 2, 1, 3}, kPeer2, true},
      {"wheel 4", {109, 2, 1, 4}, kPeer2, false},
      {"wheel of nobody", {109, 2, 8, 0}, kPeer2, false},
      {"wheel by another machine's copy", {109, 2, 1, 3}, kOutsider, false},
  };
  for (const Case& c : cases) {
    second.received.clear();
    data.lightsIn.clear();
    data.ejected.clear();
    data.ragdollsRemoved.clear();
    data.wheels.clear();
    Bytes record = c.record;
    record.resize(300, 0);  // bytes past a record are never read as its own
    // The call passes no size, so the length byte inside the record is all that tells the receiver
    // where it ends.
    data.OnPeerMessage(record.data(), c.sender);
    // Adding up every kind of effect also catches a record that reaches the wrong handler or has
    // two effects, not just one that is lost.
    const size_t effects = second.received.size() + third.received.size() + data.lightsIn.size() +
                           data.ejected.size() + data.ragdollsRemoved.size() + data.wheels.size();
    EXPECT_EQ(effects, c.taken ? 1u : 0u) << c.what;
  }
}

// A stunt turn ends by the word of the performer's machine, or of the host
// (for a performer that is gone); anyone else's is ignored.
TEST_F(NetworkRaceDataTest, TurnOverIsTakenFromThePerformersMachineOrTheHostOnly) {
  MakeStunt();
  race.focusPlayer = 2;
  // The host is a different machine from the performer's, so the case from kPeer3 can pass only by
  // the host rule.
  link.hostPeer = kPeer3;
  // The record has no data: its type and its sender say everything.
  const Bytes turnOver = {114, 0};
  struct Case {
    int32_t sender;
    bool taken;
  };
  for (const Case c : {Case{kPeer2, true}, Case{kPeer3, true}, Case{kOutsider, false}, Case{kOwnPeer, false}}) {
    link.posted.clear();
    data.OnPeerMessage(turnOver.data(), c.sender);
    EXPECT_EQ(link.posted, c.taken ? std::vector<int32_t>{2025} : std::vector<int32_t>{}) << "from peer " << c.sender;
  }
}

TEST(StuntFrameAssembler, AFrameThatWouldOverflowIsDroppedUntilTheNextBegins) {
  StuntFrameAssembler a;
  const Bytes chunk = Pattern(252, 5);
  // 65 chunks fill 16,380 bytes; the 66th would pass 16,384.
  for (int i = 0; i < 65; ++i) ASSERT_EQ(a.Add(chunk.data(), chunk.size(), false), StuntFrameAssembler::Result::kPartial);
  EXPECT_EQ(a.Size(), 16380u);
  EXPECT_EQ(a.Add(chunk.data(), chunk.size(), false), StuntFrameAssembler::Result::kDropped);
  EXPECT_EQ(a.Size(), 0u);
  // Four bytes would fit the emptied buffer, but they belong to the frame already given up, so
  // they are dropped too.
  EXPECT_EQ(a.Add(chunk.data(), 4, false), StuntFrameAssembler::Result::kDropped);
  // The last chunk is dropped like the others, yet it ends the skipping, so the next chunk starts
  // a new frame.
  EXPECT_EQ(a.Add(chunk.data(), 4, true), StuntFrameAssembler::Result::kDropped);
  EXPECT_EQ(a.Size(), 0u);
  // The next frame is whole again; one that fills the buffer exactly fits.
  for (int i = 0; i < 65; ++i) a.Add(chunk.data(), chunk.size(), false);
  // 16,380 + 4 is exactly 16,384, so the limit itself is still allowed.
  ASSERT_EQ(a.Add(chunk.data(), 4, true), StuntFrameAssembler::Result::kComplete);
  EXPECT_EQ(a.Frame().UsedBytes(), 16384u);
  // An overflowing last chunk ends its frame by itself.
  for (int i = 0; i < 65; ++i) a.Add(chunk.data(), chunk.size(), false);
  EXPECT_EQ(a.Add(chunk.data(), chunk.size(), true), StuntFrameAssembler::Result::kDropped);
  // Had the overflowing last chunk left the assembler skipping, this short frame would be dropped
  // instead of completed.
  EXPECT_EQ(a.Add(chunk.data(), 3, true), StuntFrameAssembler::Result::kComplete);
}

}  // namespace
}  // namespace vv
