// Online play between real game processes and a started lobby: one game
// hosts an online session, the other's online list finds it, prepares the
// join and joins. The games are driven through the scripts' own tables (a
// test script run after the menus' main script) and report through their
// trace files.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "../lobby/LobbyOnBasePort.h"
#include "GamePair.h"
#include "NetProcScripts.h"
#include "RaceTrace.h"

namespace vv::test {
namespace {

using std::chrono::milliseconds;

// Every game traces the network's results and the moment its session
// has two players.
constexpr const char* kTraceResults = R"(
if not NetTrace then
  NetTrace = {}
  Event:AddListener(function(event)
    if event.id == Event.EVENT_NETWORK_CREATE_SESSION_RESULT then
      TraceStep("online session created " .. event.data)
    elseif event.id == Event.EVENT_NETWORK_JOIN_RESULT then
      TraceStep("online join result " .. event.data)
    end
  end, Event.EVENTTYPE_NETWORK)
  NetTrace.timer = Event:AddTimer(function()
    if Session and Session:GetNumPlayers() == 2 then
      Event:RemoveTimer(NetTrace.timer)
      TraceStep("session sees 2 players")
    end
  end, 50, nil, false, true)
end
)";

// Once the service answered the check: an online session with eight
// public places, hosted as the host page does. The moment the lobby's
// answer to its first report (the listing) reached the game is traced.
constexpr const char* kHostScript = R"(
if not NetProc then
  NetProc = {}
  Online.CreateInstance()
  Online.StartAvailableCheck()
  NetProc.timer = Event:AddTimer(function()
    if not Online.IsAvailableCheckReady() then return end
    Event:RemoveTimer(NetProc.timer)
    if not Online.IsAvailable() then
      TraceStep("online service unavailable")
      return
    end
    Network:CreateOnlineSession()
    if Session:CreateSession() then
      Session:GetInfo().MaxPublicSlots = 8
      TraceStep("online session hosting")
    end
  end, 20, nil, false, true)
  NetProc.listing = Event:AddTimer(function()
    if not Online.IsListed() then return end
    Event:RemoveTimer(NetProc.listing)
    TraceStep("online session listed")
  end, 20, nil, false, true)
end
)";

// Searches until a game is listed, then prepares the join (once the
// game's full values came, so that it may end at once) and joins. A search
// that ends empty (the host may not be listed yet: both games start at
// once) starts the next.
constexpr const char* kJoinScript = R"(
if not NetProc then
  NetProc = { searches = 0 }
  function NetProc.Search()
    NetProc.searches = NetProc.searches + 1
    NetProc.searched = false
    SessionList:Refresh()
    TraceStep("online search " .. NetProc.searches .. " started")
  end
  Online.CreateInstance()
  Online.StartAvailableCheck()
  Event:AddListener(function(event)
    if event.id == Event.EVENT_FIND_SESSIONS_COMPLETED then NetProc.searched = true end
  end, Event.EVENTTYPE_NETWORK)
  NetProc.timer = Event:AddTimer(function()
    if not NetProc.started then
      if not Online.IsAvailableCheckReady() then return end
      NetProc.started = true
      if not Online.IsAvailable() then
        TraceStep("online service unavailable")
        Event:RemoveTimer(NetProc.timer)
        return
      end
      Network:StartSearchOnlineSessions()
      NetProc.Search()
    elseif not NetProc.found then
      if not NetProc.searched then return end
      if SessionList:GetNumSessions() == 0 then
        NetProc.Search()
        return
      end
      NetProc.found = true
      SessionList:SetSessionNum(1)
      TraceStep("online game found in search " .. NetProc.searches)
    elseif not NetProc.preparing then
      if not SessionList:IsCurrentSessionComplete() then return end
      NetProc.preparing = true
      SessionList:PrepareJoin()
      NetProc.atOnce = SessionList:PrepareJoinCompleted()
    elseif SessionList:PrepareJoinCompleted() then
      Event:RemoveTimer(NetProc.timer)
      local failed = SessionList:PrepareJoinFailed()
      TraceStep("online join prepared " .. (NetProc.atOnce and "at once" or "later") .. (failed and ", failed" or ""))
      SessionList:JoinSession()
    end
  end, 20, nil, false, true)
end
)";

// The demo's online pages, entered once the front end is in its main
// menu: HOST GAME on one game; FIND GAME on the other, which joins its
// first row.
constexpr const char* kHostPageScript = R"(
if not NetProc then
  NetProc = {}
  Event:AddListener(function(event)
    if event.id ~= Event.EVENT_MENU_MENUENTERED or event.data ~= "MainMenu" or NetProc.entered then return end
    NetProc.entered = true
    GUI:EnterMenu("OnlineHostPage")
    OnlineGames.Host()
  end, Event.EVENTTYPE_MENU)
end
)";

constexpr const char* kFindPageScript = R"(
if not NetProc then
  NetProc = {}
  Event:AddListener(function(event)
    if event.id ~= Event.EVENT_MENU_MENUENTERED or event.data ~= "MainMenu" or NetProc.entered then return end
    NetProc.entered = true
    GUI:EnterMenu("OnlineFindPage")
  end, Event.EVENTTYPE_MENU)
  NetProc.timer = Event:AddTimer(function()
    if not SessionList or SessionList:GetNumSessions() == 0 then
      if SessionList and SessionList:IsRefreshCompleted() then OnlineGames.Refresh() end
      return
    end
    Event:RemoveTimer(NetProc.timer)
    TraceStep("find page lists " .. SessionList:GetNumSessions())
    OnlineGames.Join(1)
  end, 100, nil, false, true)
end
)";

// The lobby's part takes seconds of processor time once both games run;
// the wall clock only bounds a game that stopped (a loaded machine
// stretches it).
constexpr HangLimits kJoinLimits{std::chrono::seconds(60)};

// A lobby and two games started against it, each with a test script
// after the result traces.
struct OnlinePair {
  explicit OnlinePair(std::vector<std::string> lobbyArgs = {}) : lobby(std::move(lobbyArgs)) {}
  bool Start(const char* hostScript, const char* joinScript, const std::vector<std::string>& hostEnv = {}) {
    return StartHost(hostScript, {}, hostEnv) && StartJoiner(joinScript);
  }
  bool StartHost(const std::string& script, std::vector<std::string> args = {},
                 const std::vector<std::string>& env = {}) {
    return Start(host, script, std::move(args), env);
  }
  bool StartJoiner(const std::string& script, std::vector<std::string> args = {}) {
    return Start(joiner, script, std::move(args), {});
  }
  bool Start(GameProcess& game, const std::string& script, std::vector<std::string> args,
             const std::vector<std::string>& env) {
    if (!lobby.Ok()) return false;
    args.push_back("-lobby=127.0.0.1:" + std::to_string(lobby.base));
    return GamePair::Start(game, kTraceResults + script, args, env);
  }
  void ExpectHosted() {
    EXPECT_TRUE(pair.TracedAs(host, "online session created", "online session created 1", kGameStartLimits));
  }
  // The joiner's 7005 with data 1, then two players on both sides.
  void ExpectJoinedWithTwoPlayers() {
    ASSERT_TRUE(pair.TracedAs(joiner, "online join result", "online join result 1", kJoinLimits));
    EXPECT_TRUE(pair.Traced(joiner, "session sees 2 players", kJoinLimits));
    EXPECT_TRUE(pair.Traced(host, "session sees 2 players", kJoinLimits));
  }
  Lobby lobby;
  GamePair pair{GamePair::kApart};
  GameProcess &host = pair.host, &joiner = pair.joiner;
};

// Follows the host's game from its listing to a session of two players on
// both sides.
void ExpectFoundPreparedAndJoined(const std::vector<std::string>& hostEnv, const char* preparation) {
  OnlinePair games;
  ASSERT_TRUE(games.Start(kHostScript, kJoinScript, hostEnv));
  games.ExpectHosted();
  std::string found;
  ASSERT_TRUE(games.pair.Traced(games.joiner, "online game found", kGameStartLimits, &found));
  // Once the lobby lists the host every search finds it. The host traces
  // the listing when the lobby's answer to its report has reached it, so a
  // search the joiner started after that (by the games' own stamps on
  // their trace lines) asks a lobby that lists the host already. Judged
  // from the listing, not from the session's creation: a starved host
  // sends its first report only at a later network tick, and the joiner's
  // searches in between rightly come back empty.
  int foundIn = 0;
  ASSERT_EQ(std::sscanf(found.c_str(), "online game found in search %d", &foundIn), 1) << found;
  ASSERT_TRUE(games.pair.Traced(games.host, "online session listed", kJoinLimits));
  const auto listed = games.host.LineSeenAt("online session listed");
  int emptyAfterListed = 0;
  for (int search = 1; search < foundIn; ++search) {
    const auto started = games.joiner.LineSeenAt("online search " + std::to_string(search) + " started");
    if (started && *started > *listed) ++emptyAfterListed;
  }
  const auto took = std::chrono::duration_cast<milliseconds>(
      *games.joiner.LineSeenAt("online game found") -
      *games.joiner.LineSeenAt("online search " + std::to_string(foundIn) + " started"));
  ::testing::Test::RecordProperty("found_after_ms", int(took.count()));
  ::testing::Test::RecordProperty("empty_searches_after_listing", emptyAfterListed);
  EXPECT_EQ(emptyAfterListed, 0) << games.pair.Report();
  ASSERT_TRUE(games.pair.TracedAs(games.joiner, "online join prepared", std::string("online join prepared ") + preparation,
                                  kJoinLimits));
  games.ExpectJoinedWithTwoPlayers();
}

TEST(OnlineProcess, AHostedGameIsFoundAndJoinedBehindTheSameNat) { ExpectFoundPreparedAndJoined({}, "at once"); }

// The host's reports leave its private address out: the joiner negotiates
// through the lobby's NAT servers between the two game sockets.
TEST(OnlineProcess, AHostedGameIsJoinedAfterANegotiation) {
  ExpectFoundPreparedAndJoined({"VELVANE_KIT_HIDE_PRIVATE_ADDRESS=1"}, "later");
}

TEST(OnlineProcess, TheDemoPagesHostFindAndJoin) {
  OnlinePair games;
  ASSERT_TRUE(games.Start(kHostPageScript, kFindPageScript));
  games.ExpectHosted();
  ASSERT_TRUE(games.pair.TracedAs(games.joiner, "find page lists", "find page lists 1", kGameStartLimits));
  games.ExpectJoinedWithTwoPlayers();
}

// A dedicated host hosts online under its match name ("-host=NAME"); a
// game started with "-join=NAME" asks for that match name and joins.
constexpr const char* kHostMatchName = "-host=Bob's";

TEST(OnlineProcess, AJoinByMatchNameFindsTheHostedGameAndJoins) {
  OnlinePair games;
  ASSERT_TRUE(games.StartHost("", {kHostMatchName, "-num_players=2"}));
  ASSERT_TRUE(games.pair.Traced(games.host, "lobby: hosted", kGameStartLimits));
  ASSERT_TRUE(games.StartJoiner("", {"-join=Bob's"}));
  ASSERT_TRUE(games.pair.TracedAs(games.joiner, "online: match", "online: match Bob's found", kJoinLimits));
  EXPECT_TRUE(games.pair.Traced(games.joiner, "lobby: joined", kJoinLimits));
  games.ExpectJoinedWithTwoPlayers();
}

// A stunt between a match-name host and the game that joined it through
// the lobby, the stunt, the joiner's car and the host's START chosen with
// their keys: its turns pass between the two, and the watcher keeps the
// performer's race events it plays back, refusing the rest, as on the LAN.
TEST(OnlineProcess, AStuntOverTheLobbyPassesItsTurnsAndTheWatcherKeepsThePerformersEvents) {
  OnlinePair games;
  const std::string hostTrace = games.host.Dir() + "/race.txt", joinerTrace = games.joiner.Dir() + "/race.txt";
  const std::vector<std::string> env = {"VELVANE_AUTOSTART=1", "VELVANE_COMPUTER_DRIVES=1"};
  std::vector<std::string> hostEnv = env, joinerEnv = env;
  hostEnv.push_back("VELVANE_RACE_TRACE=" + hostTrace);
  hostEnv.push_back("VELVANE_KEYS=" + HostSettingsKeys(kHighJumpSteps) + "," + HostStartKeys());
  joinerEnv.push_back("VELVANE_RACE_TRACE=" + joinerTrace);
  joinerEnv.push_back("VELVANE_KEYS=" + MemberCarKeys());
  ASSERT_TRUE(games.StartHost(NamedScript("ALICE", HostSettingsScript() + HostStartScript(2, "BOB", kPickupRow)),
                              {kHostMatchName, "-num_players=3"}, hostEnv));
  ASSERT_TRUE(games.pair.TracedAs(games.host, "event set", "event set STUNT - STUNT HIGH JUMP", kGameStartLimits));
  ASSERT_TRUE(games.Start(games.joiner, NamedScript("BOB", MemberCarScript()), {"-join=Bob's"}, joinerEnv));
  ASSERT_TRUE(games.pair.TracedAs(games.joiner, "online: match", "online: match Bob's found", kJoinLimits));
  for (GameProcess* game : {&games.host, &games.joiner})
    ASSERT_TRUE(games.pair.TracedAs(*game, "lobby: race start", "lobby: race start, level 3, participants 2",
                                    kGameStartLimits));
  constexpr HangLimits kStuntLimits{std::chrono::minutes(6), std::chrono::minutes(12)};
  ExpectStuntTurnsAndWatchedEvents(games.host.Pid(), kStuntLimits, hostTrace, joinerTrace);
  for (GameProcess* game : {&games.host, &games.joiner}) game->Kill();
}

// A name no game has: the joiner says so once its join time-out has
// passed and quits, although a game of another name is listed.
TEST(OnlineProcess, AJoinByAMatchNameNoGameHasEndsTheGame) {
  OnlinePair games;
  ASSERT_TRUE(games.StartHost("", {kHostMatchName}));
  ASSERT_TRUE(games.pair.Traced(games.host, "lobby: hosted", kGameStartLimits));
  ASSERT_TRUE(games.StartJoiner("", {"-join=Alice", "-join_timeout=4"}));
  ASSERT_TRUE(
      games.pair.TracedAs(games.joiner, "online: no game", "online: no game named Alice found", kJoinLimits));
  EXPECT_EQ(games.joiner.WaitForExit(kJoinLimits), 0) << games.pair.Report();
  EXPECT_FALSE(games.joiner.FindLine("online: match"));
  EXPECT_FALSE(games.joiner.FindLine("online join result"));
}

// Once in the main menu, makes an account of its own through the demo's
// online pages (which log its one profile in); once logged in it runs
// Login.after (the test's next script). Every player's user id is traced
// once the session has two players.
std::string LoginScript(const std::string& email, const std::string& nick) {
  return R"(
if not Login then
  Login = {}
  Event:AddListener(function(event)
    if event.id ~= Event.EVENT_MENU_MENUENTERED or event.data ~= "MainMenu" or Login.started then return end
    Login.started = true
    CreateOnlinePresence()
    OnlinePresence.LoadAccountData()
    OnlineMenu.newAccount = { email = ")" + email + R"(", nick = ")" + nick + R"(", password = "a long secret" }
    OnlineMenu.CreateAccount()
  end, Event.EVENTTYPE_MENU)
  Event:AddListener(function(event)
    if event.id == Event.EVENT_GAMESPY_CONNECTED then
      TraceStep("logged in as profile ", OnlinePresence.GetLoggedInProfileID())
      if Login.after then Login.after() end
    elseif event.id == Event.EVENT_GAMESPY_ERROR then
      TraceStep("presence error " .. event.data)
    end
  end, Event.EVENTTYPE_NETWORK)
  Login.timer = Event:AddTimer(function()
    if Session and Session:GetNumPlayers() == 2 then
      Event:RemoveTimer(Login.timer)
      for i = 1, 2 do TraceStep("player user id ", Session:GetPlayer(i).UId) end
    end
  end, 50, nil, false, true)
end
)";
}

// The login script, then `script` once logged in.
std::string AfterLogin(const std::string& email, const std::string& nick, const char* script) {
  return LoginScript(email, nick) + "Login.after = function()\n" + script + "\nend\n";
}

// The profile id a game traced at its log-in.
int64_t ProfileOf(GameProcess& game) {
  const std::optional<std::string> line = game.WaitForLine("logged in as profile ", kJoinLimits);
  EXPECT_TRUE(line) << game.Report();
  return line ? std::strtoll(line->c_str() + std::string("logged in as profile ").size(), nullptr, 10) : 0;
}

std::vector<int64_t> TracedUserIds(GameProcess& game) {
  std::vector<int64_t> ids;
  EXPECT_TRUE(game.WaitForLine("player user id", kJoinLimits)) << game.Report();
  for (const std::string& line : game.Lines())
    if (line.rfind("player user id ", 0) == 0) ids.push_back(std::strtoll(line.c_str() + 15, nullptr, 10));
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Once both players' names have come, they are traced in order.
constexpr const char* kTraceNames = R"(
if not NameTrace then
  NameTrace = {}
  NameTrace.timer = Event:AddTimer(function()
    if not Session or Session:GetNumPlayers() < 2 then return end
    local names = {}
    for i = 1, Session:GetNumPlayers() do
      local name = ConvertFromWString(Session:GetPlayer(i).Name)
      if name == "" or name == "Connecting..." then return end
      names[i] = name
    end
    table.sort(names)
    Event:RemoveTimer(NameTrace.timer)
    TraceStep("player names " .. table.concat(names, ", "))
  end, 50, nil, false, true)
end
)";

// Two games logged in as two accounts: one hosts, the other finds and
// joins, and each names every player by that player's profile id, and by
// the nick it logged in with.
TEST(OnlineProcess, TwoAccountsHostAndJoinAndEveryPlayerGoesByItsProfileId) {
  OnlinePair games({"--hash-cost", "min"});
  ASSERT_TRUE(games.StartHost(AfterLogin("ann@example.org", "Ann", kHostScript) + kTraceNames));
  ASSERT_TRUE(games.StartJoiner(AfterLogin("bob@example.org", "Bob", kJoinScript) + kTraceNames));
  const int64_t ann = ProfileOf(games.host);
  const int64_t bob = ProfileOf(games.joiner);
  EXPECT_GE(ann, 100001);
  EXPECT_GE(bob, 100001);
  EXPECT_NE(ann, bob);
  games.ExpectJoinedWithTwoPlayers();
  std::vector<int64_t> both = {ann, bob};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(TracedUserIds(games.host), both) << games.pair.Report();
  EXPECT_EQ(TracedUserIds(games.joiner), both) << games.pair.Report();
  EXPECT_TRUE(games.host.WaitForLine("player names Ann, Bob", kJoinLimits)) << games.pair.Report();
  EXPECT_TRUE(games.joiner.WaitForLine("player names Ann, Bob", kJoinLimits)) << games.pair.Report();
}

}  // namespace
}  // namespace vv::test
