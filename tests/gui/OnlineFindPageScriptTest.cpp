// The demo's FIND GAME page over a session list the test plays: up and
// down choose a listed game (within the list's ends) and JOIN joins the
// chosen one, so the keys alone reach a game; each value of a row stands
// under its column's heading.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../ui/GuiTestSupport.h"
#include "ui/WindowClass.h"

namespace vv::test {
namespace {

// The front end, the menus' main script, the online service and a list
// of three games, as far as the page uses them.
constexpr const char* kStubs = R"(
W = ConvertToWString
WStringConcat = WStringConcat or AppendWStrings
MENU_VERTICAL, MENU_HORIZONTAL = 1, 0
listeners = {}
Event = Event or {}
Event.EVENTTYPE_NETWORK, Event.EVENTTYPE_MENU = 64, 4
Event.EVENT_FIND_SESSIONS_COMPLETED = 7100
function Event:AddListener(f, category) table.insert(listeners, f) end
function Event:AddTimer() return 1 end
function Event:RemoveTimer() end
GUI = {}
function GUI:EnterMenu(name) entered = name end
Menus = { Header = function() end, MouseButton = function() end, HelpSelectBack = function() end }
Online = { IsAvailableCheckReady = function() return true end, IsAvailable = function() return true end,
           NetworkError = function() return false end }
Levels = { { Name = "Demo Loop" } }
SessionList = { count = 3 }
function SessionList:Refresh() end
function SessionList:GetNumSessions() return self.count end
function SessionList:SetSessionNum(n) self.current = n end
function SessionList:GetSessionInfo() return { TournamentDisplayType = 4 } end
function SessionList:GetSessionName() return W("Game " .. self.current) end
function SessionList:GetPublicFilledSlots() return 1 end
function SessionList:GetMaxPublicSlots() return 8 end
function SessionList:GetTrackNum() return 1 end
function SessionList:GetCompleteSession() end
function SessionList:PrepareJoin() joined = self.current end
function SessionList:PrepareJoinCompleted() return false end
function found()
  for _, f in ipairs(listeners) do f({ id = Event.EVENT_FIND_SESSIONS_COMPLETED }) end
end
)";

class OnlineFindPageScriptTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    const char* source = std::getenv("VELVANE_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "VELVANE_SOURCE_DIR names the source tree";
    std::ifstream in(std::string(source) + "/demo/archive/data/scripts/menus/onlinegames.qed");
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    manager->EnterMenu();
    Run(kStubs);
    Run(text.str());
    Run("OnlineFindPage.create(); OnlineFindPage.init(); found()");
  }
  Window* Named(const std::string& name) {
    Push("wm.GetWindow('" + name + "')");
    Window* window = CheckWindow(L, -1);
    lua_pop(L, 1);
    return window;
  }
};

TEST_F(OnlineFindPageScriptTest, UpAndDownChooseAListedGameAndJoinJoinsIt) {
  // JOIN first: the first game when none was chosen.
  Run("OnlineFindPage.items[1][2]()");
  EXPECT_EQ(Number("joined"), 1);
  Run("OnlineGames.joining = false");
  Run("OnlineFindPage.moveDown(); OnlineFindPage.moveDown(); OnlineFindPage.moveDown()");
  EXPECT_EQ(Number("OnlineGames.box:GetSelectedRow()"), 3);
  Run("OnlineFindPage.moveUp()");
  EXPECT_EQ(Number("OnlineGames.box:GetSelectedRow()"), 2);
  Run("OnlineFindPage.items[1][2]()");
  EXPECT_EQ(Number("joined"), 2);
}

// Each row's values stand in the row's own column texts, which start where
// their headings do.
TEST_F(OnlineFindPageScriptTest, EachValueStandsInItsColumnUnderItsHeading) {
  manager->Update();
  Run("function Cell(row, c) return ConvertFromWString(wm.GetWindow('OnlineFindGame' .. row .. 'Cell' .. c):GetTitle()) end");
  Push("Cell(2, 1) .. ';' .. Cell(2, 2) .. ';' .. Cell(2, 3)");
  EXPECT_STREQ(lua_tostring(L, -1), "Game 2;1/8;Demo Loop");
  lua_pop(L, 1);
  for (int c = 1; c <= 4; ++c) {
    const std::string n = std::to_string(c);
    const Window* cell = Named("OnlineFindGame1Cell" + n);
    const Window* heading = Named("OnlineFindHeading" + n);
    ASSERT_TRUE(cell && heading) << "column " << c;
    EXPECT_EQ(cell->GetAbsolutePosition().x, heading->GetAbsolutePosition().x) << "column " << c;
  }
}

TEST_F(OnlineFindPageScriptTest, WithNoGameListedTheKeysChooseNothing) {
  Run("SessionList.count = 0; found(); OnlineFindPage.moveDown(); OnlineFindPage.items[1][2]()");
  EXPECT_FALSE(True("joined"));
}

// "-join=NAME -join_timeout=4" gives up after four seconds of the game's
// clock while no join is under way, however often its watch fired in
// them: a loaded game's slow frames fire it seldom, fast ones often.
TEST_F(OnlineFindPageScriptTest, TheCommandLineJoinGivesUpAfterItsSecondsOfTheGamesClock) {
  Run("function Event:AddTimer(f) watch = f; return 7 end; clock = 0; wm.GetTime = function() return clock end");
  Run("Lobby = { Quit = function() quit = true end }; TraceStep = function(text) said = text end");
  Run("CommandLine = { ['-join'] = 'Alice', ['-join_timeout'] = '4' }; OnlineGames.FromCommandLine()");
  // Many firings within a second: no time-out.
  for (int i = 0; i < 100; ++i) Run("clock = clock + 0.01; watch()");
  EXPECT_FALSE(True("quit"));
  // A join under way holds the time-out; its failure lets it run on.
  Run("OnlineGames.joining = true; clock = clock + 10; watch(); OnlineGames.joining = false; watch()");
  EXPECT_FALSE(True("quit"));
  // Two slow frames pass the rest of the four seconds.
  Run("clock = clock + 1.5; watch()");
  EXPECT_FALSE(True("quit"));
  Run("clock = clock + 1.6; watch()");
  EXPECT_TRUE(True("quit and said == 'online: no game named Alice found'"));
}

}  // namespace
}  // namespace vv::test
