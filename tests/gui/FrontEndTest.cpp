// The front end headless, on a recording renderer and a main script of its
// own: the black start and the first menu's fade-in, leaving through the
// fade, the six-step menu switch, keys and pads that become menu actions
// only when nothing else owns them, the menus' end, the loading indicator,
// the backgrounds and the attract video, and the script table's edges.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../game/QuietGameSound.h"
#include "../ui/GuiTestSupport.h"
#include "TempDir.h"
#include "TestVideoHost.h"
#include "VideoTestFiles.h"
#include "app/InputController.h"
#include "app/InputManager.h"
#include "app/KeyboardController.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/GameMessages.h"
#include "gui/FrontEnd.h"
#include "gui/MenuMap.h"
#include "gui/ScriptMenu.h"
#include "script/FrontEndHooks.h"
#include "script/ScriptWideString.h"
#include "ui/SimpleButton.h"

namespace vv::test {
namespace {

struct Seen {
  int32_t id, argument;
  bool operator==(const Seen&) const = default;
};

// The main script: a column of three pictures and a one-item menu.
constexpr const char* kMainScript =
    "A = { options = { orientation = MENU_VERTICAL, position = { 40, 100 } },"
    "      items = { { wm.GetResource('a') }, { wm.GetResource('b') }, { wm.GetResource('c') } } }"
    "B = { items = { { wm.GetResource('a') } } }";

// A pad whose menu buttons are pressed as the test says.
class Pad : public InputController {
 public:
  Pad() : InputController(kControllerTypeGamepad, "Pad") { active_ = true; }
  bool MenuButtonPressed(int button) override { return button == pressed; }
  bool RawButtonPressed(int) override { return false; }
  bool RawButtonHeld(int) override { return false; }
  bool Init(int) override { return true; }
  void Shutdown() override {}
  void Vibrate() override { ++vibrations; }
  int pressed = -1;
  int vibrations = 0;
};

class FrontEndTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    // The files whose digest the network compares, and the main script.
    for (const char* file : {"data/Database/Velvane2.db", "Data/Global/Dynamics/Dynamic_Objects.qed",
                             "Data/Global/Dynamics/Surfaces.qed", "data/global/dynamics/dynamic_objects.qed",
                             "data/global/dynamics/surfaces.qed"})
      folder_.Write(file, "-- hashed\n");
    folder_.Write("data/scripts/main.qed", kMainScript);
    std::filesystem::current_path(folder_.Path());
    host_ = ScriptHost::Acquire();
    ASSERT_TRUE(host_->Init());
    L = host_->State();
    SetCurrentRenderer(&renderer);
    queue_ = MessageQueue::Acquire();
    queue_->AddListener(&FrontEndTest::Record, 0xFFFFFFFFu, this);
    KeyboardController::ClearKeyTables();
    frontEnd = std::make_unique<FrontEnd>();
    frontEnd->RegisterGui();
    frontEnd->Start();
    // The pictures join the window manager once it exists; the main script
    // runs again to name them.
    for (const char* name : {"a", "b", "c"})
      WindowManager::Instance()->AddResource(new GuiResource(name, kResourceGivenTexture, "", kResourceFromScript,
                                                             0xFFFFFFFFu, renderer.Texture(name, 100, 20)));
    Run(kMainScript);
    messages.clear();
    frontEnd->PreloadResources();
  }
  void TearDown() override {
    frontEnd->Shutdown();
    frontEnd->UnregisterGui();
    frontEnd->ReleaseResources();
    frontEnd.reset();
    queue_->RemoveListener(&FrontEndTest::Record);
    MessageQueue::Release();
    GuiDrawing() = GuiDrawState();
    SetCurrentRenderer(nullptr);
    ScriptHost::Release();
    KeyboardController::ClearKeyTables();
    std::filesystem::current_path(previous_);
  }

  static void Record(const Message& message, void* user) {
    static_cast<FrontEndTest*>(user)->messages.push_back({message.id, message.argument});
  }

  void Run(const std::string& chunk) {
    ASSERT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "test"), 0) << chunk;
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
  }
  std::string Error(const std::string& chunk) {
    EXPECT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "test"), 0);
    if (lua_pcall(L, 0, 0, 0) == 0) return "";
    std::string message = lua_tostring(L, -1);
    lua_pop(L, 1);
    return message;
  }

  // One frame as the main loop runs it, then the end-of-frame messages. A
  // picture or car read on the worker ends before the frame, as a small
  // file's does in a game's frame.
  void Frame(int ms = 20) {
    frontEnd->Backgrounds().Cache().Wait();
    if (frontEnd->Scene().Created()) frontEnd->Scene().Loader().WaitForRead();
    frontEnd->Update(ms);
    renderer.Clear();
    frontEnd->Draw(ms);
    queue_->Process(ms);
    KeyboardController::ClearPressCounts();
  }
  void Frames(int count, int ms = 20) {
    for (int i = 0; i < count; ++i) Frame(ms);
  }
  // Frames until no switch runs (at most two seconds).
  void Settle() {
    for (int i = 0; i < 100 && (frontEnd->Switching() || frontEnd->Fading()); ++i) Frame();
    Frames(20);
  }
  void Press(uint8_t key) { KeyboardController::KeyboardHookProc(0, {key, 0, false}); }
  int Count(int32_t id) const {
    int n = 0;
    for (const Seen& s : messages) n += s.id == id;
    return n;
  }
  // The messages of the given ids, in order.
  std::vector<Seen> Only(std::initializer_list<int32_t> ids) const {
    std::vector<Seen> out;
    for (const Seen& s : messages)
      for (int32_t id : ids)
        if (s.id == id) out.push_back(s);
    return out;
  }

  TempDir folder_;
  std::filesystem::path previous_;
  ScriptHost* host_ = nullptr;
  lua_State* L = nullptr;
  MessageQueue* queue_ = nullptr;
  RecordingRenderer renderer;
  std::unique_ptr<FrontEnd> frontEnd;
  std::vector<Seen> messages;
};

// The black cover: one rectangle over the whole screen.
bool OnlyTheBlackCover(const RecordingRenderer& renderer, uint32_t alpha) {
  const std::vector<Rect2D> rects = renderer.Rects();
  return renderer.Shapes().size() == 1 && rects.size() == 1 && rects[0].color == alpha << 24 && rects[0].x0 == 0 &&
         rects[0].y0 == 0 && rects[0].x1 == 640 && rects[0].y1 == 480;
}

TEST_F(FrontEndTest, StartsBlackAndTheFirstMenuFadesInWithoutTheSwitchSteps) {
  frontEnd->Draw(16);
  EXPECT_TRUE(OnlyTheBlackCover(renderer, 255));
  EXPECT_EQ(frontEnd->FadeAlpha(), 1.0f);

  Run("GUI:EnterMenu('A')");
  ASSERT_NE(frontEnd->CurrentMenu(), nullptr);
  EXPECT_FALSE(frontEnd->Switching());
  EXPECT_EQ(MenuContexts::ActiveId(), int(frontEnd->CurrentMenu()->ContextId()));
  Frames(5, 50);   // 0.25 s: still covered in part
  EXPECT_GT(frontEnd->FadeAlpha(), 0.0f);
  Frames(2, 50);
  EXPECT_EQ(frontEnd->FadeAlpha(), 0.0f);
  // The fade's start and end, and no context destroyed for the first menu.
  EXPECT_EQ(Only({EVENT_MENU_TRIGGER, EVENT_MENU_MENUCONTEXT_DESTROYED}),
            (std::vector<Seen>{{EVENT_MENU_TRIGGER, 4}, {EVENT_MENU_TRIGGER, 5}}));
  EXPECT_EQ(Count(EVENT_MENU_MENUENTERED), 1);
  // The three pictures are drawn and no cover is.
  Frame();
  int pictures = 0;
  for (const Rect2D& r : renderer.Rects()) {
    EXPECT_FALSE(r.x1 - r.x0 == 640 && r.y1 - r.y0 == 480 && (r.color & 0xFFFFFF) == 0);
    pictures += r.x1 - r.x0 == 100 && r.y1 - r.y0 == 20;
  }
  EXPECT_EQ(pictures, 3);
}

TEST_F(FrontEndTest, LeavingFadesToBlackThenSaysTheFrontEndHasLeft) {
  Run("GUI:EnterMenu('A')");
  Settle();
  messages.clear();
  queue_->PostId(msg::kLeaveFrontEnd);
  queue_->Process(0);
  EXPECT_TRUE(frontEnd->Leaving());
  Frames(14);   // 0.28 s
  EXPECT_EQ(Count(msg::kFrontEndLeft), 0);
  Frames(2);
  EXPECT_EQ(Only({msg::kLeaveFrontEnd, msg::kMusicFadeOut, EVENT_MENU_TRIGGER, msg::kFrontEndLeft}),
            (std::vector<Seen>{{msg::kLeaveFrontEnd, 0},
                               {msg::kMusicFadeOut, 300},
                               {EVENT_MENU_TRIGGER, 4},
                               {EVENT_MENU_TRIGGER, 5},
                               {msg::kFrontEndLeft, 0}}));
  EXPECT_FALSE(frontEnd->Leaving());
  // The screen stays covered: the black rectangle is drawn over the rest.
  renderer.Clear();
  frontEnd->Draw(16);
  ASSERT_FALSE(renderer.Rects().empty());
  const Rect2D last = renderer.Rects().back();
  EXPECT_EQ(last.color, 0xFF000000u);
  EXPECT_EQ(last.x1 - last.x0, 640);
  EXPECT_EQ(last.y1 - last.y0, 480);

  // The end of a fade while not leaving asks for nothing.
  messages.clear();
  queue_->PostId(EVENT_MENU_TRIGGER, 5);
  queue_->Process(0);
  EXPECT_EQ(Count(msg::kFrontEndLeft), 0);
}

TEST_F(FrontEndTest, TwoMenuRequestsInOneFrameSwitchOnceThroughTheSixSteps) {
  Run("GUI:EnterMenu('A')");
  Settle();
  const uint32_t first = frontEnd->CurrentMenu()->ContextId();
  messages.clear();
  for (const char* name : {"B", "A"}) {
    Message m;
    m.id = EVENT_MENU_ENTERMENU;
    m.data = MessageData::Pointer(name);
    m.SetCategory();
    queue_->Post(m);
  }
  queue_->Process(0);
  EXPECT_TRUE(frontEnd->Switching());
  EXPECT_TRUE(frontEnd->NextMenu()->GroupName().ends_with("#B"));
  std::vector<int> steps;
  for (int i = 0; i < 100 && frontEnd->Switching(); ++i) {
    if (steps.empty() || steps.back() != frontEnd->SwitchStep()) steps.push_back(frontEnd->SwitchStep());
    Frame();
  }
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(frontEnd->CurrentMenu()->GroupName().ends_with("#B"));
  EXPECT_EQ(Count(EVENT_MENU_MENUENTERED), 1);
  // The old context goes, then the game object's timer is reset; the new
  // menu's context owns the scripts' timers.
  EXPECT_EQ(Only({EVENT_MENU_MENUCONTEXT_DESTROYED, msg::kResetTimer}),
            (std::vector<Seen>{{EVENT_MENU_MENUCONTEXT_DESTROYED, int32_t(first)}, {msg::kResetTimer, 0}}));
  EXPECT_EQ(MenuContexts::ActiveId(), int(frontEnd->CurrentMenu()->ContextId()));
}

TEST_F(FrontEndTest, KeysAndPadsMoveTheMenuOnlyWhenNoSwitchOrDialogOwnsThem) {
  InputManager* input = InputManager::Acquire();
  auto owned = std::make_unique<Pad>();
  Pad* pad = owned.get();
  input->AddDevice(std::move(owned));
  Run("GUI:EnterMenu('A')");
  Settle();
  ScriptMenu* menu = frontEnd->CurrentMenu();
  ASSERT_EQ(menu->ActiveItem(), 0);
  Press(40);   // Down
  Frames(20);
  EXPECT_EQ(menu->ActiveItem(), 1);
  pad->pressed = kGuiButtonDown;
  Frame();
  pad->pressed = -1;
  Frames(20);
  EXPECT_EQ(menu->ActiveItem(), 2);

  // A dialog owns the keys while it is open.
  frontEnd->OpenConfirmationDialog(u"SURE?");
  Press(38);   // Up
  Frames(2);
  EXPECT_EQ(menu->ActiveItem(), 2);
  frontEnd->Dialog().Close(0);
  Frames(20);

  // No key is mapped while a switch runs.
  Run("GUI:EnterMenu('B')");
  ASSERT_TRUE(frontEnd->Switching());
  Press(38);
  frontEnd->MapKeyboardToMenu();
  pad->pressed = kGuiButtonUp;
  frontEnd->MapControllersToMenu();
  EXPECT_EQ(WindowManager::Instance()->QueuedEvents(), 0u);
  InputManager::Release();
}

// Presses while a switch runs are not lost: they reach the menu that comes,
// in their order, once it stands (the choice once); moves held when a box
// opens on the new page are dropped.
TEST_F(FrontEndTest, PressesDuringASwitchReachTheMenuThatComesInTheirOrder) {
  Run("GUI:EnterMenu('B')");
  Settle();
  // Enter after the two moves chooses the third item.
  Run("chosen = 0; A.items[3][2] = function() chosen = chosen + 1 end");
  Run("GUI:EnterMenu('A')");
  ASSERT_TRUE(frontEnd->Switching());
  Frame();
  Press(40);   // Down
  Frame();
  Press(40);
  Press(13);   // Enter
  Frame();
  Settle();
  ASSERT_FALSE(frontEnd->Switching());
  EXPECT_TRUE(frontEnd->CurrentMenu()->GroupName().ends_with("#A"));
  EXPECT_EQ(frontEnd->CurrentMenu()->ActiveItem(), 2);
  lua_getglobal(L, "chosen");
  EXPECT_EQ(lua_tonumber(L, -1), 1);
  lua_pop(L, 1);

  Run("GUI:EnterMenu('B')");
  Settle();
  Run("GUI:EnterMenu('A')");
  Frame();
  Press(40);
  Frame();
  frontEnd->OpenConfirmationDialog(u"SURE?");
  Settle();
  frontEnd->Dialog().Close(0);
  Frames(20);
  EXPECT_EQ(frontEnd->CurrentMenu()->ActiveItem(), 0);
}

// At five frames a second a player's quick presses land between two frames
// together: each acts once, in the order pressed, on the page as it stands
// (a choice waits for the slide of a move before it, and what comes after
// a choice that changes the page reaches the page that comes).
TEST_F(FrontEndTest, AtFiveFramesASecondEveryMenuPressActsOnceInItsOrder) {
  constexpr int kSlowFrame = 200;
  Run("chosen = ''"
      "A.items[1][2] = function() chosen = chosen .. 'a1 ' end "
      "A.items[2][2] = function() chosen = chosen .. 'a2 '; GUI:EnterMenu('B') end "
      "B.items[1][2] = function() chosen = chosen .. 'b1 ' end "
      "B.back = function() chosen = chosen .. 'back ' end");
  Run("GUI:EnterMenu('A')");
  Settle();
  Press(40);   // Down
  Press(13);   // Enter, in the same frame
  Frame(kSlowFrame);
  Press(13);   // Enter while the page changes
  Frame(kSlowFrame);
  Press(27);   // Escape
  for (int i = 0; i < 40; ++i) Frame(kSlowFrame);
  ASSERT_FALSE(frontEnd->Switching());
  EXPECT_TRUE(frontEnd->CurrentMenu()->GroupName().ends_with("#B"));
  lua_getglobal(L, "chosen");
  EXPECT_STREQ(lua_tostring(L, -1), "a2 b1 back ");
  lua_pop(L, 1);
}

// At five frames a second a quick Escape then Enter on a page whose back
// asks a question land in one frame, or the Enter in the question's fade:
// the Enter answers it (YES, its first choice) instead of being lost; a
// move before it changes the answer, and a second Escape says NO.
TEST_F(FrontEndTest, AtFiveFramesASecondThePressesAfterTheChoiceThatAsksAnswerTheQuestion) {
  constexpr int kSlowFrame = 200;
  Run("A.back = function() GUI:InitConfirmationDialog('QUIT?') end");
  Run("GUI:EnterMenu('A')");
  Settle();
  struct Case {
    std::vector<uint8_t> first, second;  // the keys before each of two frames
    int answer;
  };
  const Case cases[] = {
      {{27, 13}, {}, 1},      // Escape, Enter in one frame
      {{27}, {13}, 1},        // Enter while the question fades in
      {{27, 39, 13}, {}, 0},  // Right moves to NO first
      {{27, 27}, {}, 0},      // Escape twice: NO
  };
  for (const Case& c : cases) {
    messages.clear();
    for (uint8_t key : c.first) Press(key);
    Frame(kSlowFrame);
    ASSERT_TRUE(frontEnd->Dialog().IsOpen());
    for (uint8_t key : c.second) Press(key);
    for (int i = 0; i < 6; ++i) Frame(kSlowFrame);
    EXPECT_FALSE(frontEnd->Dialog().IsOpen());
    EXPECT_EQ(Only({EVENT_MENU_CONFIRMATIONDIALOG_EXIT}),
              (std::vector<Seen>{{EVENT_MENU_CONFIRMATIONDIALOG_EXIT, c.answer}}))
        << int(c.first.size()) << " keys, then " << int(c.second.size());
  }
  // A press held over a switch is still the page's, not an answer.
  Run("GUI:EnterMenu('B')");
  Settle();
  Run("GUI:EnterMenu('A')");
  Press(13);
  Frame();
  frontEnd->OpenConfirmationDialog(u"SURE?");
  Settle();
  EXPECT_TRUE(frontEnd->Dialog().IsOpen());
  frontEnd->Dialog().Close(0);
  Frames(20);
}

TEST_F(FrontEndTest, AfterTheMenusQuitAnUpdateOnlyReturnsFalse) {
  Run("GUI:EnterMenu('A')");
  Settle();
  const float clock = frontEnd->Clock();
  EXPECT_TRUE(frontEnd->Update(20));
  Run("wm.QuitMenu(0)");
  EXPECT_FALSE(frontEnd->Update(20));
  EXPECT_EQ(frontEnd->Clock(), clock + 0.02f);
}

// The menus' samples come with the preload and go with the release; the
// effects stay muted until the sound system's next update.
TEST_F(FrontEndTest, TheMenusLoadTheirSamplesOnceAndUpdateTheSoundEveryFrame) {
  struct Sound : QuietGameSound {
    void Update() override { ++updates; }
    void LoadSampleBanks() override { ++loads; }
    void FreeSampleBanks() override { ++frees; }
    void MuteEffects(bool muted) override { mutes.push_back(muted); }
    int updates = 0, loads = 0, frees = 0;
    std::vector<bool> mutes;
  } sound;
  gameSound = &sound;
  frontEnd->PreloadResources();
  EXPECT_EQ(sound.loads, 1);
  EXPECT_EQ(sound.mutes, std::vector<bool>{true});
  Run("wm.QuitMenu(0)");
  Frames(3);
  EXPECT_EQ(sound.updates, 3);   // also once the menus have quit
  frontEnd->ReleaseResources();
  EXPECT_EQ(sound.frees, 1);
  gameSound = nullptr;
}

TEST_F(FrontEndTest, TheLoadingIndicatorPulsesAndIsNeverMoreThanOpaque) {
  // Its clock at a quarter turn gives 1.2 of full opacity, at three
  // quarters 0.4.
  for (const auto& [ms, alpha] : {std::pair{1571, 255u}, std::pair{3141, 102u}}) {
    renderer.Clear();
    frontEnd->DrawLoadingIndicator(ms);
    ASSERT_EQ(renderer.Rects().size(), 1u);
    const Rect2D r = renderer.Rects()[0];
    EXPECT_EQ(r.color >> 24, alpha);
    EXPECT_EQ(r.x0, FrontEnd::kIndicatorX);
    EXPECT_EQ(r.y1, FrontEnd::kIndicatorY + FrontEnd::kIndicatorSize);
  }
}

// The scripts' `MenuMap` is the front end's own map, which each frame
// moves and draws with the menus while the scripts have it enabled.
TEST_F(FrontEndTest, TheScriptsMenuMapIsTheFrontEndsOwn) {
  ASSERT_NE(frontEnd->GetMenuMap(), nullptr);
  Run("GUI:EnterMenu('A')");
  Settle();
  Run("MenuMap:Reset() MenuMap:AddBackground(1, 1, { 320, 240 }, wm.GetResource('a'), { 0, 0, 1, 1 })"
      " MenuMap:AddWindow({ 10, 10 }, { 50, 20 }, wm.GetResource('b'), 1, 1, 1, 1) MenuMap:Enable()");
  EXPECT_TRUE(frontEnd->GetMenuMap()->Enabled());
  Frames(3);
  Run("MenuMap:Disable()");
  EXPECT_FALSE(frontEnd->GetMenuMap()->Enabled());
  Frame();
}

TEST_F(FrontEndTest, TheScriptTableAnswersAtItsEdges) {
  // Without a menu: no active item, and no item to give pictures to.
  Run("active = GUI:GetActiveItem()");
  lua_getglobal(L, "active");
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 1);
  EXPECT_NE(Error("GUI:SetMenuButtonResources(0, wm.GetResource('a'))"), "");
  // A call without the object is an error naming the class.
  EXPECT_NE(Error("GUI.IsMenuAnimating()").find("GUI"), std::string::npos);
  // An unknown menu changes nothing and posts nothing.
  Run("GUI:EnterMenu('Missing')");
  queue_->Process(0);
  EXPECT_EQ(frontEnd->CurrentMenu(), nullptr);
  EXPECT_TRUE(messages.empty());

  Run("GUI:EnterMenu('A') GUI:SetActiveItem(0) first = GUI:GetActiveItem()"
      " GUI:SetActiveItem(3) third = GUI:GetActiveItem()");
  lua_getglobal(L, "first");
  lua_getglobal(L, "third");
  EXPECT_EQ(lua_tonumber(L, -2), 1);
  EXPECT_EQ(lua_tonumber(L, -1), 3);
  lua_pop(L, 2);
  EXPECT_EQ(Error("GUI:SetMenuButtonResources(2)"), "");
  EXPECT_EQ(frontEnd->CurrentMenu()->ItemButton(2)->GetWidth(), 0);

  // The message box closed without a result posts no answer.
  messages.clear();
  Run("GUI:InitMessageBox(ConvertToWString('HELLO'), MESSAGEBOX_OK) GUI:CloseMessageBox()");
  queue_->Process(0);
  EXPECT_EQ(Count(EVENT_MENU_CONFIRMATIONDIALOG_EXIT), 0);
  Run("GUI:InitMessageBox(ConvertToWString('HELLO'), MESSAGEBOX_OK) GUI:CloseMessageBox(true)");
  queue_->Process(0);
  EXPECT_EQ(Only({EVENT_MENU_CONFIRMATIONDIALOG_EXIT}), (std::vector<Seen>{{EVENT_MENU_CONFIRMATIONDIALOG_EXIT, 1}}));
  // A phrase beyond the table reads "NO_TEXT".
  Run("GUI:InitConfirmationDialog(99999)");
  EXPECT_EQ(frontEnd->Dialog().Text(), u"NO_TEXT");

  // New buttons replace the menu's items; the active one stays in range.
  Run("GUI:InitMenuButtons({ { wm.GetResource('b') }, { wm.GetResource('c') } })");
  EXPECT_EQ(frontEnd->CurrentMenu()->ItemCount(), 2);
  EXPECT_EQ(frontEnd->CurrentMenu()->ActiveItem(), 1);
  EXPECT_EQ(frontEnd->CurrentMenu()->ItemButton(1)->GetWidth(), 100);
  // A rebuilt choice item shows the choice asked for, the last one for a
  // choice beyond them; no choice keeps the one shown.
  Run("GUI:InitMenuButtons({ { { { wm.GetResource('a') }, { wm.GetResource('b') }, { wm.GetResource('c') } } },"
      " { wm.GetResource('c') } }) GUI:SetActiveItem(1, 2)");
  EXPECT_EQ(frontEnd->CurrentMenu()->ItemChoice(0), 2);
  EXPECT_EQ(frontEnd->CurrentMenu()->ActiveItem(), 0);
  Run("GUI:SetActiveItem(1, 9) GUI:SetActiveItem(2)");
  EXPECT_EQ(frontEnd->CurrentMenu()->ItemChoice(0), 3);
  EXPECT_EQ(frontEnd->CurrentMenu()->ActiveItem(), 1);
}

TEST_F(FrontEndTest, PhraseFormattersTakeOneNumberAndLeaveTheRestAsText) {
  struct Case {
    const char* call;
    std::u16string result;
  } cases[] = {
      {"WSPrintStringWithInteger(ConvertToWString('%d CARS'), 3)", u"3 CARS"},
      {"WSPrintStringWithInteger(ConvertToWString('%s %n %d'), 7)", u"%s %n 7"},
      {"WSPrintStringWithInteger(ConvertToWString('%d of %d, 100%%'), 2)", u"2 of %d, 100%"},
      {"WSPrintStringWithInteger(ConvertToWString('%03x'), 255)", u"0ff"},
      {"WSPrintStringWithInteger(ConvertToWString('%d'), 2.6)", u"3"},
      {"WSPrintStringWithInteger(ConvertToWString('%d'))", u"0"},
      {"WSPrintStringWithFloat(ConvertToWString('%.2f s'), 1.5)", u"1.50 s"},
      {"WSPrintStringWithFloat(ConvertToWString('%d m'), 12.75)", u"12 m"},
      {"WSPrintStringWithInteger(5, nil)", u"NO_TEXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    Run(std::string("result = ") + c.call);
    lua_getglobal(L, "result");
    EXPECT_EQ(ReadScriptWString(L, -1), c.result);
    lua_pop(L, 1);
  }
  // A long result stops one unit short of the scripts' 1,024-unit buffer.
  Run("result = WSPrintStringWithInteger(ConvertToWString(string.rep('x', 2000) .. '%d'), 1)");
  lua_getglobal(L, "result");
  EXPECT_EQ(ReadScriptWString(L, -1), std::u16string(1023, u'x'));
  lua_pop(L, 1);
  EXPECT_NE(Error("WSPrintStringWithInteger({}, 1)"), "");
}

// The vibration goes to the controller whose button a dialog accepted
// last, and to none before one did.
TEST_F(FrontEndTest, SetVibrationShakesTheLastActiveControllerOnly) {
  InputManager* input = InputManager::Acquire();
  Pad* pads[2];
  for (Pad*& pad : pads) {
    auto owned = std::make_unique<Pad>();
    pad = owned.get();
    input->AddDevice(std::move(owned));
  }
  Run("GUI:SetVibration()");
  EXPECT_EQ(pads[0]->vibrations + pads[1]->vibrations, 0);
  frontEnd->Buttons().SetLastActiveController(2);
  Run("GUI:SetVibration()");
  EXPECT_EQ(pads[1]->vibrations, 1);
  EXPECT_EQ(pads[0]->vibrations, 0);
  // A controller gone since leaves nothing to shake.
  frontEnd->Buttons().SetLastActiveController(3);
  Run("GUI:SetVibration()");
  EXPECT_EQ(pads[1]->vibrations, 1);
  InputManager::Release();
}

// The backgrounds and videos through the scripts, with videos of the
// project's writer on a clock of the test's.
class FrontEndVideoTest : public FrontEndTest {
 protected:
  void SetUp() override {
    TestVideoHost::UseClock(true);
    SetVideoHost(&host_);
    VideoPlayer::SetApplicationReady(true);
    FrontEndTest::SetUp();
  }
  void TearDown() override {
    FrontEndTest::TearDown();
    VideoPlayer::SetApplicationReady(false);
    SetVideoHost(nullptr);
    TestVideoHost::UseClock(false);
  }
  // A video of `frames` frames at 25 a second under the name.
  void WriteVideo(const std::string& name, int frames) {
    VideoRecipe recipe;
    recipe.frames = frames;
    folder_.Write(name, Bytes(MakeVideo(recipe)));
  }
  TestVideoHost host_;
};

// A menu showing a video hides it when the menus change; the new page's
// picture is read while the switch waits at its fifth step, and the page
// shows once the picture fades in.
TEST_F(FrontEndVideoTest, TheSwitchHidesTheVideoAndWaitsForTheNewPagesPicture) {
  WriteVideo("data/video/loop.avi", 10);
  folder_.Write("data/menu/page.tga", "any bytes: no device decodes them here");
  Run("A.init = function() GUI:SetBackgroundVideo('data/video/loop') end"
      " B.init = function() GUI:SetBackground('data/menu/page.tga') end");
  Run("GUI:EnterMenu('A')");
  Settle();
  MenuBackgrounds& backgrounds = frontEnd->Backgrounds();
  ASSERT_EQ(backgrounds.ShownKind(), MenuBackgrounds::kVideo);
  ASSERT_EQ(backgrounds.State(), 0);
  ASSERT_TRUE(backgrounds.BackgroundVideo() && backgrounds.BackgroundVideo()->IsOpen());

  Run("GUI:EnterMenu('B')");
  Frame();
  EXPECT_EQ(backgrounds.State(), 4) << "the video fades out for the switch";
  EXPECT_EQ(backgrounds.RequestedKind(), MenuBackgrounds::kHiddenVideo);
  bool waitedForThePicture = false;
  for (int i = 0; i < 100 && frontEnd->Switching(); ++i) {
    if (frontEnd->SwitchStep() == 5) waitedForThePicture |= !backgrounds.Settled();
    if (frontEnd->SwitchStep() == 6) {
      EXPECT_TRUE(backgrounds.Settled());
    }
    Frame();
  }
  EXPECT_TRUE(waitedForThePicture);
  EXPECT_FALSE(frontEnd->Switching());
  Frames(20);
  EXPECT_EQ(backgrounds.ShownKind(), MenuBackgrounds::kPicture);
  EXPECT_EQ(backgrounds.CurrentName(), "data/menu/page.tga");
  EXPECT_EQ(backgrounds.State(), 0);
  EXPECT_EQ(backgrounds.Cache().Reads(), 1);
}

// The attract video: the front end draws nothing of its own while it
// plays; the scripts end it (a key), or it ends by itself, with 3004 each
// time; a missing one ends at once.
TEST_F(FrontEndVideoTest, TheAttractCoversTheMenusUntilAKeyOrItsEnd) {
  WriteVideo("data/video/attrainl.avi", 10);
  Run("GUI:EnterMenu('A')");
  Settle();
  const AttractLog before = FrontEnd::Attracts();
  messages.clear();
  Run("GUI:StartAttract()");
  EXPECT_TRUE(frontEnd->Backgrounds().AttractActive());
  Frame();
  EXPECT_TRUE(renderer.Shapes().empty());
  Run("GUI:EndAttract()");
  queue_->Process(0);
  EXPECT_EQ(Count(EVENT_MENU_ATTRACT_END), 1);
  EXPECT_EQ(FrontEnd::Attracts().started, before.started + 1);
  EXPECT_EQ(FrontEnd::Attracts().cutShort, before.cutShort + 1);
  Frame();
  EXPECT_FALSE(renderer.Shapes().empty()) << "the menus are drawn again";

  // Played to its end (0.4 s), it ends by itself.
  messages.clear();
  Run("GUI:StartAttract()");
  for (int i = 0; i < 30 && frontEnd->Backgrounds().AttractActive(); ++i) {
    TestVideoHost::Now() += 20;
    Frame();
  }
  EXPECT_FALSE(frontEnd->Backgrounds().AttractActive());
  EXPECT_EQ(Count(EVENT_MENU_ATTRACT_END), 1);
  EXPECT_EQ(FrontEnd::Attracts().cutShort, before.cutShort + 1);

  std::filesystem::remove("data/video/attrainl.avi");
  messages.clear();
  Run("GUI:StartAttract()");
  EXPECT_FALSE(frontEnd->Backgrounds().AttractActive());
  queue_->Process(0);
  EXPECT_EQ(Count(EVENT_MENU_ATTRACT_END), 1);
  EXPECT_EQ(FrontEnd::Attracts().started, before.started + 2);

  // A video played from the scripts stops the music and starts the title
  // music after it, unless asked not to.
  WriteVideo("data/video/introinl.avi", 3);
  for (const bool keepOff : {false, true}) {
    messages.clear();
    Run(std::string("GUI:PlayVideo('data/video/intro', ") + (keepOff ? "true" : "false") + ")");
    queue_->Process(0);
    EXPECT_EQ(Count(EVENT_MUSIC_STOP), 1);
    EXPECT_EQ(Count(EVENT_MUSIC_PLAY_TITLE), keepOff ? 0 : 1);
  }
}

}  // namespace
}  // namespace vv::test
