// The demo's online pages against a presence table the test plays: a new
// account typed in three steps up to the log-in and the ONLINE menu, the
// service's errors on the accounts page, a kept token that no longer opens
// its account, pages that are not there yet, and pages entered while the
// menus still switch.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../ui/GuiTestSupport.h"

namespace vv::test {
namespace {

// The front end, the menus' main script and the presence table, as far as
// the pages use them; calls to the presence table are logged in `calls`.
constexpr const char* kStubs = R"(
animating = false
listeners = {}
Event = Event or {}
Event.EVENTTYPE_MENU, Event.EVENTTYPE_NETWORK = 4, 64
Event.EVENT_MENU_MENUENTERED = 3001
Event.EVENT_GAMESPY_ERROR, Event.EVENT_GAMESPY_CONNECTED = 7008, 7011
Event.EVENT_GAMESPY_NICKS_RECEIVED, Event.EVENT_GAMESPY_USER_CREATED = 7009, 7013
Event.AddListener = function(self, f, category) listeners[category] = f end
Event.AddTimer = function(self, f) tick = f end
function answer(event) listeners[64](event) end
GUI = { SetHelpButtons = function() end, IsMenuAnimating = function() return animating end }
function GUI:EnterMenu(name)
  entered = name
  listeners[4]({ id = 3001, data = name })
end
MENU_VERTICAL = 1
local phrases = { [2910] = "E-MAIL ADDRESS", [2911] = "NICK", [2912] = "PASSWORD" }
function GetPhrase(n) return ConvertToWString(phrases[n] or tostring(n)) end
VKMODE_GAMESPY_EMAIL, VKMODE_GAMESPY_NICKNAME, VKMODE_GAMESPY_PASSWORD = 2, 3, 4
Menus = { HelpSelectBack = function() end, MouseButton = function() end, KeyboardUpdate = function() end,
          KeyboardGone = function() Menus.keyboard = nil end }
function Menus.Keyboard()
  Menus.keyboard = { SetFocus = function() end }
  return Menus.keyboard
end
function StaticText(t)
  local line = { title = t.Title }
  function line:SetTitle(title) self.title = title end
  return line
end
function StatisticsList() return { Refresh = function() end, Update = function() end } end
-- The availability check answers at the next tick.
check = { available = true }
Online = { CreateInstance = function() end, DeleteInstance = function() end, CancelAvailableCheck = function() end,
           StartAvailableCheck = function() check.started = true end,
           IsAvailableCheckReady = function() return check.started end,
           IsAvailable = function() return check.available end, NetworkError = function() return check.failed end,
           IsTemporaryUnavailable = function() return false end }
Multiplayer = { line = StaticText({}) }
calls = ""
local function Log(text) calls = calls .. text .. ";" end
accounts = {}
OnlinePresence = { GP_NO_ERROR = 0, GP_LOGIN_BAD_PASSWORD = 260, current = 1 }
local P = OnlinePresence
function P.HasInstance() return made end
function CreateOnlinePresence() made = true end
function P.LoadAccountData() Log("load") end
function P.IsUserLoggedIn() return loggedIn end
function P.GetNumAccounts() local n = 0 for _ in ipairs(accounts) do n = n + 1 end return n end
function P.SetCurrentAccount(i) P.current = i end
function P.GetAccountEmail() return accounts[P.current].email end
function P.GetStorePassword() return accounts[P.current].stored end
function P.CanCreateAccount() return true end
function P.IsEmailValid(text) return string.find(text, "^[^@]+@[^.]+%.[^.]+$") ~= nil end
function P.CreateAccount(email, nick, password, store) Log("create " .. email .. " " .. nick .. " " .. password .. " " .. store) end
function P.GetAccountProfiles(password) Log("profiles " .. (password or "stored")) end
function P.GetNumProfiles() return 2 end
function P.SetCurrentProfile(i) P.profile = i end
function P.GetAccountProfileName() return "Nick" .. P.profile end
function P.Login() Log("login " .. P.profile) end
function P.Logout() Log("logout") end
)";

class OnlineMenuScriptTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    const char* source = std::getenv("VELVANE_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "VELVANE_SOURCE_DIR names the source tree";
    std::ifstream in(std::string(source) + "/demo/archive/data/scripts/menus/online.qed");
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    Run(kStubs);
    Run(text.str());
  }
  // The item of a page whose title is that phrase, chosen.
  void Choose(const char* page, int phrase) {
    Run(std::string("for _, item in ipairs(") + page + ".items) do if item[1] == " + std::to_string(phrase) +
        " then item[2]() return end end error('no item " + std::to_string(phrase) + "')");
  }
  // A page made and shown as the front end does.
  void Show(const std::string& page) { Run(page + ".create(); " + page + ".init()"); }
  std::string Entered() { return TakeText("entered"); }
  // ONLINE on the multiplayer page, the service available.
  void EnterOnline() {
    Run("GUI:EnterMenu('MultiplayerPage'); Online.Enter(); tick()");
    EXPECT_EQ(Entered(), "OnlineAccountsPage");
  }
};

TEST_F(OnlineMenuScriptTest, ANewAccountIsTypedThenLoggedInToTheOnlineMenu) {
  EnterOnline();
  EXPECT_EQ(TakeText("calls"), "load;");
  Choose("OnlineAccountsPage", 2902);
  EXPECT_EQ(Entered(), "OnlineNewAccountPage");
  // Each field opens the keyboard and comes back showing what was typed;
  // the keyboard keeps nothing of it after.
  Choose("OnlineNewAccountPage", 2910);
  EXPECT_EQ(Entered(), "OnlineKeyboardPage");
  EXPECT_EQ(Number("OnlineMenu.typing.mode"), 2);
  Show("OnlineKeyboardPage");
  Run("wm.SetTextInput(ConvertToWString('ann.example.com')); Menus.keyboard.onAction()");
  EXPECT_TRUE(True("ConvertFromWString(wm.GetTextInput()) == ''"));
  EXPECT_EQ(Entered(), "OnlineNewAccountPage");
  // Not an e-mail address: CREATE says so and asks nothing.
  Choose("OnlineNewAccountPage", 2934);
  EXPECT_EQ(Number("OnlineMenu.message"), 2913);
  EXPECT_EQ(TakeText("calls"), "");
  Run("OnlineNewAccountPage.items[1][2](); OnlineMenu.typing.done('ann@example.com')");
  Run("OnlineNewAccountPage.items[2][2](); OnlineMenu.typing.done('Ann')");
  Choose("OnlineNewAccountPage", 2934);
  EXPECT_EQ(Number("OnlineMenu.message"), 2935);
  Run("OnlineNewAccountPage.items[3][2](); OnlineMenu.typing.done('secret')");
  // A typed row keeps its name with the value beside it, and the page
  // comes back on that row.
  Run("shown = ConvertFromWString(OnlineNewAccountPage.items[3][1])");
  EXPECT_EQ(TakeText("shown"), "PASSWORD: ******");
  EXPECT_EQ(Number("OnlineNewAccountPage.options.activeitem"), 3);
  // BACK on a field's keyboard returns to the page, keeping the fields.
  Run("OnlineNewAccountPage.items[2][2](); OnlineMenu.typing.back()");
  Run("shown = ConvertFromWString(OnlineNewAccountPage.items[2][1])");
  EXPECT_EQ(TakeText("shown"), "NICK: Ann");
  EXPECT_EQ(Number("OnlineNewAccountPage.options.activeitem"), 2);
  Entered();
  Choose("OnlineNewAccountPage", 2934);
  EXPECT_EQ(TakeText("calls"), "create ann@example.com Ann secret 1;");
  EXPECT_EQ(Entered(), "OnlineWaitPage");

  // The account is made: its one profile logs in.
  Run("answer({ id = 7013 })");
  EXPECT_EQ(TakeText("calls"), "login 1;");
  Run("answer({ id = 7011 })");
  EXPECT_EQ(Entered(), "OnlinePage");
  Show("OnlinePage");
  // HOST GAME's page is not there yet: the line says so; STATISTICS is.
  Choose("OnlinePage", 2904);
  EXPECT_EQ(Entered(), "");
  EXPECT_EQ(Number("OnlineMenu.line.title"), 2516);
  Choose("OnlinePage", 2907);
  EXPECT_EQ(Entered(), "StatisticsPage");
  Choose("OnlinePage", 2908);
  EXPECT_EQ(TakeText("calls"), "logout;");
  EXPECT_EQ(Entered(), "OnlineAccountsPage");
}

TEST_F(OnlineMenuScriptTest, ErrorsAndAKeptTokenThatNoLongerOpensTheAccount) {
  Run("accounts = { { email = 'ann@example.com', stored = true }, { email = 'bob@example.com' } }");
  EnterOnline();
  EXPECT_TRUE(True("OnlineAccountsPage.items[1][1] ~= nil and OnlineAccountsPage.items[3][1] == 2902"));
  // The kept token is tried; refused, the password is asked for.
  Run("OnlineAccountsPage.items[1][2]()");
  EXPECT_EQ(TakeText("calls"), "load;profiles stored;");
  Run("answer({ id = 7008, data = 260 })");
  EXPECT_EQ(Entered(), "OnlineKeyboardPage");
  EXPECT_EQ(Number("OnlineMenu.typing.mode"), 4);
  Run("OnlineMenu.typing.done('pw')");
  EXPECT_EQ(TakeText("calls"), "profiles pw;");
  Run("answer({ id = 7009 })");
  EXPECT_EQ(Entered(), "OnlineProfilesPage");
  Run("OnlineProfilesPage.items[2][2]()");
  EXPECT_EQ(TakeText("calls"), "login 2;");
  // The service cannot be reached: back to the accounts, saying so.
  Run("answer({ id = 7008, data = 263 })");
  EXPECT_EQ(Entered(), "OnlineAccountsPage");
  Show("OnlineAccountsPage");
  EXPECT_EQ(Number("OnlineMenu.line.title"), 2922);
  // An answer nobody waits for moves nothing once the pages are left, and
  // a log-in that comes after giving up is ended.
  Run("OnlineAccountsPage.deinit()");
  Run("answer({ id = 7008, data = 6 })");
  EXPECT_EQ(Entered(), "");
  Run("answer({ id = 7011 })");
  EXPECT_EQ(TakeText("calls"), "logout;");
}

// The answer that a password change went through (an error event without
// error) comes while the keyboard of the new password still shows, the
// menus going back to ACCOUNT: it moves nothing here (it took the player
// to the accounts page, saying an error occurred).
TEST_F(OnlineMenuScriptTest, APasswordChangesAnswerIsNoErrorToTheOnlinePages) {
  Run("made, loggedIn = true, true");
  Run("OnlineMenu.Type(3147, VKMODE_GAMESPY_PASSWORD, 30, '', function() GUI:EnterMenu('OnlineAccountPage') end)");
  EXPECT_EQ(Entered(), "OnlineKeyboardPage");
  Show("OnlineKeyboardPage");
  Run("OnlineMenu.typing.done('newsecret')");
  EXPECT_EQ(Entered(), "OnlineAccountPage");
  Run("answer({ id = 7008, data = 0 })");
  EXPECT_EQ(Entered(), "");
  // A real error there still goes back to the accounts, saying so.
  Run("answer({ id = 7008, data = 263 })");
  EXPECT_EQ(Entered(), "OnlineAccountsPage");
}

TEST_F(OnlineMenuScriptTest, TheLogInWaitsForTheServiceAndForTheMenusSwitch) {
  // Not available: the multiplayer page's line says why, nothing opens.
  Run("check.available = false; GUI:EnterMenu('MultiplayerPage'); Online.Enter()");
  EXPECT_EQ(Number("Multiplayer.line.title"), 2541);
  Run("tick()");
  EXPECT_EQ(Number("Multiplayer.line.title"), 2544);
  Run("check.failed = true; Online.Enter(); tick()");
  EXPECT_EQ(Number("Multiplayer.line.title"), 2545);
  // The page was left before the answer: it goes no further.
  Run("check.failed, check.available = false, true; Online.Enter(); GUI:EnterMenu('MainMenu'); tick()");
  EXPECT_EQ(Entered(), "MainMenu");

  // Answered while the menus still switch: the page follows the switch.
  Run("GUI:EnterMenu('MultiplayerPage'); animating = true; Online.Enter(); tick()");
  EXPECT_EQ(Entered(), "MultiplayerPage");
  Run("tick()");
  EXPECT_EQ(Entered(), "");
  Run("animating = false; tick()");
  EXPECT_EQ(Entered(), "OnlineAccountsPage");
  Run("tick()");
  EXPECT_EQ(Entered(), "");
}

}  // namespace
}  // namespace vv::test
