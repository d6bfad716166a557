#include "app/Application.h"

#include <cstdio>
#include <ctime>

#include "app/PhraseTable.h"
#include "app/PointerState.h"
#include "app/SetupDialog.h"
#include "app/SetupDialogServices.h"
#include "app/SetupDialogWindow.h"
#include "app/SettingsStore.h"
#include "core/File.h"
#include "core/MathFunctions.h"
#include "core/MersenneTwister.h"
#include "platform/EventPump.h"
#include "platform/MessageBox.h"
#include "platform/UserLanguage.h"
#include "render/RenderTypes.h"
#include "render/TextureCache.h"

namespace vv {

namespace {

constexpr const char* kCaption = "Velvane 2";
constexpr const char* kPalettePath = "data/global/overlay/palette.act";

}  // namespace

Application::~Application() {
  // An application that started without shutting down still lets go of
  // the texture cache.
  if (textureCache_) TextureCache::Release();
}

void Application::AspectOf(int choice, float* width, float* height) {
  switch (choice) {
    case 1: *width = 16, *height = 10; break;
    case 2: *width = 16, *height = 9; break;
    case 3: *width = 5, *height = 4; break;
    default: *width = 4, *height = 3; break;
  }
}

int Application::LanguageFor(const LanguageVersion& version, int systemLanguageId) {
  const int primary = systemLanguageId & 0x3FF;
  for (const LanguageVersion::Entry& e : version.languages)
    if (e.id == primary) return e.file;
  return version.defaultLanguage;
}

void Application::ChooseDefaults(RenderDevice& device) {
  SettingsStore& settings = *SettingsStore::Instance();
  setup_.config.language = LanguageFor(version_, platform::UserLanguageId());
  setup_.config.tripleBuffer = 1;
  setup_.config.mipFilter = 2;
  settings.alphaBlend = 1;
  settings.sunFlare = 1;
  settings.trackDetail = 2;
  if (device.GetDeviceInfo()->flags & kCapsPixelShader20) {
    settings.textureQuality = 4;
    settings.visibility = 100;
    setup_.config.width = 1280, setup_.config.height = 1024, setup_.config.colorBits = 32;
  } else {
    settings.textureQuality = 2;
    settings.visibility = 50;
    setup_.config.width = 800, setup_.config.height = 600, setup_.config.colorBits = 16;
  }
  settings.SaveOptions(SettingsStore::kOptionsPath);
}

int Application::Start(bool showDialog, bool setupOnly) {
  // (The instance handle, the window's icon and its cursor are resources of
  // the executable on Windows; SDL's window has its own.)
  version_ = LanguageVersion::Read();
  MersenneTwister::Program().Seed(uint32_t(std::time(nullptr)));
  std::vector<int> languages;
  for (const LanguageVersion::Entry& e : version_.languages) languages.push_back(e.file);

  CreateRenderDevices(devices_);
  if (devices_.Empty()) {
    std::fprintf(stderr, "Velvane 2: no display adapter\n");
    return kNoAdapter;
  }
  // device.cfg against the machine: the dialog is wanted when the file is
  // missing or invalid, its choice no longer fits, or in setup-only mode.
  setup_.sound = SoundOutputs::Query();
  setup_.Prepare(DeviceConfig::kPath, devices_, languages, version_.defaultLanguage, setupOnly);
  if (!setup_.loaded || !setup_.fits) {
    ChooseDefaults(**devices_.begin());
    for (AdapterChoice& choice : setup_.adapters) choice.TakeConfig(setup_.config);
  }
  showDialog |= setup_.showDialog;
  PhraseTable* phrases = PhraseTable::Instance();
  if (phrases && !languages.empty()) phrases->Load(setup_.config.language);
  if (showDialog) {
    const int result = RunDialog(languages);
    if (result != kStarted || setupOnly) return result;
  }
  if (phrases && !languages.empty() && phrases->Load(setup_.config.language))
    SettingsStore::Instance()->language = setup_.config.language;

  const AdapterChoice* choice = setup_.Chosen();
  if (!choice) choice = &setup_.adapters.front();
  started_ = true;
  if (hooks_.prepareAudio) hooks_.prepareAudio(setup_.config);
  if (!OpenWindow(*choice)) return kFailed;
  // Defaults chosen for a software rasteriser take the low detail: it
  // draws every pixel on the processor, and the low detail's post chain
  // shades about a quarter of the high one's full-size pixels. Textures
  // there read the nearest mip level instead of blending two: half the
  // texel reads of every textured pixel, the largest share of the world's
  // and the cars' cost, for a picture that differs only where two levels
  // meet. The dialog's file keeps the choice once it has written one.
  if ((!setup_.loaded || !setup_.fits) && device_->SoftwareRasterizer()) {
    SettingsStore::Instance()->trackDetail = 0;
    SettingsStore::Instance()->SaveOptions(SettingsStore::kOptionsPath);
    setup_.config.mipFilter = DeviceConfig::kSoftwareMipFilter;
    if (FileExists(DeviceConfig::kPath, kOpenDiskOnly)) setup_.config.Save(DeviceConfig::kPath);
  }

  float aspectWidth = 4, aspectHeight = 3;
  AspectOf(setup_.config.aspect, &aspectWidth, &aspectHeight);
  device_->SetAspectRatio(aspectWidth, aspectHeight);
  device_->SetTextureQuality(SettingsStore::Instance()->textureQuality);
  SetFpuSinglePrecision();
  ApplyRenderOptions(*choice);
  device_->LoadShaders(shaderConstants_ ? "data/shader/shaderlib_pro.ini" : "data/shader/shaderlib_emu.ini",
                       "data/shader/");
  SetFpuSinglePrecision();
  if (textureCache_)
    textureCache_->Init();
  else
    textureCache_ = TextureCache::Acquire();
  if (setup_.config.postProcessing) device_->EnablePostProcessing();

  if (hooks_.openAudio) hooks_.openAudio(setup_.config);

  LoadPalette(kPalettePath, palette_);
  ready_ = true;
  if (hooks_.ready) hooks_.ready();
  return kStarted;
}

int Application::RunDialog(const std::vector<int>& languages) {
  if (!platform::HasDisplay()) {
    // Nobody could answer a dialog: go on with the defaults, unless the
    // dialog was all that was asked for.
    std::printf("Velvane 2: no display for the setup dialog; the default devices are used.\n");
    return kStarted;
  }
  SetupDialog dialog(setup_.config, setup_.adapters, setup_.chosen, setup_.sound, languages, SetupDialogServices());
  dialog.Init();
  const AdapterChoice* chosen = setup_.Chosen();
  const SetupDialog::Result result = RunSetupDialog(*(chosen ? chosen : &setup_.adapters.front())->device, dialog);
  if (result == SetupDialog::kOpen) {
    std::fprintf(stderr, "Velvane 2: the setup dialog could not open.\n");
    return kFailed;
  }
  if (result != SetupDialog::kPlay) return kQuitInDialog;
  setup_.config.Save(DeviceConfig::kPath);
  return kStarted;
}

bool Application::OpenWindow(const AdapterChoice& choice) {
  RenderDevice& device = *choice.device;
  device_ = &device;
  uint32_t flags = setup_.config.tripleBuffer ? uint32_t(kDeviceTwoBackBuffers) : 0u;
  if (choice.capabilities & kCapsPixelShader11) {
    flags |= kDevicePixelConstants;
    shaderConstants_ = true;
  }
  DisplayMode fallback;
  const DisplayMode& mode = choice.Mode() ? *choice.Mode() : fallback;
  if (device.CreateWindowAndDevice(nullptr, kCaption, mode, setup_.config.refreshRate,
                                   setup_.config.multisample, flags))
    return true;
  // A second try with one back buffer, which the settings then keep.
  device.Shutdown();
  setup_.config.tripleBuffer = 0;
  flags &= ~kDeviceTwoBackBuffers;
  if (device.CreateWindowAndDevice(nullptr, kCaption, mode, setup_.config.refreshRate,
                                   setup_.config.multisample, flags))
    return true;
  device.Shutdown();
  device_ = nullptr;
  std::fprintf(stderr, "Velvane 2: Cannot open display mode\n");
  platform::ShowErrorBox("Velvane 2 error", "Cannot open display mode");
  return false;
}

void Application::ApplyRenderOptions(const AdapterChoice& choice) {
  device_->SetRenderOption(kOptionMipFilter, setup_.config.mipFilter);
  device_->SetRenderOption(kOptionTextureFilter, choice.anisotropy > 1 ? 2 : 1);
  device_->SetRenderOption(kOptionAnisotropy, choice.anisotropy);
  scale2D_[0] = float(device_->BackBufferWidth()) / 1024.0f;
  scale2D_[1] = float(device_->BackBufferHeight()) / 768.0f;
  device_->SetRenderOption(kOptionDepthWrite, 0);
  device_->SetRenderOption(kOptionDepthCompare, kCompareAlways);
}

void Application::SetVisible(bool visible) {
  visible_ = visible;
  if (device_) device_->SetReady(visible);
}

void Application::HideCursorOverWindow() {
  if (visible_ && device_ && device_->DeviceReady())
    platform::GlWindow::ShowCursor(PointerState::Program().CursorWanted());
}

void Application::ShowCursorOverWindow(bool show) {
  PointerState::Program().SetCursorWanted(show);
  HideCursorOverWindow();
}

void Application::HandleEvent(const platform::Event& event) {
  using platform::WindowChange;
  PointerState& pointer = PointerState::Program();
  if (event.type == platform::Event::kMouseMove) pointer.Move(event.x, event.y);
  if (event.type == platform::Event::kMouseDown && event.button == platform::MouseButton::kLeft)
    pointer.PressLeft(event.x, event.y);
  if (event.type != platform::Event::kWindow) return;
  switch (event.window) {
    case WindowChange::kMinimized:
    case WindowChange::kHidden:
      SetVisible(false);
      break;
    case WindowChange::kShown:
    case WindowChange::kRestored:
    case WindowChange::kMaximized:
      SetVisible(true);
      break;
    case WindowChange::kFocusGained:
      active_ = true;
      HideCursorOverWindow();
      break;
    case WindowChange::kFocusLost:
      active_ = false;
      break;
    case WindowChange::kEnter:
      HideCursorOverWindow();
      break;
    case WindowChange::kClose:
      // As the quit event would: an event pushed now would only be seen by
      // the next pump (the queue ends a polling pass at what was queued).
      quit_ = true;
      break;
    default:
      break;
  }
}

bool Application::PumpMessages(bool wait) {
  timer_.Update();
  if (quit_) return false;
  platform::Event event;
  for (;;) {
    bool got = platform::EventPump::Poll(&event);
    if (!got) {
      if (!wait || visible_) break;
      // Minimised: sleep until the system has something for the window.
      got = platform::EventPump::Wait(&event, -1);
      if (!got) break;
    }
    if (event.type == platform::Event::kQuit) quit_ = true;
    else HandleEvent(event);
    if (quit_) break;
  }
  return !quit_;
}

void Application::Shutdown() {
  if (hooks_.stopping) hooks_.stopping();
  ready_ = false;
  if (device_) device_->Shutdown();
  device_ = nullptr;
  setup_.adapters.clear();
  FreeRenderDevices(devices_);
  if (textureCache_) TextureCache::Release();
  textureCache_ = nullptr;
  if (hooks_.closeAudio) hooks_.closeAudio();
}

}  // namespace vv
