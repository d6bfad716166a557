// Online play between real game processes and a started lobby: one game
// hosts an online session, the other's online list finds it, prepares the
// join and joins. The games are driven through the scripts' own tables (a
// test script run after the menus' main script) and report through their
// trace files.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "../lobby/LobbyOnBasePort.h"
#include "GameProcess.h"
#include "NetTestUtil.h"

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
// public places, hosted as the host page does.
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

// The lobby's part takes seconds once both games run.
constexpr HangLimits kJoinLimits{std::chrono::seconds(60), std::chrono::minutes(3)};

// A lobby and two games started at once against it, each with a test
// script after the result traces.
struct OnlinePair {
  bool Start(const char* hostScript, const char* joinScript, const std::vector<std::string>& hostEnv = {}) {
    if (!lobby.Ok()) return false;
    const std::string at = "-lobby=127.0.0.1:" + std::to_string(lobby.base);
    host.SetPorts(FreeUdpPort(), FreeUdpPort());
    joiner.SetPorts(FreeUdpPort(), FreeUdpPort());
    host.SetScript(std::string(kTraceResults) + hostScript);
    joiner.SetScript(std::string(kTraceResults) + joinScript);
    return host.Start({at}, hostEnv) && joiner.Start({at});
  }
  std::string JoinerTrace() {
    std::string trace;
    for (const std::string& line : joiner.Lines()) trace += line + "\n";
    return trace + joiner.Output();
  }
  void ExpectHosted() {
    const std::optional<std::string> created = host.WaitForLine("online session created", kGameStartLimits);
    ASSERT_TRUE(created) << host.Output();
    EXPECT_EQ(*created, "online session created 1");
  }
  // The joiner's 7005 with data 1, then two players on both sides.
  void ExpectJoinedWithTwoPlayers() {
    const std::optional<std::string> result = joiner.WaitForLine("online join result", kJoinLimits);
    ASSERT_TRUE(result) << JoinerTrace() << host.Output();
    EXPECT_EQ(*result, "online join result 1");
    EXPECT_TRUE(joiner.WaitForLine("session sees 2 players", kJoinLimits)) << JoinerTrace();
    EXPECT_TRUE(host.WaitForLine("session sees 2 players", kJoinLimits)) << host.Output();
  }
  Lobby lobby;
  GameProcess host{"host"}, joiner{"joiner"};
};

// Follows the host's game from its listing to a session of two players on
// both sides.
void ExpectFoundPreparedAndJoined(const std::vector<std::string>& hostEnv, const char* preparation) {
  OnlinePair games;
  ASSERT_TRUE(games.Start(kHostScript, kJoinScript, hostEnv));
  games.ExpectHosted();
  const std::optional<std::string> found = games.joiner.WaitForLine("online game found", kGameStartLimits);
  ASSERT_TRUE(found) << games.JoinerTrace();
  // The search that found it listed the game within 2 s of its start.
  int foundIn = 0;
  ASSERT_EQ(std::sscanf(found->c_str(), "online game found in search %d", &foundIn), 1) << *found;
  const auto took = std::chrono::duration_cast<milliseconds>(
      *games.joiner.LineSeenAt("online game found") -
      *games.joiner.LineSeenAt("online search " + std::to_string(foundIn) + " started"));
  ::testing::Test::RecordProperty("found_after_ms", int(took.count()));
  EXPECT_LT(took.count(), 2000);
  const std::optional<std::string> prepared = games.joiner.WaitForLine("online join prepared", kJoinLimits);
  ASSERT_TRUE(prepared) << games.JoinerTrace();
  EXPECT_EQ(*prepared, std::string("online join prepared ") + preparation);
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
  const std::optional<std::string> listed = games.joiner.WaitForLine("find page lists", kGameStartLimits);
  ASSERT_TRUE(listed) << games.JoinerTrace();
  EXPECT_EQ(*listed, "find page lists 1");
  games.ExpectJoinedWithTwoPlayers();
}

}  // namespace
}  // namespace vv::test
