// Voice chat between two real game processes in one lobby, on the LAN and
// online: the talker's voice file is heard in the listener's rendered mix,
// and the listener's lobby marks the talker talking while it plays (see
// VoiceHearing.h).

#include <gtest/gtest.h>

#include <string>

#include "../lobby/LobbyOnBasePort.h"
#include "GameProcess.h"
#include "NetProcScripts.h"
#include "NetTestUtil.h"
#include "VoiceHearing.h"

namespace vv::test {
namespace {

TEST(VoiceProcess, TheTalkersVoiceFileIsHeardInTheListenersMixWithinHalfASecondWhileItsPlayerTalks) {
  const uint16_t lan = FreeUdpPort();
  GameProcess listener("listener"), talker("talker");
  listener.SetPorts(FreeUdpPort(), lan);
  talker.SetPorts(FreeUdpPort(), lan);
  VoiceHearing hearing(listener, talker);
  // Three players are wanted, so the two stay in the lobby.
  ASSERT_TRUE(listener.Start({"-host", "-password=p", "-num_players=3"}, hearing.ListenerEnvironment()));
  ASSERT_TRUE(talker.Start({"-join=127.0.0.1:" + std::to_string(listener.GamePort()), "-password=p"},
                           hearing.TalkerEnvironment()));
  ASSERT_EQ(talker.WaitForLine("lobby: join", kGameStartLimits), "lobby: joined") << talker.Report()
                                                                                   << listener.Report();
  ASSERT_TRUE(hearing.ListenForALoop(kGameStartLimits));
  hearing.ExpectHeardInTime();
}

// The listener mutes the talker on its players page with its keys, a
// second after it first hears it (a mute at the first mark can come before
// the first frame is played, leaving nothing heard to compare with): on
// its lobby (READY, START, SETTINGS, CAR, PLAYERS, ...) down to PLAYERS,
// and there (KICK, MUTE) down to MUTE. The voice leaves the listener's
// mix, what was on its way too.
TEST(VoiceProcess, AMutedTalkersVoiceLeavesTheListenersMix) {
  const uint16_t lan = FreeUdpPort();
  GameProcess listener("listener"), talker("talker");
  listener.SetPorts(FreeUdpPort(), lan);
  talker.SetPorts(FreeUdpPort(), lan);
  listener.SetScript(R"(
if not NetProcMute then
  NetProcMute = {}
  NetProcMute.timer = Event:AddTimer(function()
    if not NetProcMute.heardFor then
      if not Lobby.talking or not next(Lobby.talking) then return end
      NetProcMute.heardFor = 0
    end
    NetProcMute.heardFor = NetProcMute.heardFor + 1
    if NetProcMute.heardFor < 20 or not Lobby.page or GUI:IsMenuAnimating() then return end
    Event:RemoveTimer(NetProcMute.timer)
    KeyMark("mute")
  end, 50, nil, false, true)
end
)");
  const std::string keys = KeysAfter("mute", Join(Join(Repeat("up", 5), Repeat("down", 4)),
                                                   {"enter", "", "", "", "down", "enter"}));
  VoiceHearing hearing(listener, talker);
  std::vector<std::string> listenerEnv = hearing.ListenerEnvironment();
  listenerEnv.push_back("VELVANE_KEYS=" + keys);
  ASSERT_TRUE(listener.Start({"-host", "-password=p", "-num_players=3"}, listenerEnv));
  ASSERT_TRUE(talker.Start({"-join=127.0.0.1:" + std::to_string(listener.GamePort()), "-password=p"},
                           hearing.TalkerEnvironment()));
  // A loop of the voice is listened to once the mute is in.
  ASSERT_TRUE(listener.WaitForLine("lobby: muted", kGameStartLimits)) << listener.Report();
  ASSERT_TRUE(hearing.ListenForALoop(kGameStartLimits, 1));
  hearing.ExpectSilentAfter("lobby: muted", 1.0);
}

// The voice options' mail: in a lobby of its own, the player records ten
// seconds of voice mail on the voice page and then plays it; the game's
// mix is silent while it records and then plays the voice recorded.
TEST(VoiceProcess, VoiceMailRecordedOnTheVoicePagePlaysBackTheVoiceRecorded) {
  GameProcess game("player");
  game.SetPorts(FreeUdpPort(), FreeUdpPort());
  // The page's RECORD and PLAY, each a while after the last: the
  // recording ends by itself after ten seconds of voice.
  game.SetScript(R"(
if not NetProcMail then
  NetProcMail = { ticks = 0 }
  NetProcMail.timer = Event:AddTimer(function()
    if not Session or Session:GetProgress() ~= "SUCCESS" or Session:GetNumLocalPlayers() == 0 then return end
    local step = NetProcMail.step
    if not step then
      NetProcMail.step = "page"
      GUI:EnterMenu("VoicePage")
    elseif step == "page" then
      if not Voice.status or GUI:IsMenuAnimating() then return end
      NetProcMail.step = "recording"
      Voice.Mail(true)
    else
      NetProcMail.ticks = NetProcMail.ticks + 1
      if NetProcMail.ticks < 240 then return end
      NetProcMail.ticks = 0
      if step == "recording" then
        NetProcMail.step = "playing"
        Voice.Mail(false)
      else
        Event:RemoveTimer(NetProcMail.timer)
        TraceStep("mail played")
      end
    end
  end, 50, nil, false, true)
end
)");
  // Two players are wanted: the game stays in its lobby.
  ASSERT_TRUE(game.Start({"-host", "-password=p", "-num_players=2"}, VoiceMailEnvironment(game)));
  ASSERT_TRUE(game.WaitForLine("mail played", {std::chrono::minutes(3), std::chrono::minutes(6)})) << game.Report();
  game.Kill();
  ExpectMailPlayedBack(game);
}

// Makes an account of its own through the demo's online pages once the
// front end is in its main menu (they log its one profile in), and only
// then, back on the ONLINE page, lets the command line host or join, as a
// player who logs in first would.
std::string AccountScript(const std::string& nick) {
  return R"(
if not VoiceAccount then
  VoiceAccount = {}
  Lobby.commandLineDone = true
  Event:AddListener(function(event)
    if event.id ~= Event.EVENT_MENU_MENUENTERED then return end
    VoiceAccount.menu = event.data
    if event.data ~= "MainMenu" or VoiceAccount.made then return end
    VoiceAccount.made = true
    CreateOnlinePresence()
    OnlinePresence.LoadAccountData()
    OnlineMenu.newAccount = { email = ")" + nick + R"(@example.org", nick = ")" + nick + R"(", password = "a long secret" }
    OnlineMenu.CreateAccount()
  end, Event.EVENTTYPE_MENU)
  Event:AddListener(function(event)
    if event.id == Event.EVENT_GAMESPY_CONNECTED then
      TraceStep("logged in")
      VoiceAccount.loggedIn = true
    end
  end, Event.EVENTTYPE_NETWORK)
  VoiceAccount.timer = Event:AddTimer(function()
    if not VoiceAccount.loggedIn or VoiceAccount.menu ~= "OnlinePage" or GUI:IsMenuAnimating() then return end
    Event:RemoveTimer(VoiceAccount.timer)
    Lobby.commandLine = true
    Lobby.returnMenu = "MainMenu"
    OnlineGames.FromCommandLine()
  end, 100, nil, false, true)
end
)";
}

// Online: a started lobby and two accounts; the talker hosts online under
// a match name, the listener finds the game by that name and joins.
TEST(VoiceProcess, OnlineTheHostsVoiceIsHeardInTheJoinersMixWithinHalfASecondWhileItsPlayerTalks) {
  Lobby lobby({"--hash-cost", "min"});
  ASSERT_TRUE(lobby.Ok());
  const std::string service = "-lobby=127.0.0.1:" + std::to_string(lobby.base);
  GameProcess listener("listener"), talker("talker");
  listener.SetPorts(FreeUdpPort(), FreeUdpPort());
  talker.SetPorts(FreeUdpPort(), FreeUdpPort());
  talker.SetScript(AccountScript("Ann"));
  listener.SetScript(AccountScript("Bob"));
  VoiceHearing hearing(listener, talker);
  // Three players are wanted, so the two stay in the lobby.
  ASSERT_TRUE(talker.Start({"-host=Voices", "-num_players=3", service}, hearing.TalkerEnvironment()));
  // The listener's search gives up after its own 30 s: it starts once the
  // match is listed, as a player would look for a game already hosted (a
  // loaded machine can hold the talker's log-in longer than that).
  ASSERT_EQ(talker.WaitForLine("lobby: host", kGameStartLimits), "lobby: hosted") << talker.Report();
  ASSERT_TRUE(listener.Start({"-join=Voices", service}, hearing.ListenerEnvironment()));
  ASSERT_EQ(listener.WaitForLine("lobby: join", kGameStartLimits), "lobby: joined") << listener.Report()
                                                                                    << talker.Report();
  EXPECT_TRUE(listener.FindLine("online: match Voices found")) << listener.Report();
  for (GameProcess* game : {&talker, &listener}) EXPECT_TRUE(game->FindLine("logged in")) << game->Report();
  ASSERT_TRUE(hearing.ListenForALoop(kGameStartLimits));
  hearing.ExpectHeardInTime();
}

}  // namespace
}  // namespace vv::test
