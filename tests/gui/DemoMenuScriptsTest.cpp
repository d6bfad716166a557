// The demo's menu-map, single-event and controls scripts against the real
// widgets and the `Input` table, with the front end's script table stubbed:
// the map's pictures, its selection and pan; the event's choices reaching
// the race; the controls page's devices, bindings, pages and tester. Then
// the options, name and cheats pages against the real settings and player
// profile: what their keys change there.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../career/CareerTestData.h"
#include "../ui/GuiTestSupport.h"
#include "TestPaths.h"
#include "app/InputController.h"
#include "app/InputManager.h"
#include "app/InputScript.h"
#include "app/KeyboardController.h"
#include "app/SettingsStore.h"
#include "career/CheatCodes.h"
#include "career/PlayerProfile.h"
#include "gui/MenuMap.h"
#include "render/Font.h"
#include "render/FontFile.h"
#include "ui/WindowClass.h"
#include "ui/widgets/List.h"
#include "ui/widgets/VirtualKeyboard.h"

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

  // The demo's own small font as the menus' "FontSmall", for widths as the
  // player sees them.
  void UseDemoSmallFont() {
    std::ifstream in(VELVANE_DEMO_STAGE_DIR "/data/global/Fonts/sans16.dat", std::ios::binary);
    ASSERT_TRUE(in) << "the demo's small font is built with the demo data";
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FontData data;
    ASSERT_EQ(ReadFontData(bytes.data(), bytes.size(), &data), FontFileResult::kOk);
    smallFont_ = std::make_unique<Font>(std::move(data), nullptr);
    manager->NewFontResource("FontSmall", smallFont_.get());
  }

  std::string folder_;
  InputManager* input_ = nullptr;
  std::unique_ptr<MenuMap> map_;
  std::unique_ptr<Font> smallFont_;
};

TEST_F(DemoMenuScriptsTest, TheEventMapPansToTheChosenEventsPicture) {
  RunFile("eventmap.qed");
  Run("page = {}; EventMap.CreateLine(); EventMap.Show(page)");
  ASSERT_EQ(map_->Records().size(), 5u);
  EXPECT_TRUE(map_->Enabled());
  EXPECT_TRUE(map_->FindWindow(0)->fading);
  EXPECT_TRUE(map_->FindWindow(0)->selected);
  EXPECT_NE(map_->MenuReference(), MenuMap::kNoMenu);
  // The fifth level stands in the first's column, four places down.
  EXPECT_EQ(map_->FindWindow(4)->mapPosition.x, map_->FindWindow(0)->mapPosition.x);
  EXPECT_GT(map_->FindWindow(4)->mapPosition.y, map_->FindWindow(0)->mapPosition.y);
  Run("EventMap.Select(4)");
  EXPECT_TRUE(map_->FindWindow(3)->selected);
  for (int i = 0; i < 20; ++i) {
    map_->UpdateMove();
    map_->Draw(50);
  }
  // The chosen picture rests at the focus point.
  const Window* picture = MenuMap::WindowOf(*map_->FindWindow(3));
  EXPECT_NEAR(picture->GetPosition().x + picture->GetWidth() / 2, 470, 0.01);
  // The bottom band covers the map from above the help line's caption (its
  // top at 404) down, drawn after the map's pictures.
  const Window* band = manager->FindWindowByName("MapBand");
  ASSERT_NE(band, nullptr);
  EXPECT_LE(band->GetPosition().y, 404);
  EXPECT_GT(band->Layer(), MenuMap::kWindowLayer);
  const Window* fade = manager->FindWindowByName("MapBandFade");
  ASSERT_NE(fade, nullptr);
  const float clearBottom = fade->GetPosition().y;
  int shown = 0;
  for (const auto& record : map_->Records()) {
    const Window* window = MenuMap::WindowOf(record);
    // No picture passes over the page's items, which end before x 400.
    const float left = window->GetPosition().x, right = left + window->GetWidth();
    EXPECT_TRUE(left >= 400 || right <= 60) << "picture at x " << left;
    // A picture at rest shows whole between the title band (its fade ends
    // at 116) and the bottom band's fade, or hides under one of them.
    const float top = window->GetPosition().y, bottom = top + window->GetHeight();
    const bool clear = top >= 116 && bottom <= clearBottom;
    EXPECT_TRUE(clear || bottom <= 96 || top >= band->GetPosition().y) << "picture at y " << top;
    shown += clear;
  }
  // The chosen one and one either side.
  EXPECT_EQ(shown, 3);
  // The map's line stands clear of the items and of the caption's middle.
  const Window* line = manager->FindWindowByName("MapLine");
  ASSERT_NE(line, nullptr);
  EXPECT_GE(line->GetPosition().y, 404);
  EXPECT_LE(line->GetPosition().x + line->GetWidth(), 150);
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
  // Rows by what they do, the pad's name beside: the throttle first.
  Run("shown = ConvertFromWString(Controls.items[1]:GetTitle())");
  EXPECT_TRUE(True("shown:find('^THROTTLE: .*%(PAD UP%)$') ~= nil")) << TakeText("shown");
  EXPECT_TRUE(True("ConvertFromWString(Controls.items[6]:GetTitle()):find('^NITRO / LAUNCH: .*%(PAD B%)$') ~= nil"));
  lua_getglobal(L, "Controls");
  lua_getfield(L, -1, "list");
  auto* list = static_cast<List*>(CheckWindow(L, -1));
  lua_pop(L, 2);
  EXPECT_EQ(list->PageCount(), 3);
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
  EXPECT_TRUE(True("ConvertFromWString(wm.GetWindow('ControlsStatus'):GetTitle()) == 'PRESS A KEY FOR THROTTLE (ESCAPE ENDS)'"));
  Run("ControlsPage.update()");
  EXPECT_TRUE(True("ConvertFromWString(wm.GetWindow('ControlsStatus'):GetTitle()) == 'PRESS A KEY FOR BRAKE / REVERSE (ESCAPE ENDS)'"));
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

// Every binding row fits the list's cell in the menus' own small font, on
// the pad and on both keyboard layouts: the keyboard's PAUSE / MENU BACK
// (ESCAPE, the pad's SELECT) ran past the list's edge.
TEST_F(DemoMenuScriptsTest, EveryControlsRowFitsTheListInTheMenusFont) {
  ASSERT_NO_FATAL_FAILURE(UseDemoSmallFont());
  input_->AddDevice(std::make_unique<KeyboardController>());
  input_->AddDevice(std::make_unique<KeyboardController>(KeyboardLayout::kSecond));
  RunFile("controls.qed");
  Run("ControlsPage.create(); ControlsPage.init(); ControlsPage.update()");
  manager->Update();
  for (int device = 0; device < 3; ++device) {
    Run("Controls.device = " + std::to_string(device) + "; Controls.FillBindings()");
    for (int row = 1; row <= 16; ++row) {
      const std::string item = "Controls.items[" + std::to_string(row) + "]";
      const double width = Number(item + ":GetTitleWidth()");
      Run("shown = ConvertFromWString(" + item + ":GetTitle())");
      const std::string shown = TakeText("shown");
      EXPECT_GT(width, 0) << shown;
      EXPECT_LE(width, Number("Controls.cellWidth")) << "device " << device << ": " << shown;
    }
  }
  // A row that fits keeps the pad's full name; the long one still names its key.
  Run("Controls.device = 1; Controls.FillBindings()");
  EXPECT_TRUE(True("ConvertFromWString(Controls.items[1]:GetTitle()):find('%(PAD UP%)$') ~= nil"));
  EXPECT_TRUE(True("ConvertFromWString(Controls.items[10]:GetTitle()):find('^PAUSE / MENU BACK: ESCAPE') ~= nil"));
}

// Every page's column of items keeps to its own rows, below the title band
// and above the help line's caption (its top at 404): a column without a
// number of visible rows keeps its active item in place and slides the
// others past it, over the title or the caption (FRIENDS climbed over its
// title, the LAN page's BACK stood on the caption's line). Item rows are 32
// high; pages parked at 440 have no items of their own.
TEST_F(DemoMenuScriptsTest, EveryPagesColumnKeepsBetweenTheTitleAndTheHelpLine) {
  const std::regex options(R"(options = \{[^\n]*MENU_VERTICAL[^\n]*)");
  const std::regex position(R"(position = \{ *\d+, *(\d+) *\})"), padding(R"(padding = \{ *\d+, *(\d+) *\})");
  const std::regex visible(R"(numvisible = (\d+))");
  int columns = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    for (std::sregex_iterator it(source.begin(), source.end(), options), end; it != end; ++it) {
      const std::string line = it->str();
      std::smatch y, pad, rows;
      ASSERT_TRUE(std::regex_search(line, y, position)) << entry.path() << ": " << line;
      const int top = std::stoi(y[1]);
      if (top >= 440) continue;
      ++columns;
      const int gap = std::regex_search(line, pad, padding) ? std::stoi(pad[1]) : 0;
      ASSERT_TRUE(std::regex_search(line, rows, visible)) << entry.path() << ": a column without its rows: " << line;
      const int count = std::stoi(rows[1]);
      EXPECT_GE(top, 96) << entry.path() << ": " << line;
      EXPECT_LE(top + count * 32 + (count - 1) * gap, 404) << entry.path() << ": " << line;
    }
  }
  EXPECT_GT(columns, 20);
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

// What the options, name and cheats pages use besides: the settings and a
// profile of their own, the front end's methods they call (noted in
// globals), and the pages that lead to them.
constexpr const char* kValuePageStubs = R"(
GUI.SetControllerLayout = function(self, layout) layoutSet = layout end
GUI.PlayVideo = function(self, name) videoPlayed = name; background = nil end
GUI.SetBackground = function(self, name) background = name end
Menus.defaultBackground = { picture = "data/menu/backgrounds/options.tga" }
GUI.InitMessageBox = function(self, text) answer = text end
GUI.IsMessageBoxActive = function() return false end
GUI.CheckCheatCode = CheckCheatCode
Settings.SaveSettings = function() saves = (saves or 0) + 1 end
GameFlow = { PreRace = {} }
MESSAGEBOX_OK = 4
CareerPage = { items = {} }
)";

class DemoValuePagesTest : public DemoMenuScriptsTest {
 protected:
  void SetUp() override {
    DemoMenuScriptsTest::SetUp();
    if (IsSkipped()) return;
    LoadDbSource(CareerCarsSource().c_str());
    settings_ = std::make_unique<SettingsStore>();
    settings_->RegisterScriptTable(L);
    GameProfile::Install<PlayerProfile>();
    profile_ = static_cast<PlayerProfile*>(GameProfile::Acquire());
    ReadStructure(*profile_, "ClassC = { InitialGarage = { 0 } }");
    RegisterVirtualKeyboardModes(L);
    lua_register(L, "CheckCheatCode", ScriptCheckCheatCode);
    Run(kValuePageStubs);
    for (const char* page : {"options.qed", "name.qed", "cheats.qed"}) RunFile(page);
  }
  void TearDown() override {
    if (profile_) GameProfile::Release();
    GameProfile::Install(nullptr);
    settings_.reset();
    FreePropertyDb();
    DemoMenuScriptsTest::TearDown();
  }
  // Keys as the keyboard queues them while text is entered.
  void Type(const std::u16string& text) {
    for (char16_t c : text) input_->PushEvent({c < 0x100 ? int(c) : '?', c >= u'a' && c <= u'z' ? c - 32 : c, 0, c});
  }
  void Press(int code) {
    manager->PostInputEvent(0, code, 0);
    manager->Update();
  }
  // Opens the page (when given), types the text and the key (Enter, Escape,
  // a virtual key), and runs the page's frame and the manager's dispatch.
  void TypeOnPage(const std::string& page, bool open, const std::u16string& text, int key) {
    if (open) {
      Run(page + ".create(); " + page + ".init()");
      manager->Update();
    }
    Type(text);
    input_->PushEvent({key == 13 || key == 27 ? key : 0, key, 0, key == 13 || key == 27 ? key : 0});
    Run(page + ".update()");
    manager->Update();
  }
  std::string Focus() const {
    const char* name = manager->FocusWindow() ? manager->FocusWindow()->Name() : "";
    return std::string(name, std::strcspn(name, "#"));
  }

  std::unique_ptr<SettingsStore> settings_;
  PlayerProfile* profile_ = nullptr;
};

// Left and right step the selected slider by 5 into the settings and its
// bar; the action key flips the selected box and picks the selected skin;
// the selected row's hint reaches the status bar; the carousel's row hands
// the keys to the carousel, whose slide sets the layout and whose down
// gives them back; CONTROLS opens its page; back leaves, saving.
TEST_F(DemoValuePagesTest, TheOptionsPageKeysChangeTheSettingsAtOnce) {
  settings_->musicVolume = 50;
  settings_->sfxVolume = 100;
  settings_->dopplerEffects = 0;
  Run("OptionsPage.create(); OptionsPage.init(); OptionsPage.update()");
  manager->Update();
  EXPECT_EQ(Focus(), "OptionsRows");
  Run("OptionsPage.update()");
  manager->Update();
  EXPECT_EQ(manager->StatusText(), "LEFT AND RIGHT SET THE MUSIC VOLUME");

  Press(kGuiButtonRight);
  EXPECT_EQ(settings_->musicVolume, 55);
  EXPECT_EQ(Number("wm.GetWindow('OptionsMusicBar'):GetValue()"), 55);
  Press(kGuiButtonDown);
  Press(kGuiButtonRight);  // already at the top
  Press(kGuiButtonLeft);
  EXPECT_EQ(settings_->sfxVolume, 95);
  EXPECT_EQ(settings_->musicVolume, 55);

  Press(kGuiButtonDown);
  Press(kGuiButtonStart);
  EXPECT_EQ(settings_->dopplerEffects, 1);
  Run("OptionsPage.update()");
  manager->Update();
  EXPECT_EQ(manager->StatusText(), "PASSING CARS RISE AND FALL IN PITCH");
  Press(kGuiButtonStart);
  EXPECT_EQ(settings_->dopplerEffects, 0);

  for (int code : {kGuiButtonDown, kGuiButtonDown, kGuiButtonDown, kGuiButtonStart}) Press(code);
  EXPECT_EQ(profile_->Garage().CarSkin(0), 2);
  EXPECT_EQ(Number("GameFlow.PreRace.CarSkin"), 2);
  EXPECT_EQ(Number("Menus.CarSkin()"), 2);

  Press(kGuiButtonDown);
  Run("OptionsPage.update()");
  manager->Update();
  EXPECT_EQ(Focus(), "OptionsLayouts");
  Press(kGuiButtonRight);
  EXPECT_EQ(Number("layoutSet"), 1);
  Press(kGuiButtonDown);
  EXPECT_EQ(Focus(), "OptionsRows");
  Run("OptionsPage.update()");
  Press(kGuiButtonStart);
  EXPECT_TRUE(True("entered == 'ControlsPage' and saves == 1"));
  Press(kGuiButtonSelect);
  EXPECT_TRUE(True("entered == 'MainMenu' and saves == 2"));
}

// INTRO plays the intro and gives the page its picture back after it (the
// video leaves the page black behind it).
TEST_F(DemoValuePagesTest, TheIntroPlaysAndThePagePictureComesBack) {
  Run("OptionsPage.create(); OptionsPage.init()");
  Run("wm.GetWindow('OptionsIntro').act()");
  EXPECT_TRUE(True("videoPlayed == 'data/video/intro'"));
  Run("shown = background");
  EXPECT_EQ(TakeText("shown"), "data/menu/backgrounds/options.tga");
}

// The keyboard starts from the profile's name; the first typed letter
// replaces it, DONE (selected at the start) gives the profile the new name
// and leaves for the page that opened the keyboard; Escape leaves the name.
TEST_F(DemoValuePagesTest, TheNamePageGivesTheProfileTheTypedName) {
  profile_->SetName(u"PLAYER");
  Run("Menus.from = 'CareerPage'");
  TypeOnPage("NamePage", true, u"Vale", 13);
  EXPECT_TRUE(True("entered == 'CareerPage'"));
  EXPECT_EQ(std::u16string(profile_->Career().name), u"Vale");

  Run("entered = nil");
  TypeOnPage("NamePage", true, u"X", 27);
  EXPECT_TRUE(True("entered == 'CareerPage'"));
  EXPECT_EQ(std::u16string(profile_->Career().name), u"Vale");
}

// A code typed into the field is tried on Enter, the answer in a message
// box: the profile's money code takes effect once. The on-screen keyboard
// of the cheats mode tries its text on DONE.
TEST_F(DemoValuePagesTest, TheCheatsPageTriesTheTypedCodeOnce) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    TypeOnPage("CheatsPage", attempt == 0, u"KRENTQUB", 13);
    EXPECT_EQ(Number("answer"), attempt == 0 ? 2611 : 2612);
    EXPECT_EQ(profile_->Career().money, 1000000);
    Run("answer = nil");
  }
  // Down reaches the buttons, whose first opens the keyboard.
  TypeOnPage("CheatsPage", false, u"", 40);
  EXPECT_EQ(Focus(), "CheatsButtons");
  Press(kGuiButtonStart);
  EXPECT_TRUE(True("entered == 'CheatKeyboardPage'"));
  TypeOnPage("CheatKeyboardPage", true, u"PLOWMIDX", 13);
  EXPECT_TRUE(True("entered == 'CheatsPage'"));
  EXPECT_EQ(Number("answer"), 2611);
}

// The voice page: voice starts off and its box turns it on (and off
// again); left and right step the voice volume and the talking level (whose
// bar is a share of its 90); the speakers and voice mail rows need a
// session; BACK saves and returns to the options.
TEST_F(DemoValuePagesTest, TheVoicePageSwitchesVoiceAndSetsItsLevels) {
  settings_->mutePlayerVoice = 1;
  settings_->voiceOutputVolume = 80;
  settings_->voiceTalkingLevel = 45.0f;
  Run("VoicePage.create(); VoicePage.init(); VoicePage.update()");
  manager->Update();
  EXPECT_EQ(Focus(), "VoiceRows");
  EXPECT_EQ(Number("wm.GetWindow('VoiceOn'):GetChecked()"), 0);
  Press(kGuiButtonStart);
  EXPECT_EQ(settings_->mutePlayerVoice, 0);
  EXPECT_EQ(Number("wm.GetWindow('VoiceOn'):GetChecked()"), 1);
  Press(kGuiButtonStart);
  EXPECT_EQ(settings_->mutePlayerVoice, 1);
  Press(kGuiButtonStart);

  Press(kGuiButtonDown);
  Press(kGuiButtonRight);
  EXPECT_EQ(settings_->voiceOutputVolume, 85);
  Press(kGuiButtonDown);
  Press(kGuiButtonRight);
  EXPECT_EQ(settings_->voiceTalkingLevel, 50.0f);
  EXPECT_EQ(Number("wm.GetWindow('VoiceLevelBar'):GetValue()"), 55);
  // Outside a session there is no voice of this machine's own: the
  // speakers box stays off and voice mail says where it works.
  EXPECT_TRUE(True("ConvertFromWString(wm.GetWindow('VoiceStatus'):GetTitle()) == ''"));
  Press(kGuiButtonDown);
  Press(kGuiButtonStart);
  EXPECT_EQ(Number("wm.GetWindow('VoiceSpeakers'):GetChecked()"), 0);
  Press(kGuiButtonDown);
  Press(kGuiButtonStart);
  EXPECT_TRUE(True("ConvertFromWString(wm.GetWindow('VoiceStatus'):GetTitle()) ~= ''"));
  EXPECT_TRUE(True("entered == nil"));
  Press(kGuiButtonDown);
  Press(kGuiButtonDown);
  Press(kGuiButtonStart);
  EXPECT_TRUE(True("entered == 'OptionsPage' and saves == 1"));
  EXPECT_EQ(settings_->mutePlayerVoice, 0);
}

// ---- the career's pages ------------------------------------------------------------

// Two cars (class C's coupe at 1,000 and a class B car at 6,000), one
// engine upgrade the coupe takes; class C with a cup open and one behind
// it, and its event.
constexpr const char* kCareerDb =
    "Velvane2 = { Cars = { Car = tableref{\"Velvane2.Cars.Beginner.Car0\", \"Velvane2.Cars.Amateur.Car1\"},"
    " Beginner = { Car0 = { Name = string(\"Coupe\"), Price = int(1000), Upgrades = byte{1} } },"
    " Amateur = { Car1 = { Name = string(\"Hatch\"), Price = int(6000) } } },"
    " Upgrades = { Upgrade = tableref{\"Velvane2.Upgrades.Engine1\"},"
    " Engine1 = { Name = string(\"Engine1\"), Group = int(1), Level = int(1), Price = int(1500), RpmLimit = int(10) } } }\n";

constexpr const char* kCareerClasses =
    "ClassC = { InitialGarage = { 0 }, SubClasses = { { Cups = { 1 } }, { Cups = { 2 }, Events = { 1 } } },"
    " Cups = { { Name = 'Demo Cup', Races = { { Level = 1, Laps = 2 } }, RaceWinnings = { 1000 }, CupWinnings = { 3000 } },"
    "          { Name = 'Hills Cup', Races = { { Level = 2 } } } },"
    " Events = { { Name = 'Arena Wrecking', Races = { { Level = 2 } } } } }"
    " ClassB = { InitialGarage = { 1 }, Cups = {} } ClassA = { Cups = {} } Finals = { Cups = {} }";

// What the career's pages use of the front end, the game flow and the
// phrases besides the real profile and garage.
constexpr const char* kCareerStubs = R"(
GUI.InitMessageBox = function(self, text) answer = text end
GUI.InitConfirmationDialog = function(self, text) asked = text end
GUI.HideCar = function() end
GUI.GetActiveItem = function() return 1 end
Event.PostEvent = function(self, event) posted = event.id end
GM_CAREER, MESSAGEBOX_OK = 1, 4
cupActive, cupFinished = false, false
GameFlow = { PreRace = {}, Awards = {},
  ClearRace = function() GameFlow.PreRace = {} end, ClearCup = function() cupActive = false end,
  IsCupActive = function() return cupActive end, IsCupFinished = function() return cupFinished end,
  GetCupSize = function() return 2 end, IsCupRaceCompleted = function(r) return r == 1 end,
  GetPlayerIdByPosition = function(p) return p end }
GetPhrase = function(id) return ConvertToWString(id == 3316 and "A PODIUM IN %s OPENS IT" or ("P" .. id)) end
WStringConcat = AppendWStrings
WSPrintStringWithInteger = function(id, n) return ConvertToWString("P" .. id .. " " .. n) end
EscapeString = function(w) return w end
Menus.Header = function() end
Menus.MouseButton = function() end
Menus.Back = function() entered = 'back' end
)";

class DemoCareerPagesTest : public DemoMenuScriptsTest {
 protected:
  void SetUp() override {
    DemoMenuScriptsTest::SetUp();
    if (IsSkipped()) return;
    LoadDbSource((std::string(kCareerDb) + kMissionsSource).c_str());
    GameProfile::Install<PlayerProfile>();
    profile_ = static_cast<PlayerProfile*>(GameProfile::Acquire());
    ReadStructure(*profile_, kCareerClasses);
    profile_->Reset();
    Run(kCareerClasses);
    Run(kCareerStubs);
    for (const char* page : {"career.qed", "garage.qed"}) RunFile(page);
  }
  void TearDown() override {
    if (profile_) GameProfile::Release();
    GameProfile::Install(nullptr);
    FreePropertyDb();
    DemoMenuScriptsTest::TearDown();
  }
  PlayerProfile* profile_ = nullptr;
};

// A locked cup, and an open one without a car of its class, are refused
// with a message; the open cup in class C's given car is raced through the
// pre-race table and the race-begin message. A locked cup's line says which
// cup opens it.
TEST_F(DemoCareerPagesTest, ACupStartsOnlyWhenOpenAndWithACarOfItsClass) {
  Run("CareerMenus.Start(1, 'Cups', 2)");
  EXPECT_EQ(Number("answer"), 3319);
  EXPECT_TRUE(True("ConvertFromWString(CareerMenus.StateText(1, 'Cups', 2)):find('DEMO CUP') ~= nil"));
  Run("answer = nil CareerMenus.Start(1, 'Cups', 1)");
  EXPECT_EQ(Number("answer"), 3320);
  EXPECT_TRUE(True("posted == nil"));

  Run("CareerMenus.GiveFirstCars() CareerMenus.Start(1, 'Cups', 1)");
  EXPECT_TRUE(True("posted == 'EVENT_RACE_BEGIN'"));
  EXPECT_EQ(Number("GameFlow.PreRace.Mode"), 1);
  EXPECT_EQ(Number("GameFlow.PreRace.Class"), 1);
  EXPECT_EQ(Number("GameFlow.PreRace.Cup"), 1);
  EXPECT_EQ(Number("GameFlow.PreRace.Event"), 0);
  EXPECT_EQ(Number("GameFlow.PreRace.Car"), 0);
  EXPECT_EQ(profile_->Career().currentClass, 1);
  EXPECT_EQ(profile_->Career().selectedCar, 1);
}

// Leaving a cup half raced for another asks first; the answer yes clears
// the cup and counts a restart.
TEST_F(DemoCareerPagesTest, ACupHalfRacedIsLeftOnlyAfterAskingFirst) {
  profile_->UnlockSubClassCups(1, 2);
  Run("CareerMenus.GiveFirstCars() PlayerProfile:SetActiveClass(1) PlayerProfile:SetActiveCup(1) cupActive = true");
  Run("CareerMenus.Start(1, 'Cups', 2)");
  EXPECT_EQ(Number("asked"), 3321);
  EXPECT_TRUE(True("posted == nil"));
  Run("CareerMenus.asked()");
  EXPECT_TRUE(True("posted == 'EVENT_RACE_BEGIN' and not cupActive"));
  EXPECT_EQ(Number("GameFlow.PreRace.Cup"), 2);
  EXPECT_EQ(profile_->Career().cupRestarts, 1);
}

// The shop: a car the money does not cover is refused; a car bought costs
// its price once, however often the purchase is confirmed; an upgrade is
// paid for and fitted once, and refused on a car not bought.
TEST_F(DemoCareerPagesTest, TheShopSellsEachCarAndUpgradeOnceForItsPrice) {
  Run("CareerMenus.GiveFirstCars() Garage3D.car = 2 Garage3D.Buy()");
  EXPECT_EQ(Number("answer"), 3358);
  EXPECT_FALSE(profile_->Garage().IsCarPurchased(1));
  profile_->Career().money = 10000;
  Run("Garage3D.Buy()");
  EXPECT_EQ(Number("asked"), 3359);
  Run("local yes = CareerMenus.asked yes() yes() Garage3D.Buy()");
  EXPECT_TRUE(profile_->Garage().IsCarPurchased(1));
  EXPECT_EQ(profile_->Career().money, 4000);
  EXPECT_EQ(profile_->Career().moneySpentCars, 6000);
  EXPECT_EQ(profile_->Career().selectedCar, 2);

  Run("answer = nil UpgradesPage.car = 1 UpgradesPage:Buy({ index = 0, price = 1500 })");
  EXPECT_EQ(Number("answer"), 3385);  // the hatch takes no upgrade
  Run("answer = nil UpgradesPage.car = 0 UpgradesPage:Buy({ index = 0, price = 1500 })");
  EXPECT_TRUE(True("answer == nil"));
  EXPECT_TRUE(profile_->Garage().IsCarUpgraded(0, 0));
  EXPECT_EQ(profile_->Career().money, 2500);
  EXPECT_EQ(profile_->Career().moneySpentUpgrades, 1500);
  Run("UpgradesPage:Buy({ index = 0, price = 1500 })");
  EXPECT_EQ(Number("answer"), 3383);
  EXPECT_EQ(profile_->Career().money, 2500);
}

// The party table: players level on points share a place (two players
// placed first in an event were listed 1. and 2.); before the last event
// its way out says LEAVE (it said CONTINUE and ended the party), after the
// last CONTINUE.
TEST_F(DemoCareerPagesTest, ThePartyTableSharesAPlaceBetweenPlayersLevelOnPoints) {
  RunFile("party.qed");
  Run("PartyTable.create()");
  Run("W = ConvertToWString; Party.set = { 1, 2, 3 }; Party.at = 1; Party.count = 3; Party.points = { 2, 3, 2 };"
      "Party.names = { W'ANN', W'BOB', W'CY' }; PartyTable:preinit(); PartyTable:init()");
  const char* const expected[] = {"1. BOB", "2. ANN", "2. CY"};
  for (int place = 1; place <= 3; ++place) {
    Run("shown = ConvertFromWString(PartyTable.rows[" + std::to_string(place) + "]:GetTitle())");
    const std::string shown = TakeText("shown");
    EXPECT_EQ(shown.rfind(expected[place - 1], 0), 0u) << shown;
  }
  EXPECT_EQ(Number("table.getn(PartyTable.items)"), 2);
  EXPECT_EQ(Number("PartyTable.items[2][1]"), 2805);
  Run("Party.at = 3; PartyTable:preinit()");
  EXPECT_EQ(Number("table.getn(PartyTable.items)"), 1);
  EXPECT_EQ(Number("PartyTable.items[1][1]"), 215);
}

// A save's row keeps inside its box in the menus' small font whatever the
// profile's name: the longest name gives up the time of day, then the date
// (the row ran past the screen's edge); a short one keeps the whole time.
TEST_F(DemoCareerPagesTest, ASaveRowKeepsInsideItsBoxWhateverTheName) {
  ASSERT_NO_FATAL_FAILURE(UseDemoSmallFont());
  Run(R"(
Save = { SAVEFLOW_NONE = 0, GetNumSlots = function() return 8 end,
  GetSaveGameInfo = function(slot)
    if slot > 1 then return nil end
    return { valid = true, name = ConvertToWString(slot == 0 and "PLAYER" or string.rep("W", 16)), progress = 100,
             money = 9999999, time = "2026-12-17 19:12" }
  end }
local phrase = GetPhrase
GetPhrase = function(id) return id == 3393 and ConvertToWString("   %d%%  $%d%s") or phrase(id) end
)");
  RunFile("saves.qed");
  Run("SavePage.create(); SavePage.Refresh()");
  for (int slot = 1; slot <= 8; ++slot) {
    const std::string row = "SavePage.rows[" + std::to_string(slot) + "]";
    EXPECT_LE(Number(row + ":GetTitleWidth()"), Number("(" + row + ":GetSize())")) << slot;
    EXPECT_LE(Number("(" + row + ":GetPosition())") + Number("(" + row + ":GetSize())"), 640) << slot;
  }
  EXPECT_TRUE(True("ConvertFromWString(SavePage.rows[1]:GetTitle()):find('2026%-12%-17 19:12$') ~= nil"));
  Run("second = ConvertFromWString(SavePage.rows[2]:GetTitle())");
  const std::string second = TakeText("second");
  EXPECT_NE(second.find(std::string(16, 'W')), std::string::npos) << second;
  EXPECT_EQ(second.find("19:12"), std::string::npos) << second;
}

}  // namespace
}  // namespace vv::test
