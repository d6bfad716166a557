/*
 * Test doubles hold plain public fields, so a test sets what the rules will read and afterwards
 * checks what they wrote or asked for. The fixture publishes its session through a global pointer,
 * and the rules it creates work on its race data, queue and tables by address. A test normally
 * adds participants, goes online if needed, starts the rules and then drives them with events or
 * car steps. Events pass through the queue, whose listener copies what is delivered into a list
 * the test can search.
 */
#pragma once

// Fakes for the rules' tests: participants, the race session, a HUD that
// records what it was asked to show, the network receiver and session, the
// high-score tables; and a fixture with a queue of its own that keeps every
// message delivered to it.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "StubTrack.h"
#include "car/Participant.h"
#include "core/MersenneTwister.h"
#include "core/MessageQueue.h"
#include "core/MessageReceiver.h"
#include "core/PropertyDbFile.h"
#include "game/GameHighScores.h"
#include "game/GameHud.h"
#include "game/GameNetworkSession.h"
#include "game/flow/RaceData.h"
#include "game/rules/DerbyRules.h"
#include "game/rules/GameRules.h"
#include "game/rules/HunterPreyRules.h"
#include "game/rules/PlayerRecord.h"
#include "game/rules/RaceRules.h"
#include "game/rules/RulesParticipant.h"
#include "game/rules/RulesSession.h"

namespace vv::test {

class RulesHud : public GameHud {
 public:
  struct Centre {
    std::u16string first, second;
    int32_t flag;
    float seconds;
  };
  void ShowCenterMessage(std::u16string_view first, std::u16string_view second, int32_t flag,
                         float seconds) override {
    // The arguments are views, so the text is copied into owned strings that stay valid after the
    // caller's buffers are gone.
    centre.push_back({std::u16string(first), std::u16string(second), flag, seconds});
  }
  void ShowNoticeOnce() override { ++notices; }
  void Mark() override { ++marks; }
  void DrawSmallText(float x, float y, int32_t colour, std::u16string_view text) override {
    lines.push_back({x, y, colour, std::u16string(text)});
  }
  // The event has five words but only the first four are kept; a test cannot check the fifth here.
  void QueueCardEvent(const int32_t event[5]) override { cards.push_back({event[0], event[1], event[2], event[3]}); }

  struct Line {
    float x, y;
    int32_t colour;
    std::u16string text;
  };
  std::vector<Centre> centre;
  std::vector<Line> lines;
  std::vector<std::array<int32_t, 4>> cards;  // kind, position, points, time
  int notices = 0, marks = 0;
};

class FakeParticipant : public RulesParticipant {
 public:
  int32_t PlayerNumber() const override { return number; }
  int32_t PlayerType() const override { return type; }
  int32_t StartSlot() const override { return startSlot; }
  // Everything but a remote player counts as simulated here, so AI participants, the default type,
  // do too.
  bool LocallySimulated() const override { return type != PLAYERTYPE_REMOTE; }
  bool IsDisconnected() const override { return disconnected; }
  std::u16string_view WideName() const override { return name; }
  // Null until a test sets hasHud. Without it the rules get no HUD from this participant and the
  // lists in hud stay empty.
  GameHud* Hud() override { return hasHud ? &hud : nullptr; }
  Car* GetCar() override { return nullptr; }
  float DareDevilValue() const override { return dareDevil; }
  int32_t HighScoreEntry() const override { return highScoreEntry; }
  void SetHighScoreEntry(int32_t entry) override { highScoreEntry = entry; }
  int32_t LapTimeLimit() const override { return lapTimeLimit; }
  void SetLapTimeLimit(int32_t ms) override { lapTimeLimit = ms; }
  int32_t BestDerbyScore() const override { return bestDerbyScore; }
  void SetBestDerbyScore(int32_t points) override { bestDerbyScore = points; }
  bool DriverOut() const override { return driverOut; }
  void LockAndHold() override { held = true; }
  void SetFlightOver(bool over) override { flightOver = over; }
  StuntBest BestStuntResult() const override { return bestStunt; }
  void SetBestStuntResult(const StuntBest& best) override { bestStunt = best; }

  bool driverOut = false, held = false, flightOver = false;
  StuntBest bestStunt;
  int32_t number = 1, type = PLAYERTYPE_AI, startSlot = 1;
  bool disconnected = false, hasHud = false;
  std::u16string name;
  RulesHud hud;
  float dareDevil = 0.0f;
  int32_t highScoreEntry = -1, lapTimeLimit = 99999999, bestDerbyScore = 0;
};

class FakeSession : public RulesSession {
 public:
  // Searches by player number, not by index, and gives null for an unknown number. The session
  // keeps ownership of the result.
  RulesParticipant* FindParticipant(int32_t number) override {
    for (auto& p : participants)
      if (p->number == number) return p.get();
    return nullptr;
  }
  int32_t CountActiveParticipants() const override { return active; }
  float LapLength() const override { return lapLength; }
  bool ReplayPlaying() const override { return replay; }

  // Held by pointer so that a participant's address stays the same when adding another makes the
  // vector grow.
  std::vector<std::unique_ptr<FakeParticipant>> participants;
  // Independent of the participants list: with two participants added this still reports 8 until a
  // test changes it.
  int32_t active = 8;
  float lapLength = 1000.0f;
  bool replay = false;
};

// The network bridge: hands every message to its listeners at once.
class FakeReceiver : public MessageReceiver {
 public:
  uint32_t ImmediateMask() override { return 0xFFFFFFFF; }
  void Handle(const Message& message) override { Deliver(message); }
  // Handle passes messages straight on and stores none, so there is nothing to fetch here.
  bool NextMessage(Message&) override { return false; }
};

class FakeNetworkSession : public GameNetworkSession {
 public:
  bool Active() const override { return true; }
  MessageReceiver* Receiver() override { return &receiver; }
  // Counts 0, 1, 2 and so on, so results drawn from it are predictable and a test can set the next
  // value.
  uint32_t NextRandom() override { return next++; }
  GameReplication* Replication() override { return replication; }
  FakeReceiver receiver;
  uint32_t next = 0;
  // Not owned; null unless a test supplies one that outlives its use.
  GameReplication* replication = nullptr;
};

// Each insertion records only the time or score and returns the same preset place, whichever table
// is asked. Nothing is ranked, so a test chooses the outcome by setting place beforehand.
class FakeHighScores : public GameHighScores {
 public:
  int32_t InsertRaceTime(int32_t, int32_t ms, int32_t, std::u16string_view, bool) override {
    raceTimes.push_back(ms);
    return place;
  }
  int32_t InsertSurvivalDerbyScore(int32_t ms, int32_t, int32_t, int32_t, std::u16string_view) override {
    survival.push_back(ms);
    return place;
  }
  int32_t InsertWreckingDerbyScore(int32_t, int32_t points, int32_t, std::u16string_view, bool) override {
    wrecking.push_back(points);
    return place;
  }
  int32_t InsertStuntScore(float score, int32_t, int32_t, int32_t, std::u16string_view) override {
    stunt.push_back(score);
    return place;
  }
  int32_t place = -1;
  std::vector<int32_t> raceTimes, survival, wrecking;
  std::vector<float> stunt;
};

// A track for the cars' step hook, which the rules do not look at.
class NoTrack : public StubTrack {};

class RulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No database: the tunables are the defaults (or what a test sets).
    FreePropertyDb();
    // These blocks live outside the fixture, so values set by an earlier test would otherwise
    // carry over into this one.
    RaceSettingsBlock() = {};
    DerbySettingsBlock() = {};
    HunterPreySettingsBlock() = {};
    race.Reset();
    currentRulesSession = &session;
    queue.AddListener(&Keep, 0xFFFFFFFF, this);
  }
  void TearDown() override {
    // The rules go first, while the session, queue and race data they were given still exist. The
    // receiver is then taken off the queue because network, declared after queue, is destroyed
    // before it.
    DeleteRules();
    queue.RemoveReceiver(&network.receiver);
    currentRulesSession = nullptr;
  }

  RulesEnvironment Env() {
    RulesEnvironment env;
    env.race = &race;
    env.queue = &queue;
    env.highScores = &highScores;
    env.random = &random;
    // Passed offline too; what GoOnline changes is the race mode and the queue's receiver.
    env.network = &network;
    return env;
  }
  // An online race: the rules made from now on listen on the network
  // receiver, which the queue feeds.
  void GoOnline() {
    race.preRace.Mode = GM_ONLINE_MULTIPLAYER;
    queue.AddReceiver(&network.receiver);
  }
  // Participants 1..n of these types, start slots in player order.
  void AddParticipants(std::initializer_list<int32_t> types) {
    for (int32_t type : types) {
      auto p = std::make_unique<FakeParticipant>();
      // Numbers continue from the current size, so a second call after two participants starts at
      // 3.
      p->number = p->startSlot = int32_t(session.participants.size()) + 1;
      p->type = type;
      // Builds a single digit, player 3 becoming "P3", which holds for numbers 1 to 9.
      p->name = u"P" + std::u16string(1, char16_t(u'0' + p->number));
      // Player numbers start at 1 and playerInfo at 0. This must come before the move below, which
      // leaves p null.
      race.playerInfo[p->number - 1].Type = type;
      session.participants.push_back(std::move(p));
    }
  }
  // Unchecked: the number must be that of a participant already added.
  FakeParticipant& P(int32_t number) { return *session.participants[size_t(number - 1)]; }
  // The rules of the race data's kind for the participants, begun and reset.
  template <typename Rules = GameRules>
  Rules& Start(int32_t kind, int32_t laps = 3) {
    // The kind has to be in the race data before the rules are created from it. Participants must
    // be added by then too, since Begin is told their number once. The cast at the end is
    // unchecked, so the template type must match the kind.
    race.rulesKind = kind;
    GameRules* rules = CreateRules(0, Env());
    rules->Begin(int32_t(session.participants.size()), laps);
    rules->Reset();
    return static_cast<Rules&>(*rules);
  }
  // A race event about a player, posted and delivered at the frame's end.
  void Event(int32_t id, int32_t player, int32_t word = 0, MessageData data = {}) {
    Message m;
    m.id = id;
    m.argument = player;
    m.player = word;
    m.data = data;
    m.SetCategory();
    queue.Post(m);
    queue.Process(0);
  }
  // A sub-step of the player's car ending at the car's time.
  void Step(int32_t number, int32_t carTime) {
    // A temporary car that exists only for this step, with nothing but its player number set. The
    // rules must have been started and hold a record for that number, as the lookup result is used
    // without a check.
    Participant car;
    car.playerNumber = number;
    currentRules->FindRecord(number)->OnCarStep(car, track, carTime, 10);
  }
  // Counts over the whole test, since the fixture never empties seen; compare before and after to
  // isolate one event.
  int Count(int32_t id) const {
    int n = 0;
    for (const Message& m : seen) n += m.id == id;
    return n;
  }
  // Searches from the newest message back and returns null if there is none. The pointer leads
  // into seen, so a later delivery that makes the vector grow invalidates it.
  const Message* Last(int32_t id) const {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
      if (it->id == id) return &*it;
    return nullptr;
  }

  // Static because the queue takes a plain function; the fixture comes back through the user
  // pointer given to AddListener.
  static void Keep(const Message& m, void* user) { static_cast<RulesTest*>(user)->seen.push_back(m); }

  MessageQueue queue;
  NoTrack track;
  RaceData race{};
  FakeSession session;
  FakeHighScores highScores;
  FakeNetworkSession network;
  MersenneTwister random;
  std::vector<Message> seen;
};

}  // namespace vv::test
