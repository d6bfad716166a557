// The demo's menu-map, single-event and controls scripts against the real
// widgets and the `Input` table, with the front end's script table stubbed:
// the map's pictures, its selection and pan; the event's choices reaching
// the race; the controls page's devices, bindings, pages and tester.

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../ui/GuiTestSupport.h"
#include "app/InputController.h"
#include "app/InputManager.h"
#include "app/InputScript.h"
#include "gui/MenuMap.h"
#include "ui/WindowClass.h"
#include "ui/widgets/List.h"

namespace vv::test {
namespace {

class Pad : public InputController {
 public:
  Pad() : InputController(kControllerTypeGamepad, "Test Pad") { active_ = true; }
  bool RawButtonPressed(int) override { return false; }
  bool RawButtonHeld(int) override { return false; }
  bool Init(int) override { return true; }
  void Shutdown() override {}
};

// What the pages use of the front end and the menus' main script.
constexpr const char* kStubs = R"(
GUI = { EnterMenu = function(self, name) entered = name end, SetHelpButtons = function() end }
Menus = { HelpSelectBack = function() end }
MENU_VERTICAL = 1
MENUTRIGGER_MENUMAP_MAPMOVE_START, MENUTRIGGER_MENUMAP_MAPMOVE_END = 0, 1
MENUTRIGGER_MENUMAP_ZOOM_START, MENUTRIGGER_MENUMAP_ZOOM_END = 2, 3
Event = Event or {}
Event.EVENTTYPE_MENU = Event.EVENTTYPE_MENU or 8
Event.EVENT_MENU_TRIGGER_REF = Event.EVENT_MENU_TRIGGER_REF or 3038
Event.AddListener = function(self, f) triggerListener = f end
Levels = { { Name = "Demo Loop" }, { Name = "Demo Arena" }, { Name = "Stunt Darts" }, { Name = "Demo Test Drive" },
           { Name = "Demo Loop Hunter Prey" } }
)";

class DemoMenuScriptsTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    const char* source = std::getenv("VELVANE_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "VELVANE_SOURCE_DIR names the source tree";
    folder_ = std::string(source) + "/demo/archive/data/scripts/menus/";
    manager->EnterMenu();
    input_ = InputManager::Acquire();
    input_->AddDevice(std::make_unique<Pad>());
    RegisterInputScriptConstants(L);
    RegisterInputScriptTable(L);
    map_ = std::make_unique<MenuMap>(L);
    Run(kStubs);
  }
  void TearDown() override {
    map_.reset();
    if (input_) InputManager::Release();
    GuiTest::TearDown();
  }
  void RunFile(const char* name) {
    std::ifstream in(folder_ + name);
    ASSERT_TRUE(in) << name;
    std::stringstream text;
    text << in.rdbuf();
    Run(text.str());
  }

  std::string folder_;
  InputManager* input_ = nullptr;
  std::unique_ptr<MenuMap> map_;
};

TEST_F(DemoMenuScriptsTest, TheEventMapPansToTheChosenEventsPicture) {
  RunFile("eventmap.qed");
  Run("page = {}; EventMap.CreateLine(); EventMap.Show(page)");
  ASSERT_EQ(map_->Records().size(), 5u);
  EXPECT_TRUE(map_->Enabled());
  EXPECT_TRUE(map_->FindWindow(0)->fading);
  EXPECT_TRUE(map_->FindWindow(0)->selected);
  EXPECT_NE(map_->MenuReference(), MenuMap::kNoMenu);
  // The fifth level shares the first's section, one place along.
  EXPECT_EQ(map_->FindWindow(4)->mapPosition.x, map_->FindWindow(0)->mapPosition.x + 150);
  Run("EventMap.Select(4)");
  EXPECT_TRUE(map_->FindWindow(3)->selected);
  for (int i = 0; i < 20; ++i) {
    map_->UpdateMove();
    map_->Draw(50);
  }
  // The chosen picture rests at the focus point.
  const Window* picture = MenuMap::WindowOf(*map_->FindWindow(3));
  EXPECT_NEAR(picture->GetPosition().x + picture->GetWidth() / 2, 470, 0.01);
  Run("triggerListener({ id = 3038, arg = 0 })");
  EXPECT_TRUE(True("ConvertFromWString(wm.GetWindow('MapLine'):GetTitle()) == 'MAP MOVING'"));
  Run("EventMap.Hide()");
  EXPECT_TRUE(map_->Records().empty());
  EXPECT_FALSE(map_->Enabled());
}

TEST_F(DemoMenuScriptsTest, TheControlsPageListsDevicesPagesBindingsAndNamesTestedKeys) {
  RunFile("controls.qed");
  Run("ControlsPage.create(); ControlsPage.init(); ControlsPage.update()");
  manager->Update();
  EXPECT_EQ(Number("Controls.box:GetSelectedRow()"), 1);
  EXPECT_TRUE(True("ConvertFromWString(wm.GetWindow('ControlsDevice1'):GetTitle()) == 'Test Pad  GAMEPAD'"));
  EXPECT_TRUE(True("ConvertFromWString(Controls.items[1]:GetTitle()):find('^A: ') ~= nil"));
  lua_getglobal(L, "Controls");
  lua_getfield(L, -1, "list");
  auto* list = static_cast<List*>(CheckWindow(L, -1));
  lua_pop(L, 2);
  EXPECT_EQ(list->PageCount(), 2);
  EXPECT_EQ(list->GetPage(), 0);
  manager->PostInputEvent(0, kGuiButtonRight, 0);
  manager->Update();
  EXPECT_EQ(list->GetPage(), 1);

  // The action key reaches the buttons; down twice is TEST, whose tester
  // names the buttons until back; down once more is BACK.
  manager->PostInputEvent(0, kGuiButtonStart, 0);
  manager->Update();
  // REMAP walks every action, one a frame with this pad, and comes back.
  manager->PostInputEvent(0, kGuiButtonStart, 0);
  manager->Update();
  EXPECT_EQ(Number("Controls.remapping"), 0);
  for (int frame = 0; frame < 20; ++frame) Run("ControlsPage.update()");
  EXPECT_TRUE(True("Controls.remapping == nil"));
  manager->Update();
  for (int code : {kGuiButtonDown, kGuiButtonDown, kGuiButtonStart}) manager->PostInputEvent(0, code, 0);
  manager->Update();
  manager->Update();
  manager->PostInputEvent(0, kGuiButtonLeft, 0);
  manager->Update();
  EXPECT_TRUE(True("ConvertFromWString(wm.GetWindow('ControlsStatus'):GetTitle()) == 'PRESSED: LEFT'"));
  manager->PostInputEvent(0, kGuiButtonSelect, 0);
  manager->Update();
  manager->PostInputEvent(0, kGuiButtonDown, 0);
  manager->PostInputEvent(0, kGuiButtonStart, 0);
  manager->Update();
  EXPECT_TRUE(True("entered == 'OptionsPage'"));   // BACK left the page
}

// Every car of the database is a choice, by name; START races the chosen
// mode, event, car and laps.
TEST_F(DemoMenuScriptsTest, SingleEventRacesTheChosenCar) {
  RunFile("eventmap.qed");
  Run(R"(
GM_SINGLE_RACE, GM_TIME_ATTACK = 3, 2
GameFlow = { ClearRace = function() GameFlow.PreRace = {} end, PreRace = {} }
Event.PostEvent = function(self, event) posted = event.id end
WSPrintStringWithInteger = function(format, n) return ConvertToWString(tostring(n)) end
local names = { "Demo Coupe", "Demo Hatch", "Demo Pickup" }
db = { GetArraySize = function(path, index) return path == "Velvane2.Cars.Car" and 3 or nil end,
       GetArrayObject = function(path, row) return { Name = names[row + 1] } end }
)");
  RunFile("singleevent.qed");
  EXPECT_TRUE(True("table.getn(SingleEvent.items[3][1]) == 3"));
  EXPECT_TRUE(True("ConvertFromWString(SingleEvent.items[3][1][2][1]) == 'DEMO HATCH'"));
  // Time attack, the fourth event, the third car, two laps.
  Run("SingleEvent.preinit(SingleEvent)"
      " SingleEvent.buttonChange(SingleEvent, 1, 1, 2) SingleEvent.buttonChange(SingleEvent, 2, 2, 4)"
      " SingleEvent.buttonChange(SingleEvent, 3, 3, 3) SingleEvent.buttonChange(SingleEvent, 4, 4, 2)"
      " SingleEvent.items[5][2]()");
  EXPECT_TRUE(True("posted == 'EVENT_RACE_BEGIN'"));
  EXPECT_EQ(Number("GameFlow.PreRace.Mode"), 2);
  EXPECT_EQ(Number("GameFlow.PreRace.Level"), 4);
  EXPECT_EQ(Number("GameFlow.PreRace.Car"), 2);
  EXPECT_EQ(Number("GameFlow.PreRace.Laps"), 2);
}

}  // namespace
}  // namespace vv::test
