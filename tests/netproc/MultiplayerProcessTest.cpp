// Multiplayer as players meet it, between real game processes on the
// loopback: players known by their profiles' names in each other's lobby,
// chat and race; the host's settings (the event, its game mode) and a
// member's car reaching every machine and the race they start; a host that
// quits mid-race.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../lobby/LobbyOnBasePort.h"
#include "GamePair.h"
#include "NetProcScripts.h"
#include "RaceTrace.h"
#include "NetTestUtil.h"
#include "ResultsLog.h"

namespace vv::test {
namespace {

// The race is over at its frame 200 (each game's own end; the network race
// ends it for both), then Enter twice on the results, as a player would.
const std::vector<std::string> kRaceToResults = {"VELVANE_AUTOSTART=1", "VELVANE_RACE_OVER_AT_FRAME=200",
                                                 "VELVANE_KEYS=f800:enter,f1200:enter"};
constexpr HangLimits kRaceLimits{std::chrono::minutes(6), std::chrono::minutes(12)};

// Each sees the other by its profile's name: in the lobby's players, in
// the member's chat line and in the race's participants on both machines.
// (A line the host says as the member arrives can reach it before the
// member knows the host's player, and is dropped: the chat keeps no
// history; the race's own end is the race tests'.)
TEST(MultiplayerProcess, PlayersAreKnownByTheirProfilesNamesInTheLobbyTheChatAndTheRace) {
  GamePair games;
  GameProcess &host = games.host, &joiner = games.joiner;
  ASSERT_TRUE(games.StartHost(NamedScript("ALICE", kSprintScript), {"-host", "-password=p", "-num_players=2"},
                              kRaceToResults));
  ASSERT_TRUE(games.StartJoiner(NamedScript("BOB", kHelloScript), games.LanJoinArgs(), kRaceToResults));
  EXPECT_TRUE(games.Traced(host, "lobby: player BOB", kGameStartLimits));
  EXPECT_TRUE(games.Traced(joiner, "lobby: player ALICE", kGameStartLimits));
  EXPECT_TRUE(games.Traced(host, "lobby: chat BOB: hello from the joiner", kGameStartLimits));
  for (GameProcess* game : {&host, &joiner}) {
    EXPECT_TRUE(games.Traced(*game, "lobby: racer 1 ALICE", kGameStartLimits));
    EXPECT_TRUE(games.Traced(*game, "lobby: racer 2 BOB", kGameStartLimits));
  }
  for (GameProcess* game : {&host, &joiner})
    for (const std::string& line : game->Lines()) EXPECT_EQ(line.find("chat ?"), std::string::npos) << line;
}

struct SessionEvent {
  SettingsSteps steps;
  const char* shown;  // the settings' text of the race
  int stage;
};

// The host makes a derby or a stunt the session's next race with its keys
// on its SETTINGS page, then the member comes and chooses its car with its
// keys; both lobbies show it and the host starts it with its keys once the
// member's car is in: both games start it with the member in its car.
// (Racing it to the end is the event tests'.)
TEST(MultiplayerProcess, TheHostsEventAndTheMembersCarReachBothGamesAndTheirRace) {
  const SessionEvent events[] = {
      // A frag derby of one minute: it ends by its clock.
      {kOneMinuteFragSteps, "DERBY - ARENA FRAG, 1 MINUTE", 8},
      {kHighJumpSteps, "STUNT - STUNT HIGH JUMP", 3},
  };
  for (const SessionEvent& event : events) {
    SCOPED_TRACE(event.shown);
    GamePair games;
    GameProcess &host = games.host, &joiner = games.joiner;
    const std::string hostTrace = host.Dir() + "/race.txt", joinerTrace = joiner.Dir() + "/race.txt";
    ASSERT_TRUE(games.StartHost(NamedScript("ALICE", HostSettingsScript() + HostStartScript(2, "BOB", kPickupRow)),
                                {"-host", "-password=p", "-num_players=3"},
                                {"VELVANE_AUTOSTART=1", "VELVANE_COMPUTER_DRIVES=1", "VELVANE_RACE_TRACE=" + hostTrace,
                                 "VELVANE_KEYS=" + HostSettingsKeys(event.steps) + "," + HostStartKeys()}));
    ASSERT_TRUE(games.TracedAs(host, "event set", std::string("event set ") + event.shown, kGameStartLimits));
    ASSERT_TRUE(games.StartJoiner(NamedScript("BOB", MemberCarScript()), games.LanJoinArgs(),
                                  {"VELVANE_AUTOSTART=1", "VELVANE_COMPUTER_DRIVES=1",
                                   "VELVANE_RACE_TRACE=" + joinerTrace, "VELVANE_KEYS=" + MemberCarKeys()}));
    EXPECT_TRUE(games.Traced(joiner, "lobby: car DEMO PICKUP", kGameStartLimits));
    const std::string start = "lobby: race start, level " + std::to_string(event.stage) + ", participants 2";
    for (GameProcess* game : {&host, &joiner}) {
      EXPECT_TRUE(games.TracedAs(*game, "lobby: race start", start, kGameStartLimits));
      EXPECT_TRUE(games.TracedAs(*game, "lobby: racer 2", "lobby: racer 2 BOB, car DEMO PICKUP", kGameStartLimits));
    }
    // Both race it: each machine's own car and the other's copy move.
    WaitWhileChildRuns(host.Pid(), kRaceLimits, [&] {
      return !TraceLines(hostTrace, "car").empty() && !TraceLines(joinerTrace, "car").empty();
    });
    EXPECT_FALSE(TraceLines(hostTrace, "car").empty()) << games.Report();
    EXPECT_FALSE(TraceLines(joinerTrace, "car").empty()) << games.Report();
  }
}

// A derby or a stunt set by keys on the host's SETTINGS page, raced to its
// end by a host and one or two members (the first member in its chosen
// car), a computer driver at each machine's wheel: every game leaves its
// results once they are in, writes them into its results log and quits.
// The logs' results must agree word for word: the same event judged the
// same way, the same derby points or stunt table, on every machine. No
// test hook ends the race: each machine's own end at its own frame would
// judge a different race on each.
struct RacedEvent {
  SettingsSteps steps;
  const char* shown;
  int games;
};

// A stunt's turns pass at the pace of the slowest machine: on a machine
// with more work than cores a turn of a few seconds of play takes minutes
// of wall time while each game works a small part of it. The processor
// time bounds the games; the wall clock only a hang.
constexpr HangLimits kEventLimits{std::chrono::minutes(6), std::chrono::minutes(50)};

void RaceEventToAgreedResults(const RacedEvent& event) {
  const uint16_t lan = FreeUdpPort();
  const char* names[] = {"ALICE", "BOB", "CAROL"};
  const char* roles[] = {"host", "member 1", "member 2"};
  std::vector<std::unique_ptr<GameProcess>> games;
  for (int i = 0; i < event.games; ++i) {
    games.push_back(std::make_unique<GameProcess>(roles[i]));
    games.back()->SetPorts(FreeUdpPort(), lan);
  }
  auto report = [&] {
    std::string all;
    for (auto& game : games) all += game->Report() + game->Name() + "'s race:\n" + NotableLines(game->Dir() + "/race.txt");
    return all;
  };
  auto env = [](GameProcess& game) {
    return std::vector<std::string>{"VELVANE_AUTOSTART=1", "VELVANE_COMPUTER_DRIVES=1", "VELVANE_LEAVE_RESULTS=1",
                                    "VELVANE_RACE_TRACE=" + game.Dir() + "/race.txt"};
  };
  GameProcess& host = *games[0];
  // The host sets the event with its keys, and starts the race with them
  // once every member is in and ready, the first in its chosen car.
  host.SetScript(NamedScript(names[0], HostSettingsScript() + HostStartScript(event.games, names[1], kPickupRow)));
  std::vector<std::string> hostEnv = env(host);
  hostEnv.push_back("VELVANE_KEYS=" + HostSettingsKeys(event.steps) + "," + HostStartKeys());
  ASSERT_TRUE(host.Start({"-host", "-password=p", "-num_players=" + std::to_string(event.games + 1),
                          "-exportstats=results.xml"},
                         hostEnv));
  // The members come once the event is set.
  ASSERT_EQ(host.WaitForLine("event set", kGameStartLimits), std::string("event set ") + event.shown) << report();
  for (int i = 1; i < event.games; ++i) {
    GameProcess& member = *games[size_t(i)];
    member.SetScript(NamedScript(names[i], i == 1 ? MemberCarScript() : ""));
    std::vector<std::string> memberEnv = env(member);
    if (i == 1) memberEnv.push_back("VELVANE_KEYS=" + MemberCarKeys());
    ASSERT_TRUE(member.Start({"-join=127.0.0.1:" + std::to_string(host.GamePort()), "-password=p",
                              "-exportstats=results.xml"},
                             memberEnv));
    // One member at a time, so that the session's order (the racers'
    // numbers) is the test's.
    ASSERT_TRUE(host.WaitForLine(std::string("lobby: player ") + names[i], kGameStartLimits)) << report();
  }
  std::optional<std::string> start;
  for (auto& game : games) {
    const std::optional<std::string> line = game->WaitForLine("lobby: race start", kGameStartLimits);
    ASSERT_TRUE(line) << report();
    if (!start) start = line;
    EXPECT_EQ(*line, *start) << game->Name();
    EXPECT_EQ(game->WaitForLine("lobby: racer 2", kGameStartLimits), "lobby: racer 2 BOB, car DEMO PICKUP");
  }
  EXPECT_NE(start->find("participants " + std::to_string(event.games)), std::string::npos) << *start;
  for (auto& game : games) EXPECT_EQ(game->WaitForExit(kEventLimits), 0) << report();
  std::vector<std::optional<LoggedRace>> logs;
  for (auto& game : games) logs.push_back(ReadResultsLog(game->Dir() + "/Savegame/results.xml"));
  for (size_t i = 0; i < games.size(); ++i) {
    SCOPED_TRACE(games[i]->Name());
    ASSERT_TRUE(logs[i]) << "no results logged\n" << report();
    EXPECT_EQ(logs[i]->entries, event.games) << logs[i]->results;
    EXPECT_EQ(logs[i]->resultIds, logs[i]->playerIds) << logs[i]->results;
    EXPECT_EQ(logs[i]->playerIds, logs[0]->playerIds);
    EXPECT_EQ(logs[i]->results, logs[0]->results) << report();
  }
  std::printf("%s", logs[0]->results.c_str());
}

constexpr RacedEvent kFragDerby{kOneMinuteFragSteps, "DERBY - ARENA FRAG, 1 MINUTE", 2};
constexpr RacedEvent kSkiJump{kSkiJumpSteps, "STUNT - STUNT SKI JUMP", 2};

RacedEvent OfThree(RacedEvent event) {
  event.games = 3;
  return event;
}

TEST(MultiplayerEventProcess, TwoGamesRaceALobbysDerbyToTheSameResults) { RaceEventToAgreedResults(kFragDerby); }

TEST(MultiplayerEventProcess, TwoGamesRaceALobbysStuntToTheSameTable) { RaceEventToAgreedResults(kSkiJump); }

TEST(MultiplayerEventProcess, ThreeGamesRaceALobbysDerbyToTheSameResults) {
  RaceEventToAgreedResults(OfThree(kFragDerby));
}

TEST(MultiplayerEventProcess, ThreeGamesRaceALobbysStuntToTheSameTable) { RaceEventToAgreedResults(OfThree(kSkiJump)); }

// The host makes a stunt the session's next race and the member chooses
// its car with its keys; the host starts it with its own. Each machine
// performs its player's turn and watches the other's (a LAN performer
// sends all its race events). The test ends once both machines are in the
// second turn.
TEST(MultiplayerProcess, AStuntBetweenTwoGamesPassesItsTurnsAndTheWatcherKeepsThePerformersEvents) {
  GamePair games;
  GameProcess &host = games.host, &joiner = games.joiner;
  const std::string hostTrace = host.Dir() + "/race.txt", joinerTrace = joiner.Dir() + "/race.txt";
  const std::vector<std::string> env = {"VELVANE_AUTOSTART=1", "VELVANE_COMPUTER_DRIVES=1"};
  std::vector<std::string> hostEnv = env, joinerEnv = env;
  hostEnv.push_back("VELVANE_RACE_TRACE=" + hostTrace);
  hostEnv.push_back("VELVANE_KEYS=" + HostSettingsKeys(kHighJumpSteps) + "," + HostStartKeys());
  joinerEnv.push_back("VELVANE_RACE_TRACE=" + joinerTrace);
  joinerEnv.push_back("VELVANE_KEYS=" + MemberCarKeys());
  ASSERT_TRUE(games.StartHost(NamedScript("ALICE", HostSettingsScript() + HostStartScript(2, "BOB", kPickupRow)),
                              {"-host", "-password=p", "-num_players=3"}, hostEnv));
  ASSERT_TRUE(games.TracedAs(host, "event set", "event set STUNT - STUNT HIGH JUMP", kGameStartLimits));
  ASSERT_TRUE(games.StartJoiner(NamedScript("BOB", MemberCarScript()), games.LanJoinArgs(), joinerEnv));
  for (GameProcess* game : {&host, &joiner})
    ASSERT_TRUE(games.TracedAs(*game, "lobby: race start", "lobby: race start, level 3, participants 2", kGameStartLimits));
  ExpectStuntTurnsAndWatchedEvents(host.Pid(), kRaceLimits, hostTrace, joinerTrace);
  for (GameProcess* game : {&host, &joiner}) game->Kill();
}

// The host quits mid-race, by its pause menu's QUIT (as a player does) or
// as its connection dies (its process killed): the member takes over as
// host (the group migrates), finds itself the host of nobody, and is told
// on its race's screen that the host left; out of the race (its answer, or
// the results where the rules ended the race first), the lobby finds the
// session over and takes it back to the menus.
TEST(MultiplayerProcess, AMemberWhoseHostQuitsMidRaceIsToldAndBroughtBackToTheMenus) {
  for (const bool byKeys : {true, false}) {
    SCOPED_TRACE(byKeys ? "quit by keys" : "killed");
    GamePair games;
    GameProcess &host = games.host, &joiner = games.joiner;
    const std::string joinerTrace = joiner.Dir() + "/race.txt";
    std::vector<std::string> hostEnv = {"VELVANE_AUTOSTART=1", "VELVANE_COMPUTER_DRIVES=1"};
    // Eight seconds of game time into its race the host opens its menu
    // with Escape, goes left from CONTINUE round to QUIT, presses Enter and
    // answers its question (on NO) with Up and Enter, a second apart, as a
    // player waits to see each page.
    if (byKeys) hostEnv.push_back("VELVANE_KEYS=s8000:escape,s9000:left,s10000:enter,s11000:up,s12000:enter");
    ASSERT_TRUE(games.StartHost(kSprintScript, {"-host", "-password=p", "-num_players=2"}, hostEnv));
    // Enter now and then answers the error page once it stands (before, it
    // pauses and resumes the race).
    std::string keys = "VELVANE_KEYS=";
    for (int frame = 600; frame <= 30000; frame += 300)
      keys += (frame > 600 ? "," : "") + ("f" + std::to_string(frame)) + ":enter";
    ASSERT_TRUE(games.StartJoiner("", games.LanJoinArgs(),
                                  {"VELVANE_AUTOSTART=1", "VELVANE_COMPUTER_DRIVES=1",
                                   "VELVANE_RACE_TRACE=" + joinerTrace, keys}));
    for (GameProcess* game : {&host, &joiner}) ASSERT_TRUE(games.Traced(*game, "lobby: race start", kGameStartLimits));
    if (!byKeys) {
      // The race runs on both before the host goes.
      WaitWhileChildRuns(joiner.Pid(), kRaceLimits, [&] { return !TraceLines(joinerTrace, "car").empty(); });
      host.Kill();
    }
    EXPECT_TRUE(games.Traced(joiner, "lobby: session lost", kRaceLimits));
    // Told by the race that its host left, or, where the rules noticed
    // first, that the race has no other player left: either is the page.
    const std::vector<std::string> told = TraceLines(joinerTrace, "told");
    ASSERT_FALSE(told.empty()) << games.Report() << "joiner's race:\n" << NotableLines(joinerTrace);
    EXPECT_TRUE(told[0] == "told 2947" || told[0] == "told 2171") << told[0];
    EXPECT_EQ(joiner.WaitForExit(kRaceLimits), 0) << games.Report();
    host.Kill();
  }
}

// Three games in one lobby, driven by their players' keys: the first
// joiner opens PLAYERS from its lobby and asks for a vote to kick the
// second; the host starts it, the host and the first joiner vote yes on
// their lobbies (the asker's VOTE YES comes as its lobby comes back from
// PLAYERS), the target has no say, and the second joiner is removed from
// the session and told so. "-num_players=4" keeps the host from starting a
// race.
TEST(MultiplayerProcess, AKickVoteOfTheOthersRemovesAPlayer) {
  const uint16_t lan = FreeUdpPort();
  GameProcess host("host"), asker("asker"), target("target");
  for (GameProcess* game : {&host, &asker, &target}) game->SetPorts(FreeUdpPort(), lan);
  const std::vector<std::string> join = {"-join=127.0.0.1:" + std::to_string(host.GamePort()), "-password=p"};
  // The asker asks once all three are in by their names: on its lobby
  // (READY, CAR, PLAYERS, ...) down twice to PLAYERS, and on that page
  // (VOTE TO KICK ALICE, MUTE ALICE, VOTE TO KICK CAROL, ...) down twice.
  const std::string everyoneNamed = R"(Session:GetNumPlayers() >= 3 and (function()
      for i = 1, Session:GetNumPlayers() do
        local player = Session:GetPlayer(i)
        if not player or not player.Valid or ConvertFromWString(player.Name) == "" then return false end
      end
      return true
    end)())";
  const std::string askKeys = KeysAfter("ask", {"down", "down", "enter", "", "", "", "down", "down", "enter"});
  // A voter's lobby offers VOTE YES after its CAR (the host's after START
  // and SETTINGS too): up to the first item, down to it. The vote is
  // judged once both have voted.
  const std::string voteScript = MarkInLobby("vote", "LobbyPlayers.MayVote()");
  auto voteKeys = [](int downs) { return KeysAfter("vote", Join(Repeat("up", 4), Join(Repeat("down", downs), {"enter"}))); };
  host.SetScript(NamedScript("ALICE", voteScript));
  // A starved voter's presses can take longer than the vote's own twenty
  // seconds of the host's game time: the vote would end without them. The
  // longer wait keeps it open; it still ends the moment both have voted.
  ASSERT_TRUE(host.Start({"-host", "-password=p", "-num_players=4", "-kick_vote_wait=600"},
                         {"VELVANE_KEYS=" + voteKeys(4)}));
  asker.SetScript(NamedScript("BOB", MarkInLobby("ask", everyoneNamed) + voteScript));
  ASSERT_TRUE(asker.Start(join, {"VELVANE_KEYS=" + askKeys + "," + voteKeys(2)}));
  target.SetScript(NamedScript("CAROL"));
  ASSERT_TRUE(target.Start(join));
  auto report = [&] { return host.Report() + asker.Report() + target.Report(); };
  EXPECT_TRUE(asker.WaitForLine("lobby: kick vote asked against CAROL", kGameStartLimits)) << report();
  EXPECT_TRUE(host.WaitForLine("lobby: kick vote started against CAROL", kGameStartLimits)) << report();
  for (GameProcess* game : {&host, &asker}) {
    EXPECT_TRUE(game->WaitForLine("lobby: voted yes", kGameStartLimits)) << report();
    EXPECT_TRUE(game->WaitForLine("lobby: kick vote passed, CAROL", kGameStartLimits)) << report();
  }
  // The target never voted on itself, and its session ended.
  EXPECT_TRUE(target.WaitForLine("lobby: session lost", kGameStartLimits)) << report();
  EXPECT_FALSE(target.FindLine("lobby: voted")) << report();
  EXPECT_EQ(target.WaitForExit(kGameStartLimits), 0) << report();
  for (GameProcess* game : {&host, &asker}) game->Kill();
}


// Types a text on the on-screen keyboard (a key a character) and presses
// Enter on its DONE, selected as the keyboard comes.
std::vector<std::string> Typed(const std::string& text) {
  std::vector<std::string> keys;
  for (char c : text) keys.push_back(c == ' ' ? "space" : std::string(1, c));
  keys.push_back("enter");
  return keys;
}

// Online: an account made by the pages' own call changes its password on
// the account page with the player's keys (the current one typed, then the
// new one, on the keyboard pages), forgets it on this machine there, logs
// out on the ONLINE menu and logs in again by choosing the account and
// typing the password: the old one is refused, the new one opens the
// account. The script only marks the moments a player would wait for (a
// page standing after the service's answer) and traces the answers.
TEST(MultiplayerProcess, AnAccountChangesItsPasswordAndLogsInWithTheNewOne) {
  Lobby lobby({"--hash-cost", "min"});
  ASSERT_TRUE(lobby.Ok());
  GameProcess game("player");
  game.SetPorts(FreeUdpPort(), FreeUdpPort());
  game.SetScript(R"(
if not NetProc then
  NetProc = { step = "make" }
  Event:AddListener(function(event)
    if event.id ~= Event.EVENT_MENU_MENUENTERED or event.data ~= "MainMenu" or NetProc.made then return end
    NetProc.made = true
    CreateOnlinePresence()
    OnlinePresence.LoadAccountData()
    OnlineMenu.newAccount = { email = "ann@example.org", nick = "Ann", password = "oldsecret" }
    OnlineMenu.CreateAccount()
  end, Event.EVENTTYPE_MENU)
  Event:AddListener(function(event)
    if event.id == Event.EVENT_GAMESPY_CONNECTED then
      TraceStep("logged in, " .. NetProc.step)
    elseif event.id == Event.EVENT_GAMESPY_ERROR and event.data ~= OnlinePresence.GP_NO_ERROR and
           NetProc.step == "old" then
      TraceStep("old password refused " .. event.data)
    end
  end, Event.EVENTTYPE_NETWORK)
  -- Each mark once its page stands with what the player waits for on its
  -- line (the password changed; the log-in refused): the keys that follow
  -- it are the player's on that page.
  local marks = {
    { from = "make", page = "OnlinePage", mark = "account", to = "changing" },
    { from = "changing", page = "OnlineAccountPage", mark = "changed", to = "out",
      ready = function() return OnlineAccount.message == 3148 end },
    { from = "out", page = "OnlineAccountsPage", mark = "old", to = "old" },
    { from = "old", page = "OnlineAccountsPage", mark = "new", to = "new",
      ready = function() return OnlineMenu.message ~= nil end },
    { from = "new", page = "OnlineProfilesPage", mark = "profile", to = "new" },
  }
  NetProc.timer = Event:AddTimer(function()
    if GUI:IsMenuAnimating() or OnlineMenu.nextPage then return end
    for _, m in ipairs(marks) do
      if NetProc.step == m.from and OnlineMenu.page == m.page and not m.done and (not m.ready or m.ready()) then
        m.done = true
        NetProc.step = m.to
        KeyMark(m.mark)
        TraceStep("mark " .. m.mark)
        return
      end
    end
  end, 50, nil, false, true)
end
)");
  // On the ONLINE menu (HOST, FIND, FRIENDS, STATISTICS, PLAYERS,
  // ACCOUNT, LOG OUT, ...) down to ACCOUNT; there CHANGE PASSWORD, the
  // first: the current password, then the new one.
  const std::vector<std::string> change =
      Join(Join(Join(Repeat("down", 5), {"enter", "", "", "enter", "", ""}), Typed("oldsecret")),
           Join({"", "", ""}, Typed("newsecret")));
  // Back on the account page: down to KEEP PASSWORD, right to FORGET, back
  // to the ONLINE menu and down to LOG OUT.
  const std::vector<std::string> logOut =
      Join(Join(Repeat("up", 2), {"down", "right", "", "escape", "", ""}), Join(Repeat("down", 6), {"enter"}));
  // On the accounts page the account, the first; then its password.
  const std::vector<std::string> oldLogIn = Join({"enter", "", ""}, Typed("oldsecret"));
  const std::vector<std::string> newLogIn = Join({"enter", "", ""}, Typed("newsecret"));
  const std::string keys = KeysAfter("account", change, 500, 300) + "," + KeysAfter("changed", logOut, 500, 300) +
                           "," + KeysAfter("old", oldLogIn, 500, 300) + "," + KeysAfter("new", newLogIn, 500, 300) +
                           "," + KeysAfter("profile", {"enter"}, 500);
  ASSERT_TRUE(game.Start({"-lobby=127.0.0.1:" + std::to_string(lobby.base)}, {"VELVANE_KEYS=" + keys}));
  EXPECT_TRUE(game.WaitForLine("logged in, make", kGameStartLimits)) << game.Report();
  EXPECT_TRUE(game.WaitForLine("online: account password 3148", kGameStartLimits)) << game.Report();
  EXPECT_EQ(game.WaitForLine("old password refused", kGameStartLimits), "old password refused 260") << game.Report();
  EXPECT_TRUE(game.WaitForLine("logged in, new", kGameStartLimits)) << game.Report();
  game.Kill();
}

}  // namespace
}  // namespace vv::test
