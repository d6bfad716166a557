// The scripts' view of networking: the global "Session" bound to the
// context's session, and the global "Network" with its globals, option
// tables and id metatables.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "NetTestUtil.h"
#include "ScriptTestUtil.h"
#include "game/replication/ReplicatedIds.h"
#include "game/replication/ReplicationScope.h"
#include "game/replication/ReplicationScript.h"
#include "net/NetContext.h"
#include "net/Network.h"
#include "net/NetworkIdMetatables.h"
#include "net/NetworkParts.h"
#include "net/NetworkScript.h"
#include "net/peer/Session.h"
#include "net/peer/TextChat.h"
#include "script/ScriptHost.h"

namespace vv {
namespace {

using net::Session;

// Twenty different bytes stored as the content digest by the set-up of each test. A list longer
// than SocketLayer::kDigestSize would not compile, and a shorter one would be filled up with
// zeros.
constexpr uint8_t kDigest[SocketLayer::kDigestSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

// A fixed answer in place of the platform's adapter query, so the results don't depend on the
// network hardware of the machine that runs the tests.
platform::Adapters OneAdapter() {
  platform::Adapters adapters;
  adapters.hasEthernet = true;
  const uint8_t mac[6] = {0x02, 0x10, 0x20, 0x30, 0x40, 0x50};
  std::copy(mac, mac + 6, adapters.hardwareAddress);
  return adapters;
}

// The using declaration makes SetFlag public, so a test can raise a session flag directly without
// playing through the events behind it.
class ScriptedSession : public Session {
 public:
  using Session::Session;
  using Session::SetFlag;
};

// Holds a network context, the script host and its Lua state, but no session: a test calls
// MakeSession when it wants one, which lets it also check what scripts see without one.
class ScriptFixture : public ::testing::Test {
 protected:
  // The context is filled in before anything is built on it. Loopback only and freshly picked free
  // ports keep a test apart from other programs on the network.
  void SetUp() override {
    context.adapters = OneAdapter;
    context.gamePort = test::FreeUdpPort();
    context.broadcastPort = test::FreeUdpPort();
    context.lanLoopbackOnly = true;
    context.sockets.StoreContentDigest(kDigest);
    host_ = ScriptHost::Acquire();
    ASSERT_TRUE(host_->Restart());
    L = host_->State();
  }
  // The session goes first: its end sets the script global "Session" back to nil, so the script
  // state must still be there.
  void TearDown() override {
    session.reset();
    ScriptHost::Release();
  }
  // Works on the current L, so it has to run again after each Restart. It may come before or after
  // MakeSession: the global is bound either way.
  void RegisterSessionClasses() {
    Session::RegisterScriptClass(L, context);
    RegisterIdMetatables(L);
    RegisterReplicationScriptClass(L);
  }
  void MakeSession() {
    ReplicationScope::Use use(context.replication);
    session = std::make_unique<ScriptedSession>(context);
  }
  // Gives the error text of the chunk, empty when it ran through. Tests therefore compare with ""
  // for success and with anything else for a script error.
  std::string Run(const std::string& chunk) {
    ReplicationScope::Use use(context.replication);
    return test::ScriptError(L, chunk);
  }
  // The text of a script expression.
  std::string Eval(const std::string& expression) {
    ReplicationScope::Use use(context.replication);
    // The value passes through tostring into a global, so nil, booleans and numbers all come back
    // as text. Of an expression with several values only the first counts. A failure gets the
    // prefix "error: ", so it can't pass for an expected value.
    const std::string error = test::ScriptError(L, "result = tostring(" + expression + ")");
    if (!error.empty()) return "error: " + error;
    lua_getglobal(L, "result");
    // Copied before the pop, because Lua vouches for the pointer only while the value is on the
    // stack.
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    return text;
  }

  // Declared before the session, so it is destroyed after it: the session is constructed on this
  // context.
  NetContext context;
  ScriptHost* host_ = nullptr;
  lua_State* L = nullptr;
  std::unique_ptr<ScriptedSession> session;
};

using SessionScript = ScriptFixture;

TEST_F(SessionScript, TheGlobalFollowsTheSessionAndItsValueNeverDeletesIt) {
  RegisterSessionClasses();
  EXPECT_EQ(Eval("Session"), "nil");
  MakeSession();
  EXPECT_EQ(Eval("Session:GetProgress()"), "IDLE");
  // Dropping and collecting every script value leaves the session alone.
  ASSERT_EQ(Run("Session = nil collectgarbage() collectgarbage()"), "");
  EXPECT_EQ(session->GetProgress(), Session::IDLE);
  // A new script state binds the running session again.
  ASSERT_TRUE(host_->Restart());
  // The restart replaced the state, so the old pointer must not be used any more.
  L = host_->State();
  RegisterSessionClasses();
  EXPECT_EQ(Eval("Session:GetNumPlayers()"), "0");
  EXPECT_EQ(Eval("Session.Nothing"), "nil");
  // Writing an unknown field raises no error, but the value is dropped and reads back as nil.
  ASSERT_EQ(Run("Session.Extra = 5"), "");
  EXPECT_EQ(Eval("Session.Extra"), "nil");  // no script fields
  session.reset();
  EXPECT_EQ(Eval("Session"), "nil");
}

TEST_F(SessionScript, HostingPlayersAndIndicesOutsideTheListsGiveNil) {
  RegisterSessionClasses();
  MakeSession();
  EXPECT_EQ(Eval("Session:CreateSession()"), "true");
  EXPECT_EQ(Eval("Session:IsHost()"), "true");
  EXPECT_EQ(Eval("Session:GetProgress()"), "SUCCESS");
  EXPECT_EQ(Eval("Session:GetNumPlayers()"), "1");
  EXPECT_EQ(Eval("Session:GetNumLocalPlayers()"), "1");
  EXPECT_EQ(Eval("Session:GetPlayer(1) ~= nil"), "true");
  EXPECT_EQ(Eval("Session:GetLocalPlayer(1) ~= nil"), "true");
  // Indices count from one. With a single player 0 and 2 lie just outside both lists, and race 1
  // is missing because none was added.
  for (const char* call : {"GetPlayer(0)", "GetPlayer(2)", "GetLocalPlayer(0)", "GetLocalPlayer(2)", "GetRace(1)"})
    EXPECT_EQ(Eval(std::string("Session:") + call), "nil") << call;
  // The host's own user id finds its player; an unknown one finds nil.
  EXPECT_EQ(Eval("Session:GetPlayerById(Session:GetPlayer(1).UId) ~= nil"), "true");
  // The block carries the user-id metatable, so it passes as an id and the lookup itself has to
  // miss. A plain number would raise an error instead.
  const uint8_t unknown[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  PushIdBlock(L, unknown, sizeof unknown, kUserIdMetatable);
  lua_setglobal(L, "unknown");
  EXPECT_EQ(Eval("Session:GetPlayerById(unknown)"), "nil");
  EXPECT_EQ(Eval("Session:GetInfo().SessionId ~= nil"), "true");
  EXPECT_EQ(Eval("Session:IsLive()"), "false");
  EXPECT_EQ(Eval("Session:IsGameInvitesEnabled()"), "false");  // only live sessions invite
}

TEST_F(SessionScript, FlagsReadOnceAndSelfIsChecked) {
  RegisterSessionClasses();
  MakeSession();
  // The first read returns true and clears the flag, so the second returns false. The next-race
  // flag below survives its reads.
  session->SetFlag(Session::kFlagSettingsChanged, true);
  EXPECT_EQ(Eval("Session:HasSessionChanged()"), "true");
  EXPECT_EQ(Eval("Session:HasSessionChanged()"), "false");
  session->SetFlag(Session::kFlagNextRaceChanged, true);
  EXPECT_EQ(Eval("Session:NextRaceUpdated()"), "true");
  EXPECT_EQ(Eval("Session:NextRaceUpdated()"), "true");  // not cleared
  // The argument works the other way round from the flag: 0 sets it and 1 clears it.
  ASSERT_EQ(Run("Session:UseOldSessionId(0)"), "");
  EXPECT_TRUE(session->Flags() & Session::kFlagOldSessionIdInverted);
  ASSERT_EQ(Run("Session:UseOldSessionId(1)"), "");
  EXPECT_FALSE(session->Flags() & Session::kFlagOldSessionIdInverted);
  // Called with a dot, so 5 arrives as self, and the error names the expected class.
  EXPECT_NE(Run("Session.GetNumPlayers(5)").find("SessionClass"), std::string::npos);
  EXPECT_NE(Run("Session:KickPlayer(5)"), "");  // a user id is a user-id value
  EXPECT_EQ(Eval("Session:GetTextChat():GetNumLines()"), "0");
}

TEST_F(SessionScript, RacesAppendWithoutAnIndexAndInsertAtOne) {
  RegisterSessionClasses();
  MakeSession();
  ASSERT_EQ(Run("Session:CreateSession() Session:AddRace() Session:GetRace(1).StageNr = 3"), "");
  ASSERT_EQ(Run("Session:AddRace() Session:GetRace(2).StageNr = 4"), "");
  // The two appends gave 3, 4. Inserting at index 1 moves both up, giving 1, 3, 4, which the
  // joined stage numbers show as "134".
  ASSERT_EQ(Run("Session:AddRace(1) Session:GetRace(1).StageNr = 1"), "");
  EXPECT_EQ(Eval("Session:GetNumRaces()"), "3");
  EXPECT_EQ(Eval("Session:GetRace(1).StageNr .. Session:GetRace(2).StageNr .. Session:GetRace(3).StageNr"), "134");
  ASSERT_EQ(Run("Session:DeleteRace(1)"), "");
  EXPECT_EQ(Eval("Session:GetRace(1).StageNr"), "3");
  ASSERT_EQ(Run("Session:ClearAllRaces()"), "");
  EXPECT_EQ(Eval("Session:GetNumRaces()"), "0");
}

// --- Network ---------------------------------------------------------------

NetContext* g_networkContext = nullptr;
// Raised and lowered by CountedList, so a test can tell that a list was really destroyed and not
// just taken out of the context.
int g_listsAlive = 0;

class CountedList : public NetTickPart {
 public:
  explicit CountedList(NetContext& context) : context_(context) {
    context_.sessionList = this;
    ++g_listsAlive;
  }
  ~CountedList() override {
    // When a replacement has already entered itself, the slot belongs to the newer list and must
    // not be cleared by the older one.
    if (context_.sessionList == this) context_.sessionList = nullptr;
    --g_listsAlive;
  }
  void Update(int32_t) override {}

 private:
  NetContext& context_;
};

class NetworkScript : public ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    // The makers are shared by the whole process, so they are kept here and put back in TearDown.
    saved_ = ScriptMakers();
    ScriptMakers().lanSessionList = [](NetContext& c) -> NetTickPart* { return new CountedList(c); };
    // The maker below captures nothing and finds its context through this pointer, which must be
    // set before Acquire.
    g_networkContext = &context;
    Network::Install([]() -> Network* { return new Network(*g_networkContext); });
    ASSERT_NE(Network::Acquire(), nullptr);
    Network::Instance()->RegisterScriptClasses(L);
  }
  // The network is released while its makers and the script state still exist. The check covers a
  // test that has already let it go.
  void TearDown() override {
    if (Network::Instance()) ReleaseNetwork();
    Network::Install(nullptr);
    ScriptMakers() = saved_;
    ScriptFixture::TearDown();
  }
  NetworkScriptMakers saved_;
};

TEST_F(NetworkScript, SessionInfoTablesNumberTheirNamesFromZero) {
  // "Any" has no fixed place: it is the fourth name here, and the first in CarClass.
  EXPECT_EQ(Eval("SessionInfo.CarUpgrades.Any"), "3");
  EXPECT_EQ(Eval("SessionInfo.CarClass.Any"), "0");
  EXPECT_EQ(Eval("SessionInfo.Voice.Disallow"), "2");
  EXPECT_EQ(Eval("SessionInfo.NitroRegen.Regen200"), "3");
  EXPECT_EQ(Eval("SessionInfo.ResetTimer.NoReset"), "2");
  EXPECT_EQ(Eval("type(StartNetwork) .. type(StopNetwork)"), "functionfunction");
}

TEST_F(NetworkScript, NetworkIdsCompareByTheirFirstWord) {
  uint8_t a[28] = {1, 2, 3, 4};
  // Differs from a only after the fourth byte, so the two count as equal, while c differs within
  // the first four.
  uint8_t b[28] = {1, 2, 3, 4, 9, 9, 9};
  uint8_t c[28] = {1, 2, 3, 5};
  for (auto [bytes, name] : {std::pair{a, "a"}, {b, "b"}, {c, "c"}}) {
    PushIdBlock(L, bytes, 28, kAddressMetatable);
    lua_setglobal(L, name);
  }
  EXPECT_EQ(Eval("a == b"), "true");
  EXPECT_EQ(Eval("a == c"), "false");
}

TEST_F(NetworkScript, ListsAreReplacedAndSelfIsCheckedWhereTheMethodAsks) {
  ASSERT_EQ(Run("Network:StartSearchLanSessions()"), "");
  NetTickPart* first = context.sessionList;
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(Run("Network:StartSearchLanSessions()"), "");
  // The count proves the replacement. Comparing addresses would not, since a new list may get the
  // memory of the old one.
  EXPECT_EQ(g_listsAlive, 1);  // the first went
  EXPECT_NE(context.sessionList, nullptr);
  // pcall returns false and a message, of which Eval keeps the false.
  EXPECT_EQ(Eval("pcall(Network.StartSearchLanSessions)"), "false");
  EXPECT_NE(Run("Network.StartSearchLanSessions()"), "");
  EXPECT_NE(Run("Network.StopSearchSessions(5)"), "");
  EXPECT_EQ(g_listsAlive, 1);
  // Needs no self, unlike the two calls before it, and ends the running search.
  EXPECT_EQ(Run("Network.StopMultiplayer()"), "");
  EXPECT_EQ(g_listsAlive, 0);
  EXPECT_EQ(context.sessionList, nullptr);
  EXPECT_EQ(Eval("Network.CableDisconnected()"), "false");
}

TEST_F(NetworkScript, TheLanSessionIsTheScriptsSession) {
  ASSERT_EQ(Run("Network.CreateLanSession()"), "");
  ASSERT_NE(context.session, nullptr);
  EXPECT_EQ(Eval("Session:GetProgress()"), "IDLE");
  ASSERT_EQ(Run("Network:DeleteSession()"), "");
  EXPECT_EQ(context.session, nullptr);
  EXPECT_EQ(Eval("Session"), "nil");
}

// The presence connection is the online layer's one object with its one
// count (here a count the test keeps): the network's script methods take
// and drop references of it, and never drop a reference nobody took.
TEST_F(NetworkScript, PresenceLivesWhileReferenced) {
  Network& network = *Network::Instance();
  auto& hooks = ScriptMakers().presence;
  const auto saved = hooks;
  int32_t references = 0, releases = 0;
  hooks.acquire = [&] { ++references; };
  hooks.release = [&] {
    // Counted even when no reference is held, so a stray release would show in the total.
    ++releases;
    if (references > 0) --references;
  };
  hooks.references = [&] { return references; };
  // The count goes 1, 2, 1, so the presence is still held. The next delete brings it to 0, and the
  // one after must not reach the hook, leaving two releases.
  ASSERT_EQ(Run("Network.CreateOnlinePresence() Network.CreateOnlinePresence() Network.DeleteOnlinePresence()"), "");
  EXPECT_TRUE(network.HasPresence());
  EXPECT_EQ(references, 1);
  ASSERT_EQ(Run("Network.DeleteOnlinePresence()"), "");
  EXPECT_FALSE(network.HasPresence());
  ASSERT_EQ(Run("Network.DeleteOnlinePresence()"), "");
  EXPECT_EQ(network.PresenceReferences(), 0);
  EXPECT_EQ(releases, 2) << "a release without a reference reaches nobody";
  ASSERT_EQ(Run("Network.CreateOnlinePresence()"), "");
  EXPECT_TRUE(network.HasPresence());
  // The hooks refer to this test's local counters, so they must be gone before it returns.
  hooks = saved;
  // Without the online layer there is no presence to hold.
  hooks = {};
  ASSERT_EQ(Run("Network.CreateOnlinePresence()"), "");
  EXPECT_FALSE(network.HasPresence());
  hooks = saved;
}

// The layers above register after the network's own classes (the online
// list's methods go into "SessionListClass") and before "Network" is bound;
// without a manager everything but "Network" is still there.
TEST_F(ScriptFixture, TheLayersAboveRegisterInOrderBetweenTheNetworksClassesAndItsGlobal) {
  // Static because the inner lambdas capture only their name. It outlives the test, hence the
  // clear.
  static std::string order;
  order.clear();
  NetworkScriptClasses saved = ScriptClasses();
  auto note = [](const char* name) {
    return [name](lua_State* state) {
      lua_getglobal(state, "Network");
      lua_getfield(state, LUA_REGISTRYINDEX, "SessionListClass");
      // The global "Network" lies at -2 and the list class at -1. Each one that exists at this
      // moment adds its mark after the layer's name.
      order += std::string(name) + (lua_isnil(state, -2) ? "" : "+Network") + (lua_isnil(state, -1) ? "" : "+list") + " ";
      lua_pop(state, 2);
    };
  };
  ScriptClasses() = {note("voice"), note("friends"), note("online"), note("join")};
  RegisterNetworkScriptClasses(L);
  ScriptClasses() = saved;
  EXPECT_EQ(order, "voice+list friends+list online+list join+list ");
  EXPECT_EQ(Eval("SessionInfo.CarUpgrades.Any"), "3");
  EXPECT_EQ(Eval("type(StopNetwork)"), "function");
  EXPECT_EQ(Eval("Network"), "nil");
}

}  // namespace
}  // namespace vv
