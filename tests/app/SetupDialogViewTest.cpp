#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "TempDir.h"
#include "app/DeviceSetup.h"
#include "app/SetupDialogServices.h"
#include "app/SetupDialogView.h"
#include "app/SetupDialogWindow.h"
#include "platform/Display.h"
#include "render/BmpFile.h"
#include "render/FontRegistry.h"
#include "render/RenderDevice.h"
#include "script/ScriptHost.h"
#include "app/PhraseTable.h"
#include "core/File.h"
#include "core/QfsManager.h"

namespace vv {
namespace {

// A machine of one adapter with three modes, two sound drivers and two
// languages, described as the game's own lists describe it.
class SetupDialogViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    adapters.clear();
    AdapterChoice a;
    a.description = "Test display";
    a.identifier.fill(7);
    a.maxAnisotropy = 8;
    for (int w : {640, 800, 1024}) {
      DisplayMode m;
      m.width = w, m.height = w * 3 / 4, m.colorBits = 32, m.refreshCount = 2, m.refreshRates[1] = 60;
      a.modes.push_back(m);
    }
    adapters.push_back(a);
    sound.outputs = {{kSoundOutputOpenAl, {"Speakers", "Headset"}}, {kSoundOutputNone, {"NoSound"}}};
    config.SetDefaults(sound, 0);
    config.adapterId.fill(7);
    adapters[0].TakeConfig(config);
    SetupDialog::Services s;
    s.phrase = [](int n) { return std::u16string(u"#") + std::u16string(1, char16_t('0' + n % 10)); };
    s.languageName = [](int file) { return file ? std::u16string(u"Deutsch") : std::u16string(u"English"); };
    dialog = std::make_unique<SetupDialog>(config, adapters, chosen, sound, std::vector<int>{0, 1}, s);
    dialog->Init();
    view = std::make_unique<SetupDialogView>(*dialog);
  }
  SetupControl& C(int id) { return *dialog->Control(id); }
  void Click(int id, int dx = 5, int dy = 5) {
    view->MouseDown(C(id).x + dx, C(id).y + dy);
    view->MouseUp(C(id).x + dx, C(id).y + dy);
  }

  AdapterList adapters;
  SoundOutputs sound;
  DeviceConfig config;
  int chosen = 0;
  std::unique_ptr<SetupDialog> dialog;
  std::unique_ptr<SetupDialogView> view;
};

TEST_F(SetupDialogViewTest, MouseOpensAListAndPicksAnItem) {
  Click(kSetupMode);
  EXPECT_EQ(view->OpenCombo(), kSetupMode);
  EXPECT_EQ(view->HotItem(), 0);  // 1024 x 768 is not offered: the first mode
  // The second item of the list below the combo.
  const SetupControl& m = C(kSetupMode);
  view->MouseMove(m.x + 10, m.y + m.height + SetupDialogView::kItemHeight + 3);
  EXPECT_EQ(view->HotItem(), 1);
  view->MouseDown(m.x + 10, m.y + m.height + 2 * SetupDialogView::kItemHeight + 3);
  EXPECT_EQ(view->OpenCombo(), 0);
  EXPECT_EQ(m.selection, 2);
  EXPECT_EQ(adapters[0].modeIndex, 2);
  // A click beside an open list only closes it.
  Click(kSetupSpeaker);
  view->MouseDown(2, 2);
  EXPECT_EQ(view->OpenCombo(), 0);
  EXPECT_EQ(config.speakerIndex, 1);
}

TEST_F(SetupDialogViewTest, ChecksToggleAndTheTrackbarCountsOnRelease) {
  Click(kSetupPostProcessing);
  EXPECT_FALSE(C(kSetupPostProcessing).checked);
  const SetupControl& t = C(kSetupAnisotropy);
  view->MouseDown(t.x + 6, t.y + 10);
  view->MouseMove(t.x + t.width, t.y + 10);
  EXPECT_EQ(t.position, 8);
  EXPECT_EQ(config.anisotropy, 1);  // not yet: the thumb is still held
  view->MouseUp(t.x + t.width, t.y + 10);
  EXPECT_EQ(config.anisotropy, 8);
  // A disabled combo does not open.
  Click(kSetupLanguage);
  EXPECT_EQ(view->OpenCombo(), kSetupLanguage);
  view->KeyDown(SetupDialogView::kKeyEscape);
  C(kSetupLanguage).enabled = false;
  Click(kSetupLanguage);
  EXPECT_EQ(view->OpenCombo(), 0);
  Click(kSetupQuit);
  EXPECT_EQ(dialog->result(), SetupDialog::kQuit);
}

TEST_F(SetupDialogViewTest, KeyboardMovesFocusAndOperatesControls) {
  EXPECT_EQ(view->Focus(), kSetupPlay);
  view->KeyDown(SetupDialogView::kKeyTab);
  EXPECT_EQ(view->Focus(), kSetupQuit);
  view->KeyDown(SetupDialogView::kKeyTab);
  EXPECT_EQ(view->Focus(), kSetupWebLink);
  view->KeyDown(SetupDialogView::kKeyTab);
  EXPECT_EQ(view->Focus(), kSetupAdapter);  // groups are passed over
  view->KeyDown(SetupDialogView::kKeyTab);
  EXPECT_EQ(view->Focus(), kSetupMode);
  view->KeyDown(SetupDialogView::kKeyDown);
  EXPECT_EQ(C(kSetupMode).selection, 1);
  view->KeyDown(SetupDialogView::kKeySpace);
  EXPECT_EQ(view->OpenCombo(), kSetupMode);
  view->KeyDown(SetupDialogView::kKeyDown);
  view->KeyDown(SetupDialogView::kKeyDown);
  view->KeyDown(SetupDialogView::kKeyDown);
  view->KeyDown(SetupDialogView::kKeyEnter);
  EXPECT_EQ(C(kSetupMode).selection, 2);
  view->KeyDown(SetupDialogView::kKeyBackTab);
  view->KeyDown(SetupDialogView::kKeyBackTab);
  EXPECT_EQ(view->Focus(), kSetupWebLink);
  view->KeyDown(SetupDialogView::kKeyBackTab);
  view->KeyDown(SetupDialogView::kKeyEnter);  // QUIT is focused: Enter presses it
  EXPECT_EQ(dialog->result(), SetupDialog::kQuit);
}

TEST_F(SetupDialogViewTest, EnterPlaysWithTheChosenMode) {
  Click(kSetupMode);
  view->KeyDown(SetupDialogView::kKeyDown);
  view->KeyDown(SetupDialogView::kKeyEnter);
  EXPECT_EQ(dialog->result(), SetupDialog::kOpen);
  view->KeyDown(SetupDialogView::kKeyEnter);
  EXPECT_EQ(dialog->result(), SetupDialog::kPlay);
  EXPECT_EQ(config.width, 800);
  EXPECT_EQ(config.height, 600);
}

// The start-up's decision, from the file on disk and the machine.
TEST(DeviceSetup, TheDialogOpensForAMissingInvalidOrUnfittingFileOrOnRequest) {
  test::TempDir dir;
  RenderDeviceList devices;
  auto* device = new RenderDevice();
  platform::DisplayInfo display;
  display.name = "test";
  display.modes.push_back({1024, 768, 60, platform::DisplayFormat::X8R8G8B8});
  device->ReadAdapterInfo(display);
  devices.PushBack(device);
  const std::string path = dir / "Savegame/device.cfg";
  const std::vector<int> languages = {0, 1};

  DeviceSetup first;
  first.sound.outputs = {{kSoundOutputNone, {"NoSound"}}};
  first.Prepare(path.c_str(), devices, languages, 1, false);
  EXPECT_FALSE(first.loaded);
  EXPECT_TRUE(first.showDialog);
  EXPECT_EQ(first.config.language, 1);
  ASSERT_NE(first.Chosen(), nullptr);
  EXPECT_EQ(first.Chosen()->device, device);

  // What PLAY saves opens no dialog the next time, unless asked for.
  SetupDialog dialog(first.config, first.adapters, first.chosen, first.sound, languages, {});
  dialog.Init();
  dialog.Press(kSetupPlay);
  first.config.Save(path.c_str());
  DeviceSetup second;
  second.sound = first.sound;
  second.Prepare(path.c_str(), devices, languages, 0, false);
  EXPECT_TRUE(second.loaded);
  EXPECT_TRUE(second.fits);
  EXPECT_FALSE(second.showDialog);
  EXPECT_EQ(second.config.width, 1024);
  second.Prepare(path.c_str(), devices, languages, 0, true);
  EXPECT_TRUE(second.showDialog);

  // One byte short: defaults and the dialog.
  std::string bytes = test::ReadWholeFile(path);
  dir.Write("Savegame/device.cfg", bytes.substr(0, 171));
  DeviceSetup third;
  third.sound = first.sound;
  third.Prepare(path.c_str(), devices, languages, 0, false);
  EXPECT_FALSE(third.loaded);
  EXPECT_TRUE(third.showDialog);
  EXPECT_EQ(third.config.colorBits, 16);
  FreeRenderDevices(devices);
}

std::unique_ptr<RenderDevice> DialogDevice() {
  auto device = std::make_unique<RenderDevice>();
  platform::DisplayInfo display;
  display.name = "shot";
  display.modes.push_back({SetupDialog::kWidth, SetupDialog::kHeight, 60, platform::DisplayFormat::X8R8G8B8});
  device->ReadAdapterInfo(display);
  DisplayMode mode;
  mode.width = SetupDialog::kWidth, mode.height = SetupDialog::kHeight, mode.colorBits = 32;
  mode.raw = display.modes[0];
  if (!device->CreateWindowAndDevice(nullptr, SetupDialog::kCaption, mode, 0, 0, kDeviceWindowed)) return nullptr;
  return device;
}

// The dialog drawn on the headless driver: every control's frame is where
// the layout puts it.
TEST_F(SetupDialogViewTest, DrawsEveryControlOnTheHeadlessDriver) {
  std::unique_ptr<RenderDevice> device = DialogDevice();
  ASSERT_NE(device, nullptr);
  Click(kSetupMode);  // with its list open
  test::TempDir dir;
  const std::string path = dir / "setup.bmp";
  ASSERT_TRUE(SaveSetupDialogShot(*device, *view, {}, path.c_str()));
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  ASSERT_TRUE(device->ReadBackBuffer(&pixels, &w, &h));
  ASSERT_EQ(w, SetupDialog::kWidth);
  auto at = [&](int x, int y) { return pixels[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFFu; };
  const uint32_t background = at(3, 465);
  for (const SetupControl& c : dialog->Controls()) {
    // Groups have their frame on the left edge, the rest fill or frame it.
    const int y = c.kind == SetupControlKind::Group ? c.y + c.height / 2 : c.y + c.height / 2 + 1;
    if (c.id == kSetupAnisotropy || c.kind == SetupControlKind::Check) continue;
    EXPECT_NE(at(c.x, y), background) << c.id;
  }
  EXPECT_NE(at(C(kSetupPostProcessing).x + 7, C(kSetupPostProcessing).y + 10), background);  // checked
  EXPECT_EQ(at(C(kSetupHardware3d).x + 7, C(kSetupHardware3d).y + 10), background);         // not checked
  // The open list covers the controls below the mode combo.
  const SetupControl& m = C(kSetupMode);
  EXPECT_EQ(at(m.x + 100, m.y + m.height + 3 * SetupDialogView::kItemHeight - 4), 0x2C313Cu);
  EXPECT_EQ(test::ReadWholeFile(path).substr(0, 2), "BM");
  device->Shutdown();
}

// Counts the pixels of a text colour inside a control.
int TextPixels(const std::vector<uint32_t>& pixels, int width, const SetupControl& c, int x0, int x1) {
  int n = 0;
  for (int y = std::max(0, c.y - 4); y < c.y + c.height; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
      if ((p >> 16 & 0xFF) > 0xA0 && (p >> 8 & 0xFF) > 0xA0 && (p & 0xFF) > 0xA0) ++n;
    }
  return n;
}

// The dialog as the game shows it, in the demo game folder (run there by
// its own test): the demo's phrases and font. VELVANE_SHOT_DIR keeps the
// picture.
TEST(SetupDialogShot, ShowsEveryControlWithItsText) {
  if (!std::filesystem::exists("filesystem")) GTEST_SKIP() << "run in the demo game folder";
  MountArchiveList("filesystem");
  ScriptHost* host = ScriptHost::Acquire();
  ASSERT_TRUE(host->Init());
  PhraseTable* phrases = PhraseTable::Acquire();
  phrases->LoadLanguageList();
  ASSERT_GT(phrases->LanguageCount(), 0);
  ASSERT_TRUE(phrases->Load(0));  // as the start-up does before the dialog
  std::unique_ptr<RenderDevice> device = DialogDevice();
  ASSERT_NE(device, nullptr);

  AdapterList adapters(1);
  adapters[0].description = "OpenGL display 0: offscreen";
  adapters[0].maxAnisotropy = 16;
  for (int wide : {800, 1024, 1280}) {
    DisplayMode m;
    m.width = wide, m.height = wide * 3 / 4, m.colorBits = 32, m.refreshCount = 3;
    m.refreshRates[1] = 60, m.refreshRates[2] = 75;
    m.multisampleMask = 1u << 2 | 1u << 4;
    adapters[0].modes.push_back(m);
  }
  SoundOutputs sound;
  sound.outputs = {{kSoundOutputOpenAl, {"OpenAL Soft"}}, {kSoundOutputNone, {"NoSound"}}};
  DeviceConfig config;
  config.SetDefaults(sound, 0);
  config.colorBits = 32, config.refreshRate = 60, config.anisotropy = 4;
  adapters[0].TakeConfig(config);
  int chosen = 0;
  SetupDialog dialog(config, adapters, chosen, sound, {0}, SetupDialogServices());
  dialog.Init();
  SetupDialogView view(dialog);

  FontRegistry::Acquire();
  Font* font = LoadSetupDialogFont();
  ASSERT_NE(font, nullptr);
  test::TempDir temp;
  std::string path = temp / "setup-dialog.bmp";
  if (const char* keep = std::getenv("VELVANE_SHOT_DIR")) path = std::string(keep) + "/setup-dialog.bmp";
  ASSERT_TRUE(SaveSetupDialogShot(*device, view, SetupDialogText(font), path.c_str()));
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  ASSERT_TRUE(device->ReadBackBuffer(&pixels, &w, &h));
  // Each labelled control shows its text (light pixels) where it stands;
  // the language combo is disabled (one language) and greyed.
  const int labelled[] = {kSetupPlay, kSetupQuit, kSetupAdapter, kSetupMode, kSetupRefresh, kSetupAntialias,
                          kSetupAspect, kSetupOutput, kSetupDriver, kSetupSpeaker, kSetupMixingRate,
                          kSetupTripleBuffer, kSetupPostProcessing, kSetupHardware3d,
                          kSetupVideoGroup, kSetupAudioGroup};
  for (int id : labelled) {
    const SetupControl& c = *dialog.Control(id);
    EXPECT_GT(TextPixels(pixels, w, c, c.x + 2, c.x + c.width - 22), 10) << id;
  }
  FontRegistry::Release();  // the fonts go before their device
  device->Shutdown();
  PhraseTable::Release();
  ScriptHost::Release();
  ShutdownFileSystem();
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

// The modal loop on the headless driver: keys typed into its window end it,
// and the device can open the game's window afterwards.
TEST_F(SetupDialogViewTest, TheWindowLoopEndsWithTheKeysAndFreesTheDevice) {
  ASSERT_TRUE(platform::InitVideo());
  auto device = std::make_unique<RenderDevice>();
  platform::DisplayInfo display;
  display.name = "loop";
  display.modes.push_back({640, 480, 60, platform::DisplayFormat::X8R8G8B8});
  device->ReadAdapterInfo(display);
  const struct {
    SDL_Scancode scancode;
    SDL_Keycode key;
    SetupDialog::Result result;
  } cases[] = {{SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, SetupDialog::kQuit},
               {SDL_SCANCODE_RETURN, SDLK_RETURN, SetupDialog::kPlay},
               {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, SetupDialog::kPlay}};
  for (const auto& k : cases) {
    SetUp();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = k.scancode;
    e.key.keysym.sym = k.key;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    EXPECT_EQ(RunSetupDialog(*device, *dialog), k.result);
  }
  DisplayMode mode;
  mode.width = 640, mode.height = 480, mode.colorBits = 32;
  mode.raw = display.modes[0];
  EXPECT_NE(device->CreateWindowAndDevice(nullptr, "Velvane 2", mode, 0, 0, kDeviceWindowed), nullptr);
  device->Shutdown();
}

}  // namespace
}  // namespace vv
