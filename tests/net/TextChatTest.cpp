// The lobby's text chat: the ring of 32 lines, its script face, what it
// sends and which received lines it keeps.

#include "net/peer/TextChat.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "NetTestUtil.h"
#include "ScriptTestUtil.h"
#include "app/CommandLine.h"
#include "game/replication/ReplicatedIds.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/NetworkIdMetatables.h"
#include "net/peer/PeerGroup.h"
#include "net/transport/NetRecordCatalogue.h"
#include "script/ScriptState.h"
#include "script/ScriptWideString.h"

namespace vv {
namespace {

namespace p = platform;
using net::PeerGroup;
using net::TextChat;
using Clock = std::chrono::steady_clock;

// The players of each machine, by user id and peer id.
struct Players : net::TextChatSenders {
  std::set<std::pair<TextChat::UserId, int32_t>> players;
  std::map<TextChat::UserId, std::u16string> names;
  bool IsPlayerOfPeer(const uint8_t* id, int32_t peer) const override {
    TextChat::UserId user;
    std::copy(id, id + 8, user.begin());
    return players.count({user, peer}) != 0;
  }
  std::u16string NameOf(const uint8_t* id) const override {
    TextChat::UserId user;
    std::copy(id, id + 8, user.begin());
    const auto found = names.find(user);
    return found == names.end() ? std::u16string() : found->second;
  }
};

const TextChat::UserId kAlice = {1, 0, 0, 0, 0, 0, 0, 0xA1};
const TextChat::UserId kBob = {2, 0, 0, 0, 0, 0, 0, 0xB0};

std::u16string Text(const TextChat& chat, uint32_t i) { return chat.LineAt(i).text; }

// A record 102 of `length` from the sender id and a text of x.
std::vector<unsigned char> Record(uint8_t length, const TextChat::UserId& sender) {
  std::vector<unsigned char> record(2 + size_t(length), 0);
  record[0] = net::kRecordTextChat;
  record[1] = length;
  if (length >= 8) std::copy(sender.begin(), sender.end(), record.begin() + 2);
  for (size_t i = 10; i + 1 < record.size(); i += 2) record[i] = 'x';
  return record;
}

TEST(TextChat, TheThirtyThirdLinePushesOutTheFirst) {
  Players players;
  TextChat chat(nullptr, players);
  for (int i = 1; i <= 33; ++i) {
    const std::string n = std::to_string(i);
    chat.AddLine(kAlice, std::u16string(n.begin(), n.end()));
  }
  EXPECT_EQ(chat.LineCount(), 32u);
  EXPECT_EQ(Text(chat, 0), u"2");
  EXPECT_EQ(Text(chat, 31), u"33");
  // Round the ring more than once.
  for (int i = 34; i <= 70; ++i) chat.AddLine(kBob, u"y");
  EXPECT_EQ(chat.LineCount(), 32u);
  EXPECT_EQ(Text(chat, 0), u"y");
  EXPECT_EQ(chat.LineAt(31).sender, kBob);
  EXPECT_EQ(Text(chat, 32), u"");
}

TEST(TextChat, ARecordIsKeptOnlyWhenWholeAndFromAPlayerOfItsSender) {
  Players players;
  players.players = {{kAlice, 2}};
  TextChat chat(nullptr, players);
  const struct {
    uint8_t length;
    TextChat::UserId sender;
    int32_t peer;
    bool kept;
  } cases[] = {
      {8, kAlice, 2, true},     // an empty line
      {168, kAlice, 2, true},   // 80 characters, kept with 79
      {6, kAlice, 2, false},    // shorter than the sender id
      {9, kAlice, 2, false},    // half a character
      {170, kAlice, 2, false},  // more than 80 characters
      {10, kAlice, 3, false},   // another machine speaking in Alice's name
      {10, kBob, 2, false},     // nobody's player
  };
  for (const auto& c : cases) {
    const uint32_t before = chat.LineCount();
    chat.TakeTextUpdated();
    chat.Receive(Record(c.length, c.sender).data(), c.peer);
    EXPECT_EQ(chat.LineCount() - before, c.kept ? 1u : 0u) << int(c.length) << " from " << c.peer;
    EXPECT_EQ(chat.TakeTextUpdated(), c.kept) << int(c.length);
  }
  EXPECT_EQ(Text(chat, 0), u"");
  EXPECT_EQ(Text(chat, 1), std::u16string(79, u'x'));
}

class TextChatScript : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterIdMetatables(L);
    TextChat::RegisterScriptClass(L);
    PushScriptObject(L, &chat);
    lua_setglobal(L, "chat");
  }
  std::string Run(const std::string& chunk) { return test::ScriptError(L, chunk); }

  ScriptState state{"chat"};
  lua_State* L = state.State();
  Players players;
  TextChat chat{nullptr, players};
};

TEST_F(TextChatScript, LinesCountFromOneAndMissingOnesAreEmpty) {
  chat.AddLine(kAlice, u"hi");
  ASSERT_EQ(Run("n = chat:GetNumLines(); t1 = chat:GetLineText(1); t0 = chat:GetLineText(0);"
                "t2 = chat:GetLineText(2); e0 = chat:LineIsEmpty(0); e1 = chat:LineIsEmpty(1);"
                "s1 = chat:GetLineSender(1); s2 = chat:GetLineSender(2); chat:Update(20)"),
            "");
  lua_getglobal(L, "n");
  EXPECT_EQ(lua_tonumber(L, -1), 1);
  lua_getglobal(L, "t1");
  EXPECT_EQ(ReadScriptWString(L, -1), u"hi");
  EXPECT_EQ(lua_objlen(L, -1), 6u);  // the terminating zero unit included
  for (const char* empty : {"t0", "t2"}) {
    lua_getglobal(L, empty);
    EXPECT_EQ(lua_objlen(L, -1), 2u) << empty;
  }
  lua_getglobal(L, "e0");
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_getglobal(L, "e1");
  EXPECT_FALSE(lua_toboolean(L, -1));
  lua_getglobal(L, "s1");
  ASSERT_EQ(lua_objlen(L, -1), 8u);
  EXPECT_EQ(static_cast<const uint8_t*>(lua_touserdata(L, -1))[7], 0xA1);
  lua_getglobal(L, "s2");
  EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER);
  lua_settop(L, 0);

  EXPECT_EQ(Run("assert(chat:IsTextUpdated() == true); assert(chat:IsTextUpdated() == false)"), "");
  // The text is read up to its first zero character.
  EXPECT_EQ(Run("chat:AddLocalLine('h\\0i\\0\\0\\0z\\0', chat:GetLineSender(1))"), "");
  EXPECT_EQ(Text(chat, 1), u"hi");
  EXPECT_EQ(chat.LineAt(1).sender, kAlice);
  EXPECT_NE(Run("chat:AddLocalLine('h\\0', 5)"), "");
  EXPECT_NE(Run("chat.GetNumLines({})"), "");
}

// A line keeps the name its sender had when it came: once the player has
// left (or was made again, with another id, for a race) the lobby still
// says who spoke instead of "?".
TEST_F(TextChatScript, ALineKeepsTheNameItsSenderHadWhenItCame) {
  players.names[kAlice] = u"ALICE WITH A LONG NAME";
  chat.AddLine(kAlice, u"hi");
  chat.AddLine(kBob, u"who");
  players.names.clear();
  ASSERT_EQ(Run("a = chat:GetLineSenderName(1); b = chat:GetLineSenderName(2); c = chat:GetLineSenderName(3)"), "");
  const std::pair<const char*, std::u16string> expected[] = {{"a", u"ALICE WITH A LON"}, {"b", u""}, {"c", u""}};
  for (const auto& [global, name] : expected) {
    lua_getglobal(L, global);
    EXPECT_EQ(ReadScriptWString(L, -1), name) << global;
    lua_pop(L, 1);
  }
}

// Two machines in one process, joined directly over 127.0.0.1.
struct Machine {
  Machine(uint16_t lan, int32_t id) {
    context.commandLine = &line;
    context.adapters = [] { return p::Adapters{}; };
    context.gamePort = test::FreeUdpPort();
    context.broadcastPort = lan;
    context.lanLoopbackOnly = true;
    group = PeerGroup::Acquire(context);
    group->SetOwnId(id);
    group->SetHost(id == 1);
  }
  ~Machine() {
    chat.reset();
    group->Release();
  }
  CommandLine line;
  NetContext context;
  PeerGroup* group = nullptr;
  Players players;
  std::optional<TextChat> chat;
};

TEST(TextChatMachines, AHundredCharacterLineIsSentWithEightyAndKeptWithSeventyNineOnBothSides) {
  const uint16_t lan = test::FreeUdpPort();
  Machine host(lan, 1), joiner(lan, 2);
  host.chat.emplace(host.group, host.players);
  joiner.chat.emplace(joiner.group, joiner.players);
  host.chat->Listen();
  joiner.chat->Listen();
  host.players.players = {{kBob, 2}};
  // What the host's group hears, besides the chat.
  struct Heard {
    std::vector<uint8_t> lengths;
    static void On(const unsigned char* record, int32_t, const net::NetAddressBlock&, void* user) {
      if (record[0] == net::kRecordTextChat) static_cast<Heard*>(user)->lengths.push_back(record[1]);
    }
  } heard;
  host.group->MessageListeners().push_back({&Heard::On, &heard});
  Machine* machines[] = {&host, &joiner};
  for (int a = 0; a < 2; ++a) {
    std::lock_guard<std::recursive_mutex> hold(machines[a]->group->Transport().Lock());
    machines[a]->group->Transport().AddConnection(2000, GetLocalAddressBlock(machines[1 - a]->context), 2 - a,
                                                 nullptr, nullptr);
  }
  auto tick = [&](auto done, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end && !done()) {
      for (Machine* m : machines) m->group->Update(20);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  };
  ASSERT_TRUE(tick([&] { return host.group->IsPeerConnected(2) && joiner.group->IsPeerConnected(1); }, 5000));

  std::u16string line;
  for (int i = 0; i < 100; ++i) line += char16_t(u'a' + i % 26);
  joiner.chat->AddLocalLine(kBob, line);
  ASSERT_TRUE(tick([&] { return host.chat->LineCount() == 1; }, 3000));
  EXPECT_EQ(heard.lengths, std::vector<uint8_t>{8 + 2 * 80});
  EXPECT_EQ(Text(*host.chat, 0), line.substr(0, 79));
  EXPECT_EQ(host.chat->LineAt(0).sender, kBob);
  ASSERT_EQ(joiner.chat->LineCount(), 1u);
  EXPECT_EQ(Text(*joiner.chat, 0), line.substr(0, 79));

  // The host's own line reaches the joiner, who does not know the host's
  // player yet and drops it; once it does, the next one is kept.
  host.chat->AddLocalLine(kAlice, u"first");
  tick([] { return false; }, 300);
  EXPECT_EQ(joiner.chat->LineCount(), 1u);
  joiner.players.players = {{kAlice, 1}};
  host.chat->AddLocalLine(kAlice, u"second");
  ASSERT_TRUE(tick([&] { return joiner.chat->LineCount() == 2; }, 3000));
  EXPECT_EQ(Text(*joiner.chat, 1), u"second");
  host.chat->StopListening();
  joiner.chat->AddLocalLine(kBob, u"unheard");
  tick([] { return false; }, 300);
  EXPECT_EQ(host.chat->LineCount(), 3u);  // its own two and Bob's first
}

}  // namespace
}  // namespace vv
