/*
 * Builds a two-player race without a running game, so that tests can drive the in-game flow and
 * check what it asks for. A test changes the records or presses buttons, then calls Frame, which
 * updates the flow and runs the queue; Deliver puts a message in directly. What the queue hands to
 * Keep gathers in seen, which Count and Last search. Setup order matters, because the rules need
 * the game and its queue, and the flow loads last, once session and rules exist. TearDown starts
 * with the flow and works back.
 */
#pragma once

// The in-game flow over a small race: the game object in its race mode with
// the real message queue, a local race session of a local human (player 1)
// and a remote player (2), rules whose records the test finishes, a pad
// whose menu buttons the test presses, and the demo archive's phrases.
// Every message the queue delivers is kept.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "HostTestUtil.h"
#include "MenuPad.h"
#include "TestPaths.h"
#include "app/InputController.h"
#include "app/InputManager.h"
#include "app/PhraseTable.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "core/PropertyDbFile.h"
#include "core/QfsManager.h"
#include "game/GameMessages.h"
#include "game/flow/GameFlow.h"
#include "game/race/LocalRaceSession.h"
#include "game/race/Player.h"
#include "game/rules/GameRules.h"
#include "game/rules/PlayerRecord.h"
#include "hud/InGameFlow.h"

namespace vv::test {

class ToldRecord : public PlayerRecord {
 public:
  using PlayerRecord::PlayerRecord;
  bool IsFinished() const override { return finished; }
  bool IsOut() const override { return false; }
  int32_t FinishTime() const override { return 0; }
  // Places follow the record index, so the order stays fixed whatever the cars do.
  bool IsAhead(const PlayerRecord& other) const override { return index < other.index; }
  bool IsDropped() const override { return dropped != 0; }
  bool finished = false;
};

class ToldRules : public GameRules {
 public:
  using GameRules::GameRules;
  std::unique_ptr<PlayerRecord> MakePlayerRecord(int32_t index) override {
    return std::make_unique<ToldRecord>(*this, index);
  }
  // The cast holds because MakePlayerRecord creates nothing but ToldRecord. The result is
  // dereferenced unchecked, so the number must belong to a player in the race.
  ToldRecord& Record(int32_t number) { return static_cast<ToldRecord&>(*FindRecord(number)); }
};

class InGameFlowTest : public HostTest {
 protected:
  void SetUp() override {
    MountArchive(VELVANE_DEMO_ARCHIVE);
    LoadBinaryDatabase(kPropertyDbPath);
    HostTest::SetUp();
    PhraseTable* phrases = PhraseTable::Acquire();
    phrases->LoadLanguageList();
    phrases->Load(0);
    input = InputManager::Acquire();
    auto owned = std::make_unique<MenuPad>();
    // The input manager takes ownership of the pad; this plain pointer only lets the test set its
    // buttons.
    pad = owned.get();
    input->AddDevice(std::move(owned));
    game = GameFlow::Acquire();
    game->EnterModeUnbuilt(GameFlowState::kModeRace);
    queue = game->Queue();
    queue->AddListener(&InGameFlowTest::Keep, 0x3FF, this);
    game->Race().preRace.Mode = GM_SINGLE_RACE;
    session = std::make_unique<LocalRaceSession>();
    local = std::make_unique<Player>(1);
    remote = std::make_unique<Player>(2);
    remote->kind = Player::kRemote;
    session->AddParticipant(*local);
    session->AddParticipant(*remote);
    // Only the local player gets a view; the remote one takes part without a screen of its own.
    session->AddViewParticipant(*local);
    rules = std::make_unique<ToldRules>(Environment());
    rules->Begin(2, 1);
    currentRules = rules.get();
    flow.Load();
  }

  void TearDown() override {
    flow.Unload();
    // Cleared before the rules are destroyed, so the global never points at a dead object.
    currentRules = nullptr;
    rules.reset();
    session.reset();
    // The queue was obtained from the game, so the listener goes before the game is released.
    queue->RemoveListener(&InGameFlowTest::Keep);
    GameFlow::Release();
    InputManager::Release();
    PhraseTable::Release();
    HostTest::TearDown();
    MountArchive(nullptr);
  }

  static void Keep(const Message& m, void* user) { static_cast<InGameFlowTest*>(user)->seen.push_back(m); }

  // One frame: the flow's update with the buttons pressed, then the queue.
  void Frame(std::set<int> buttons = {}, int32_t ms = 10) {
    // Buttons are down only during the flow's update, so each call is a separate press. The queue
    // runs afterwards and handles in the same frame what the update posted.
    pad->pressed = std::move(buttons);
    flow.Update(ms);
    pad->pressed.clear();
    queue->Process(ms);
  }

  void Deliver(int32_t id, int32_t argument = 0, bool send = true) {
    Message m;
    m.id = id;
    m.SetCategory();
    m.argument = argument;
    if (send) queue->Send(m);
    else queue->Post(m);
  }

  int Count(int32_t id) const {
    int n = 0;
    for (const Message& m : seen) n += m.id == id;
    return n;
  }
  // Searches from the newest message and gives null if there is none. The pointer leads into seen,
  // so use it before another message arrives or seen is cleared.
  const Message* Last(int32_t id) const {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
      if (it->id == id) return &*it;
    return nullptr;
  }

  struct Item {
    std::u16string caption;
    int32_t message, page;
    bool operator==(const Item&) const = default;
  };
  static std::vector<Item> Items() {
    const InGameMenu& menu = InGameMenu::Instance();
    std::vector<Item> items;
    for (int i = 0; i < menu.count; ++i) items.push_back({menu.items[i].caption, menu.items[i].messageId, menu.items[i].page});
    return items;
  }
  static std::u16string Phrase(int n) { return PhraseTable::Instance()->Get(n); }
  // Rules of the test's race post to its queue.
  RulesEnvironment Environment() {
    RulesEnvironment env;
    env.race = &game->Race();
    env.queue = queue;
    return env;
  }

  InputManager* input = nullptr;
  MenuPad* pad = nullptr;
  GameFlow* game = nullptr;
  MessageQueue* queue = nullptr;
  std::unique_ptr<LocalRaceSession> session;
  // The session is given references to both players, which therefore live until the fixture itself
  // is destroyed, after TearDown has dropped the session.
  std::unique_ptr<Player> local, remote;
  std::unique_ptr<ToldRules> rules;
  InGameFlow flow;
  std::vector<Message> seen;
};

}  // namespace vv::test
