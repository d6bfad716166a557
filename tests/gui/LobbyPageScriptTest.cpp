// The demo's lobby page as a real script menu over a session the test
// plays: its items, wherever the column has scrolled, never stand over the
// page's texts and the texts never over each other; a line too long for
// its place is cut short; after races the page names the next race and
// the winners, the race just run first; the local player's name is the
// logged-in nick online, the profile's name otherwise; a race spends the
// local players' ready marks; and a command-line game back from its race
// waits for the others to be back before it quits.

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../game/QuietGameSound.h"
#include "../ui/GuiTestSupport.h"
#include "TestFont.h"
#include "gui/ScriptMenu.h"
#include "ui/SimpleButton.h"
#include "ui/GuiEvent.h"
#include "ui/StaticText.h"
#include "ui/WindowClass.h"

namespace vv::test {
namespace {

// The front end, the menus' main script, the presence table and a session
// with its players, races and chat, as far as the lobby uses them.
constexpr const char* kStubs = R"(
W = ConvertToWString
MENU_VERTICAL = 1
Event = Event or {}
Event.EVENTTYPE_NETWORK, Event.EVENTTYPE_GAMEFLOW = 64, 16
Event.EVENT_RACE_ABOUT_TO_BEGIN = 1001
listeners = {}
function Event:AddListener(listener) listeners[table.getn(listeners) + 1] = listener end
function Event:AddTimer() return 1 end
function Event:RemoveTimer() end
function Event:PostEvent(event) posted = event.id end
function Fire(id)
  for _, listener in ipairs(listeners) do listener({ id = id }) end
end
traced = {}
function TraceStep(text) traced[table.getn(traced) + 1] = text end
Network = { StopMultiplayer = function() end, GetShouldExitSession = function() return false end }
Settings = { Network = { MutePlayerVoice = true } }
GM_ONLINE_MULTIPLAYER, PLAYERTYPE_LOCAL, PLAYERTYPE_REMOTE = 6, 0, 2
GameFlow = { PreRace = {}, PlayerInfo = {} }
function GameFlow.ClearRace()
  for slot = 0, 7 do GameFlow.PlayerInfo[slot] = {} end
end
GUI = {}
function GUI:EnterMenu(name) entered = name end
function GUI:IsMenuAnimating() return false end
function GUI:IsMessageBoxActive() return false end
function GUI:GetActiveItem() return nil end
function GUI:GetMenuColumnX() return columnX end
function GUI:InitMenuButtons(items) rebuiltItems = items end
Menus = { Header = function() end, MouseButton = function() end, HelpSelectBack = function() end }
local phrases = { [2818] = "NEXT RACE: ", [2823] = "READY", [2824] = "TALKING", [2940] = "WINNERS: ", [3101] = "RACE",
                  [3102] = "DERBY", [3104] = "STUNT", [3106] = "%d LAPS", [3116] = "CAR: ",
                  [3128] = "A VOTE TO KICK IS UNDER WAY: " }
function WSPrintStringWithInteger(phrase, n) return W((string.gsub(phrases[phrase] or "", "%%d", tostring(n)))) end
GR_RACE, GR_STUNT, GR_DERBY, GR_HUNTER_PREY = 1, 2, 3, 4
Levels = { { Name = "Demo Loop", Rules = GR_RACE, Laps = 2 }, { Name = "Demo Hills", Rules = GR_RACE, Laps = 2 },
           { Name = "Demo Sprint", Rules = GR_RACE, Laps = 1 }, { Name = "Demo Arena", Rules = GR_DERBY } }
profileName = "Vale"
PlayerProfile = {}
function PlayerProfile:GetName() return W(profileName) end
Friends, FriendsPage = {}, {}
loggedIn = true
OnlinePresence = { HasInstance = function() return true end, IsUserLoggedIn = function() return loggedIn end,
                   GetAccountProfileName = function() return "Ann" end }

muted = {}
local talking = { IsTalking = function() return true end, SetMode = function() end,
                  SetPlayerMuted = function(self, id, flag) muted[id] = flag end }
local function Player(id, name, isLocal)
  local player = { Name = W(name), Valid = true, UId = id, PeerId = id, ready = true, Status = 4, Car = 0,
                   CarSkin = 1 }
  function player:IsReady() return self.ready end
  function player:SetReady(ready) self.ready = ready end
  function player:IsReadyStatePending() return false end
  function player:IsLocal() return isLocal end
  function player:GetId() return id end
  function player:GetVoiceManagerPlayer() return talking end
  return player
end
chat = { lines = {} }
function chat:IsTextUpdated() return false end
function chat:GetNumLines() return table.getn(self.lines) end
function chat:GetLineText(i) return W(self.lines[i]) end
function chat:GetLineSender(i) return 2 end
function chat:GetLineSenderName(i) return W("Player 2") end
Session = { host = true, online = true, players = {}, races = {}, info = { NextRace = 1 } }
for i = 1, 8 do Session.players[i] = Player(i, "Player " .. i, i == 1) end
others = { Session.players[2], Session.players[3] }
for stage = 1, 3 do Session.races[stage] = { StageNr = stage, EventType = 4, LapsOrTimeLimit = 2, WinnerName = W("") } end
function Session:IsHost() return self.host end
function Session:HostIsConnected() return true end
function Session:IsGameSpy() return self.online end
function Session:GetNumPlayers() return table.getn(self.players) end
function Session:GetPlayer(i) return self.players[i] end
function Session:GetPlayerById(id) return self.players[id] end
function Session:GetNumLocalPlayers() return 1 end
function Session:GetLocalPlayer(i) return self.players[1] end
function Session:GetProgress() return "SUCCESS" end
function Session:GetRaceStarted() return false end
function Session:StartRace() raceStarted = true end
function Session:GetInfo() return self.info end
function Session:GetNumRaces() return table.getn(self.races) end
function Session:GetRace(i) return self.races[i] end
function Session:GetTextChat() return chat end
function Session:AddRace() self.races[table.getn(self.races) + 1] = { WinnerName = W("") } end
function Session:DeleteRace(i) table.remove(self.races, i) end
function Session:MoveRaceUp(i) self.races[i - 1], self.races[i] = self.races[i], self.races[i - 1] end
function Session:StartKickVote(id)
  local vote = self.info.KickVote
  vote.VoteInProgress, vote.PlayerToBeKicked, vote.KickedPlayerName = true, id, W("")
  kickVotes = (kickVotes or 0) + 1
end
-- Three cars of the database, the last of the second class.
local cars = { { Name = "Demo Coupe" }, { Name = "Demo Hatch" }, { Name = "Demo Van", Class = 2 } }
db = { GetArraySize = function() return table.getn(cars) end, GetArrayObject = function(_, row) return cars[row + 1] end }
function Title(name) return ConvertFromWString(wm.GetWindow(name):GetTitle()) end
)";

struct Box {
  std::string name;
  float left, top, right, bottom;
  bool Meets(const Box& other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
};

class LobbyPageScriptTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    const char* source = std::getenv("VELVANE_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "VELVANE_SOURCE_DIR names the source tree";
    gameSound = &sounds_;
    font_ = MakeTestFont();
    manager->NewFontResource("FontTitle", font_.get());
    manager->NewFontResource("FontSmall", font_.get());
    folder_ = std::string(source) + "/demo/archive/data/scripts/menus/";
    Run(kStubs);
    for (const char* page : {"lobby", "lobbysettings", "lobbyplayers"}) RunFile(page);
  }
  void RunFile(const std::string& page) {
    std::ifstream in(folder_ + page + ".qed");
    ASSERT_TRUE(in) << page;
    std::stringstream text;
    text << in.rdbuf();
    Run(text.str());
  }
  void TearDown() override {
    menu_.reset();
    gameSound = nullptr;
    GuiTest::TearDown();
  }
  // The page made and shown as the front end does.
  void Open() {
    menu_ = std::make_unique<ScriptMenu>();
    ASSERT_TRUE(menu_->Load("LobbyPage"));
    Run("LobbyPage.init()");
  }
  Window* Named(const std::string& name) {
    Push("wm.GetWindow('" + name + "')");
    Window* window = CheckWindow(L, -1);
    lua_pop(L, 1);
    return window;
  }
  // Where a text of the page draws: its place, as wide as its title when
  // that is wider.
  Box TextBox(const std::string& name) {
    Window* window = Named(name);
    EXPECT_NE(window, nullptr) << name;
    if (!window) return {name, 0, 0, 0, 0};
    const GuiPoint at = window->GetPosition();
    float width = window->GetWidth();
    if (auto* text = dynamic_cast<StaticText*>(window)) width = std::max(width, text->GetTitleWidth());
    return {name, at.x, at.y, at.x + width, at.y + window->GetHeight()};
  }
  std::vector<Box> Texts() {
    std::vector<std::string> names = {"LobbyPlayersTitle", "LobbyNextRace", "LobbyNextRace2", "LobbyWinner",
                                      "LobbyChatField", "LobbyStatus"};
    for (int row = 1; row <= 8; ++row) names.push_back("LobbyPlayer" + std::to_string(row));
    for (int row = 1; row <= 4; ++row) names.push_back("LobbyChat" + std::to_string(row));
    std::vector<Box> boxes;
    for (const std::string& name : names) boxes.push_back(TextBox(name));
    return boxes;
  }
  // A menu key pressed on the active item, as the item's button hears it.
  void Press(int code) {
    SimpleButton* button = menu_->ItemButton(menu_->ActiveItem());
    ASSERT_NE(button, nullptr);
    const float arguments[2] = {float(code), 0};
    button->InputCallback().function(arguments, button, button->InputCallback().user);
  }
  std::string Title(const std::string& name) {
    Push("Title('" + name + "')");
    std::string title = lua_tostring(L, -1);
    lua_pop(L, 1);
    return title;
  }

  std::string folder_;
  MenuSounds sounds_;
  std::unique_ptr<Font> font_;
  std::unique_ptr<ScriptMenu> menu_;
};

// A host logged in online with others in its session, asked to vote on a
// kick, has the most items (ten: READY, START, SETTINGS, CAR, VOTE YES,
// VOTE NO, PLAYERS, CHAT, KEYBOARD and FRIENDS; LEAVE is the page's back
// and its mouse button). For each item made active the column stands
// elsewhere: the active item shows, an item's line runs from its place to
// the screen's right edge (the real font's widths are not the test's), and
// only what shows below the title's band (y 96) counts, which ends above
// the help line (y 404).
TEST_F(LobbyPageScriptTest, NoItemStandsOverATextWhereverTheColumnScrolled) {
  Run("for i = 1, 8 do chat.lines[i] = 'line ' .. i; Session.players[i].Vote = 0 end");
  Run("Session.races[1].WinnerName = W('Ann'); Session.info.NextRace = 2");
  Run("Session.info.KickVote = { VoteInProgress = true, PlayerToBeKicked = 3, KickedPlayerName = W('') }");
  Open();
  ASSERT_EQ(menu_->ItemCount(), 10);
  const std::vector<Box> texts = Texts();
  for (size_t a = 0; a < texts.size(); ++a)
    for (size_t b = a + 1; b < texts.size(); ++b)
      EXPECT_FALSE(texts[a].Meets(texts[b])) << texts[a].name << " meets " << texts[b].name;
  for (int active = 0; active < menu_->ItemCount(); ++active) {
    menu_->SetActiveItem(active, -1);
    EXPECT_TRUE(menu_->ItemButton(active)->IsVisible()) << active;
    for (int i = 0; i < menu_->ItemCount(); ++i) {
      const GuiPoint at = menu_->ItemPosition(i);
      const float height = menu_->ItemButton(i)->GetHeight();
      if (at.y + height <= 96 || !menu_->ItemButton(i)->IsVisible()) continue;
      EXPECT_LE(at.y + height, 400) << "item " << i << " (active " << active << ")";
      const Box item{"item " + std::to_string(i), at.x, std::max(at.y, 96.0f), 640, at.y + height};
      for (const Box& text : texts)
        EXPECT_FALSE(item.Meets(text)) << item.name << " at y " << at.y << " over " << text.name << " (active "
                                       << active << ")";
    }
  }
}

// A car of a long name moves the column left to end inside the screen:
// the texts beside it end before its opening bracket, and the next race,
// too long for its line there, goes on to the line under it whole.
TEST_F(LobbyPageScriptTest, TheTextsEndBeforeAColumnMovedLeftByALongCarName) {
  Run("db.GetArrayObject(nil, 0).Name = 'Demo Coupe Grand Tourer'; Session.races[1].LapsOrTimeLimit = 12");
  Run("Levels[1].Name = 'Demo Loop Of The Long Valley'");
  Open();
  const float column = menu_->ColumnX();
  ASSERT_LT(column, 400) << "the car's name should move the column";
  ASSERT_GT(column, 300);
  Run("columnX = " + std::to_string(column) + "; Lobby.Show()");
  // The opening bracket stands some 17 units left of the items.
  constexpr float kBracket = 17;
  for (const Box& text : Texts()) {
    if (text.name == "LobbyStatus" || text.name == "LobbyPlayersTitle") continue;
    EXPECT_LE(text.right, column - kBracket) << text.name;
  }
  const std::string first = Title("LobbyNextRace"), second = Title("LobbyNextRace2");
  EXPECT_FALSE(second.empty());
  EXPECT_EQ(first + " " + second, "NEXT RACE: RACE - DEMO LOOP OF THE LONG VALLEY, 12 LAPS");
}

TEST_F(LobbyPageScriptTest, ALineTooLongForItsPlaceIsCutShortWithDots) {
  Run("chat.lines[1] = string.rep('x', 79)");
  Run("Session.players[1].Name = W(string.rep('N', 30))");
  Open();
  const std::string line = Title("LobbyChat4");
  EXPECT_EQ(line.substr(0, 14), "Player 2: xxxx");
  EXPECT_EQ(line.substr(line.size() - 3), "...");
  EXPECT_LE(TextBox("LobbyChat4").right, 388);
  EXPECT_LE(TextBox("LobbyPlayer1").right, 388);
  // A short line is left whole.
  EXPECT_EQ(Title("LobbyPlayer2"), "Player 2   DEMO COUPE   READY   TALKING");
}

// Races one and two were run: the next is the third and the winners name
// the second's first. After the third the schedule starts again and every
// race has a winner: the line names the third's first and is cut to fit.
TEST_F(LobbyPageScriptTest, AfterARaceThePageNamesTheNextRaceAndTheWinnersNewestFirst) {
  Open();
  EXPECT_EQ(Title("LobbyNextRace"), "NEXT RACE: RACE - DEMO LOOP, 2 LAPS");
  EXPECT_EQ(Title("LobbyWinner"), "");
  Run("Session.races[1].WinnerName = W('Ann'); Session.races[2].WinnerName = W('Bob'); Session.info.NextRace = 3");
  Run("Lobby.Show()");
  EXPECT_EQ(Title("LobbyNextRace"), "NEXT RACE: RACE - DEMO SPRINT, 2 LAPS");
  EXPECT_EQ(Title("LobbyWinner"), "WINNERS: Bob (DEMO HILLS), Ann (DEMO LOOP)");
  Run("Session.races[3].WinnerName = W('Cy'); Session.info.NextRace = 1");
  Run("Lobby.Show()");
  EXPECT_EQ(Title("LobbyNextRace"), "NEXT RACE: RACE - DEMO LOOP, 2 LAPS");
  const std::string winners = Title("LobbyWinner");
  EXPECT_EQ(winners.substr(0, 36), "WINNERS: Cy (DEMO SPRINT), Bob (DEMO");
  EXPECT_EQ(winners.substr(winners.size() - 3), "...");
  EXPECT_LE(TextBox("LobbyWinner").right, 388);
}

TEST_F(LobbyPageScriptTest, TheLocalPlayerGoesByTheLoggedInNickOnlineAndByTheProfileElsewhere) {
  struct Case {
    const char* setting;
    const char* name;
  } cases[] = {
      {"Session.online = true; loggedIn = true", "Ann"},
      {"Session.online = true; loggedIn = false", "Vale"},
      {"Session.online = false; loggedIn = true", "Vale"},
      {"Session.online = false; profileName = ''", "PLAYER"},
  };
  for (const Case& c : cases) {
    Run(c.setting);
    Run("Lobby.FillLocalPlayers()");
    Push("ConvertFromWString(Session.players[1].Name)");
    EXPECT_STREQ(lua_tostring(L, -1), c.name) << c.setting;
    lua_pop(L, 1);
  }
}

// The race takes the ready players in and spends their marks: this
// machine's player is not ready once it starts (the others clear their
// own), is back in the lobby after it, and the host cannot start the next
// race until every player is ready again.
TEST_F(LobbyPageScriptTest, ARaceSpendsTheLocalPlayersReadyMarkAndTheHostWaitsForItAgain) {
  Open();
  Run("Fire(Event.EVENT_RACE_ABOUT_TO_BEGIN)");
  EXPECT_TRUE(True("Session.players[1].ready == false and Session.players[2].ready == true"));
  EXPECT_TRUE(True("GameFlow.PreRace.NumPlayers == 8 and GameFlow.PlayerInfo[0].Type == PLAYERTYPE_LOCAL"));
  // Back from the race: the others have spent theirs too.
  Run("for i = 2, 8 do Session.players[i].ready = false end");
  Run("CommandLine = nil; Lobby.Resume()");
  EXPECT_TRUE(True("Session.players[1].Status == 0 and Session.players[2].Status == 4"));
  EXPECT_TRUE(True("traced[table.getn(traced)] == 'lobby: race end, SUCCESS, players 8, ready 0'"));
  Run("Lobby.Start()");
  EXPECT_TRUE(True("not raceStarted"));
  Run("for i = 1, 8 do Session.players[i].ready = true end; Lobby.Start()");
  EXPECT_TRUE(True("raceStarted"));
}

// A game started from the command line quits after its first race once
// no other player is still away in the race or its results: one whose
// status says it is back in the lobby, or who is gone, no longer holds it;
// nor does anyone after about a minute of watching.
TEST_F(LobbyPageScriptTest, ACommandLineGameBackFromItsRaceQuitsOnceTheOthersAreBackOrGone) {
  struct Case {
    const char* other;
    int watches;
    bool quits;
  } cases[] = {
      {"Status = 4", 5, false},
      {"Status = 6", 5, false},
      {"Status = 0", 1, true},
      {"Valid = false", 1, true},
      {"Status = 4", 1200, true},
  };
  for (const Case& c : cases) {
    Run("Session.players = { Session.players[1], Session.players[2] }");
    Run("local other = Session.players[2]; other.Valid, other.Status = true, 4; other." + std::string(c.other));
    Run("posted = nil; Lobby.commandLineDone, Lobby.leavingTicks = nil, nil");
    Run("CommandLine = { ['-host'] = true }; Lobby.Resume()");
    for (int i = 0; i < c.watches; ++i) Run("Lobby.Watch()");
    EXPECT_EQ(True("posted == 'EVENT_QUIT'"), c.quits) << c.other << ", " << c.watches << " watches";
  }
}


// The menus' entry never takes a session on its way (hosted or joined,
// its answer not in yet) for one that ended, not at the game's first entry
// (a player or script that hosted before the menus came) nor after a
// race; one that ended, or whose host left during the race, is lost.
TEST_F(LobbyPageScriptTest, TheMenusEntryLosesOnlyASessionThatEnded) {
  struct Case {
    const char* progress;
    bool host, hostConnected, first, lost;
  } cases[] = {
      {"CREATING", true, false, true, false},  {"CREATING", true, false, false, false},
      {"JOINING", false, false, true, false},  {"JOINING", false, false, false, false},
      {"SUCCESS", true, true, true, false},    {"SUCCESS", false, false, false, true},
      {"IDLE", false, false, false, true},     {"NET_ERROR", true, false, false, true},
  };
  Run("function GUI:InitMessageBox(phrase) boxed = phrase end");
  for (const Case& c : cases) {
    Run("CommandLine = nil; traced = {}; entered = nil; Lobby.returnMenu = 'MultiplayerPage'");
    Run(std::string("progress = '") + c.progress + "'; Session.host = " + (c.host ? "true" : "false") +
        "; hostConnected = " + (c.hostConnected ? "true" : "false"));
    Run("function Session:GetProgress() return progress end");
    Run("function Session:HostIsConnected() return hostConnected end");
    Run(std::string("resumed = Lobby.Resume(") + (c.first ? "true" : "false") + ")");
    const bool lost = True("traced[1] == 'lobby: session lost'");
    EXPECT_EQ(lost, c.lost) << c.progress << (c.first ? " at the first entry" : " after a race");
    // Not lost at the first entry: the main menu is the page.
    if (c.first) {
      EXPECT_TRUE(True("resumed == false and entered == nil")) << c.progress;
    }
  }
}

// The host's settings go into the session's races and info at once (what
// the members' lobbies show), within their bounds: a derby has no laps, the
// laps and slots stay in range, the list keeps one race and MOVE UP goes
// with the race; a car class the member's car is not of gives it the
// class's first car.
TEST_F(LobbyPageScriptTest, TheHostsSettingsEditTheSessionAndEveryLobbyShowsThem) {
  Open();
  ASSERT_TRUE(True("LobbySettings.SetEventByName('Demo Arena')"));
  EXPECT_TRUE(True("Session.races[1].StageNr == 4 and Session.races[1].EventType == 6"));
  Run("Lobby.Show()");
  EXPECT_EQ(Title("LobbyNextRace"), "NEXT RACE: DERBY - DEMO ARENA");
  Run("LobbySettings.SetLaps(5)");
  EXPECT_TRUE(True("Session.races[1].LapsOrTimeLimit == 0")) << "a wrecking derby counts no laps";
  Run("LobbySettings.Select(2); LobbySettings.SetLaps(12)");
  EXPECT_TRUE(True("Session.info.NextRace == 2 and Session.races[2].LapsOrTimeLimit == 9"));
  Run("LobbySettings.SetLaps(0)");
  EXPECT_TRUE(True("Session.races[2].LapsOrTimeLimit == 1"));
  Run("LobbySettings.Select(LobbySettings.AddRace()); LobbySettings.MoveUp()");
  EXPECT_TRUE(True("Session:GetNumRaces() == 4 and Session.info.NextRace == 3 and Session.races[4].StageNr == 3"));
  Run("LobbySettings.Select(1); LobbySettings.MoveUp()");
  EXPECT_TRUE(True("Session.info.NextRace == 1 and Session.races[1].StageNr == 4"));
  Run("for i = 1, 6 do LobbySettings.DeleteRace() end");
  EXPECT_TRUE(True("Session:GetNumRaces() == 1 and Session.info.NextRace == 1"));
  Run("LobbySettings.SetSlots(20)");
  EXPECT_TRUE(True("Session.info.MaxPublicSlots == 8"));
  Run("Session.players = { Session.players[1], Session.players[2], Session.players[3] }; LobbySettings.SetSlots(1)");
  EXPECT_TRUE(True("Session.info.MaxPublicSlots == 3")) << "never fewer slots than players";
  Run("Session.info.CarClass = 0; Lobby.ChooseCar(1)");
  EXPECT_TRUE(True("Session.players[1].Car == 1"));
  Run("LobbySettings.SetCarClass(2); Lobby.Watch()");
  EXPECT_TRUE(True("Session.players[1].Car == 2")) << "the class's only car";
  Run("LobbySettings.SetCarClass(0); Lobby.Watch()");
  EXPECT_TRUE(True("Session.players[1].Car == 1")) << "the chosen car again once allowed";
}

// A member asks for a kick vote through its player's user data; the host
// starts one vote for each request. Voters answer through their players'
// Vote and clear it once the vote is over; the target has no say. Muted
// players' chat lines leave the page and their voices the mix.
TEST_F(LobbyPageScriptTest, KickVotesRunOnTheHostAndMutedPlayersLeaveTheChat) {
  Run("Session.info.KickVote = { VoteInProgress = false, VotePassed = false, KickedPlayerName = W('') }");
  Run("for i = 1, 8 do Session.players[i].Vote = 0 end");
  Open();
  Run("Session.players[2].UserData = { Data = 'kickvote 3 1' }; Lobby.Watch(); Lobby.Watch()");
  EXPECT_TRUE(True("kickVotes == 1 and Session.info.KickVote.PlayerToBeKicked == 3"));
  EXPECT_EQ(Title("LobbyStatus"), "A VOTE TO KICK IS UNDER WAY: Player 3");
  EXPECT_TRUE(True("LobbyPlayers.MayVote()"));
  Run("LobbyPlayers.Answer(true)");
  EXPECT_TRUE(True("Session.players[1].Vote == 2 and not LobbyPlayers.MayVote()"));
  Run("Session.info.KickVote.VoteInProgress = false; Session.info.KickVote.VotePassed = true; Lobby.Watch()");
  EXPECT_TRUE(True("Session.players[1].Vote == 0"));
  EXPECT_TRUE(True("traced[table.getn(traced)] == 'lobby: kick vote passed'"));
  // The same request seen again starts nothing; a new one does.
  Run("Lobby.Watch()");
  EXPECT_TRUE(True("kickVotes == 1"));
  Run("Session.players[2].UserData.Data = 'kickvote 3 2'; Lobby.Watch()");
  EXPECT_TRUE(True("kickVotes == 2"));
  // The target does not vote on itself.
  Run("Session.info.KickVote.PlayerToBeKicked = 1");
  EXPECT_FALSE(True("LobbyPlayers.MayVote()"));

  Run("chat.lines = { 'one', 'two' }; Lobby.Show()");
  EXPECT_EQ(Title("LobbyChat4"), "Player 2: two");
  Run("LobbyPlayers.SetMuted(Session.players[2], true); Lobby.Show()");
  EXPECT_EQ(Title("LobbyChat4"), "");
  EXPECT_TRUE(True("muted[2] == true"));
  Run("LobbyPlayers.SetMuted(Session.players[2], false); Lobby.Show()");
  EXPECT_EQ(Title("LobbyChat4"), "Player 2: two");
  EXPECT_TRUE(True("muted[2] == false"));
}

// A vote that begins after the page's items were made but before the page
// stands (a member back from PLAYERS, where it asked for the vote) is
// offered on it: VOTE YES was missing, so the member's keys went to the
// items below and it never voted. The lobby was watched before (its
// players known), so only the vote's start calls for the items again.
TEST_F(LobbyPageScriptTest, AVoteBegunWhileThePageComesIsOfferedOnIt) {
  Run("Session.info.KickVote = { VoteInProgress = false, VotePassed = false, KickedPlayerName = W('') }");
  Run("for i = 1, 8 do Session.players[i].Vote = 0 end");
  Run("function GUI:InitMenuButtons(items) rebuiltItems = items end");
  Run("function GUI:IsMenuAnimating() return false end");
  Run("function HasVoteItem() for _, item in ipairs(rebuiltItems or {}) do"
      " if item[1] == 3126 then return true end end return false end");
  Run("Lobby.Watch()");
  menu_ = std::make_unique<ScriptMenu>();
  ASSERT_TRUE(menu_->Load("LobbyPage"));
  EXPECT_FALSE(True("LobbyPlayers.MayVote()"));
  Run("Session.info.KickVote.PlayerToBeKicked = 3; Session.info.KickVote.VoteInProgress = true; Lobby.Watch()");
  EXPECT_TRUE(True("LobbyPlayers.MayVote() and rebuiltItems == nil"));
  Run("LobbyPage.init()");
  EXPECT_TRUE(True("HasVoteItem()"));
}

// The settings' choices start at the value in force, so Left at once goes
// to the value before it, round from the first to the last: the event
// before the first race's is the list's last (the arena's derby), the laps
// before one are nine.
TEST_F(LobbyPageScriptTest, LeftAndRightStepTheSettingsRoundFromTheValueInForce) {
  Run("Session.info.MaxPublicSlots, Session.info.CarClass = 2, 0");
  menu_ = std::make_unique<ScriptMenu>();
  ASSERT_TRUE(menu_->Load("LobbySettingsPage"));
  const struct {
    int item, code;
    const char* after;
  } steps[] = {
      {1, kGuiButtonLeft, "race.StageNr == 4 and race.EventType == 6"},
      {1, kGuiButtonRight, "race.StageNr == 1 and race.EventType == 4"},
      {2, kGuiButtonLeft, "race.LapsOrTimeLimit == 1"},
      {2, kGuiButtonLeft, "race.LapsOrTimeLimit == 9"},
      {2, kGuiButtonRight, "race.LapsOrTimeLimit == 1"},
      {5, kGuiButtonLeft, "Session.info.MaxPublicSlots == 8"},
      {6, kGuiButtonLeft, "Session.info.CarClass == 2"},
  };
  for (const auto& step : steps) {
    menu_->SetActiveItem(step.item, -1);
    Press(step.code);
    EXPECT_TRUE(True(std::string("(function() local race = Session.races[1]; return ") + step.after + " end)()"))
        << "item " << step.item << ": " << step.after;
  }
}

// A player who joins, leaves or is kicked gives the lobby its items anew
// on the host and on a member alike: PLAYERS comes with the first other
// player and goes with the last. While the menus switch the page waits
// and is rebuilt once they stand; a rebuild leaves the chat field its keys.
TEST_F(LobbyPageScriptTest, TheLobbysItemsFollowThePlayersWhoJoinAndLeave) {
  Run("function HasPlayersItem() for _, item in ipairs(rebuiltItems or {}) do"
      " if item[1] == 2810 then return true end end return false end");
  Run("function GUI:InitMenuButtons(items) rebuiltItems = items; wm.GetWindow('LobbyStatus'):SetFocus() end");
  Run("function GUI:IsMenuAnimating() return animating end");
  for (const char* host : {"true", "false"}) {
    Run(std::string("Session.host = ") + host + "; Session.players = { Session.players[1] }; others[1].Valid = true");
    Open();
    // The menus run and the field shows, so that it can take the focus.
    manager->EnterMenu();
    Named("LobbyChatField")->Show();
    Run("Lobby.Watch(); rebuiltItems = nil");
    Run("Session.players[2] = others[1]; Lobby.Watch()");
    EXPECT_TRUE(True("HasPlayersItem()")) << "joined, host " << host;
    Run("rebuiltItems = nil; Lobby.Watch()");
    EXPECT_TRUE(True("rebuiltItems == nil")) << "nothing changed, host " << host;
    Run("Session.players[3] = others[2]; animating = true; Lobby.Watch()");
    EXPECT_TRUE(True("rebuiltItems == nil")) << "the menus switch, host " << host;
    Run("animating = false; Lobby.field:SetFocus()");
    manager->Update();
    Run("Lobby.Watch()");
    manager->Update();
    EXPECT_TRUE(True("rebuiltItems ~= nil and Lobby.field:GetFocus()")) << "host " << host;
    Run("rebuiltItems = nil; Session.players[3] = nil; Session.players[2].Valid = false; Lobby.Watch()");
    EXPECT_TRUE(True("rebuiltItems ~= nil")) << "a player left, host " << host;
    Run("Session.players[2] = nil; Lobby.Watch()");
    EXPECT_FALSE(True("HasPlayersItem()")) << "the last other player left, host " << host;
  }
}

// Every column of the online and lobby pages keeps its rows between the
// header's band (y 96) and the help line (y 404) however long its list
// (accounts, profiles, players; the ONLINE menu has eight): each row,
// made active, shows there, and so does every row shown with it.
TEST_F(LobbyPageScriptTest, TheOnlineAndLobbyColumnsKeepEveryRowOnScreen) {
  RunFile("online");
  RunFile("onlineaccount");
  ASSERT_TRUE(True("table.getn(OnlinePage.items) == 8"));
  for (const char* page : {"OnlinePage", "OnlineAccountsPage", "OnlineProfilesPage", "OnlineNewAccountPage",
                           "OnlineAccountPage", "OnlinePlayersPage", "StatisticsPage", "LobbyPage",
                           "LobbySettingsPage", "LobbyPlayersPage"}) {
    // A page of fixed items has those, a list a dozen.
    Run(std::string("Column = { options = ") + page + ".options, items = {} }"
        " local rows = table.getn(" + page + ".items) if rows == 0 then rows = 12 end"
        " for i = 1, rows do Column.items[i] = { W('ROW ' .. i), function() end } end");
    menu_ = std::make_unique<ScriptMenu>();
    ASSERT_TRUE(menu_->Load("Column")) << page;
    for (int active = 0; active < menu_->ItemCount(); ++active) {
      menu_->SetActiveItem(active, -1);
      EXPECT_TRUE(menu_->ItemButton(active)->IsVisible()) << page << " row " << active;
      for (int i = 0; i < menu_->ItemCount(); ++i) {
        if (!menu_->ItemButton(i)->IsVisible()) continue;
        const float top = menu_->ItemPosition(i).y;
        EXPECT_TRUE(top >= 96 && top + menu_->ItemSize(i).y <= 400)
            << page << " row " << i << " at y " << top << " (row " << active << " active)";
      }
    }
  }
}

// The menus' scripts start anew after every race: a member's chosen car
// is the one its player raced, not the first of the list again; a choice
// made since wins.
TEST_F(LobbyPageScriptTest, TheChosenCarOutlivesTheScriptsStartingAnewAfterARace) {
  Run("Session.info.CarClass = 0; Session.players[1].Car = 2; Lobby.car = nil; Lobby.FillLocalPlayers()");
  EXPECT_TRUE(True("Session.players[1].Car == 2 and Lobby.ChosenCar() == 2"));
  Run("Lobby.ChooseCar(1); Lobby.FillLocalPlayers()");
  EXPECT_TRUE(True("Session.players[1].Car == 1"));
}

// Back from a race the lobby leads, when left or lost, to the menus the
// session came from: an online one to the ONLINE menu, a LAN one to the
// LAN page.
TEST_F(LobbyPageScriptTest, AfterARaceTheLobbyLeadsBackToTheOnlineOrLanMenus) {
  Run("OnlinePage = {}; CommandLine = nil; function GUI:InitMessageBox() end");
  for (const char* online : {"true", "false"}) {
    Run(std::string("Session.online = ") + online + "; Lobby.returnMenu = 'MainMenu'; Lobby.Resume()");
    Run("Lobby.Lost(3129)");
    EXPECT_EQ(TakeText("entered"), std::string(*online == 't' ? "OnlinePage" : "LanPage")) << online;
  }
}

}  // namespace
}  // namespace vv::test
