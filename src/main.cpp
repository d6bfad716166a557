// velvane2: the game. For now it brings up the services that exist, opens
// its window and presents frames for a few seconds; each subsystem joins the
// start-up as it is built.
//
//   velvane2 [--frames N]     present N frames and leave (also VELVANE_FRAMES)

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/CommandLine.h"
#include "app/InputManager.h"
#include "app/InputScript.h"
#include "app/DeviceSetup.h"
#include "app/LanguageVersion.h"
#include "app/PhraseTable.h"
#include "app/SettingsStore.h"
#include "app/SetupDialogView.h"
#include "core/FatalError.h"
#include "core/File.h"
#include "core/MessageQueue.h"
#include "core/PropertyDbFile.h"
#include "core/QfsManager.h"
#include "core/SmallBlockHeap.h"
#include "core/Timer.h"
#include "platform/MessageBox.h"
#include "render/Font.h"
#include "render/FontRegistry.h"
#include "render/RenderDevice.h"
#include "script/ScriptEventInterface.h"
#include "script/ScriptHost.h"

namespace {

constexpr int kRunMilliseconds = 3000;

// Frames to present, or 0 to run for kRunMilliseconds.
long FramesWanted(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], "--frames")) return std::max(0L, std::strtol(argv[i + 1], nullptr, 10));
  if (const char* env = std::getenv("VELVANE_FRAMES")) return std::max(0L, std::strtol(env, nullptr, 10));
  return 0;
}

// The mode the window opens in: 800 x 600 where the display offers it, else
// its first mode.
vv::DisplayMode ChooseMode(const vv::RenderDevice& device) {
  vv::DisplayMode mode;
  mode.width = 800;
  mode.height = 600;
  mode.colorBits = 32;
  mode.raw = {800, 600, 0, vv::platform::DisplayFormat::X8R8G8B8};
  for (const auto& m : device.Modes())
    if (m->width == 800 && m->height == 600) return *m;
  return mode;
}

}  // namespace

int main(int argc, char** argv) {
  vv::SetFatalDisplay(&vv::platform::ShowErrorBox);
  vv::GetSmallBlockHeap();
  vv::Timer timer;
  // The game's data: the archives of the list files, patches last so that
  // they override; then the property database, which may come from them.
  int mounted = vv::MountArchiveList("filesystem");
  mounted += vv::MountArchiveList("patch");
  std::printf("Velvane 2: %d archive%s mounted.\n", mounted, mounted == 1 ? "" : "s");
  vv::LoadBinaryDatabase(vv::kPropertyDbPath);
  // The scripts' state, with the database binding now that it is loaded.
  vv::ScriptHost* host = vv::ScriptHost::Acquire();
  if (!host->Init()) vv::FatalError("Out of script memory starting the script host");
  lua_State* L = host->State();
  // The settings with their defaults and script table, the languages, the
  // command line, then the player's options, which may use all of them.
  vv::SettingsStore& settings = vv::SettingsStore::Instance();
  settings.SetDefaults();
  settings.RegisterScriptTable(L);
  vv::PhraseTable::LoadLanguageList();
  vv::CommandLine& commandLine = vv::CommandLine::Instance();
  commandLine.Parse(vv::JoinArguments(argc, argv).c_str());
  commandLine.RegisterScriptTable(L);
  vv::RegisterInputScriptConstants(L);
  vv::RegisterInputScriptTable(L);
  settings.LoadOptions(vv::SettingsStore::kOptionsPath, L);
  // The edition's languages and default language.
  std::vector<int> languages;
  int defaultLanguage = 0;
  if (vv::PhraseTable::LanguageCount() > 0) {
    vv::LanguageVersion version = vv::LanguageVersion::Read();
    settings.productVersion = version.productVersion;
    defaultLanguage = version.defaultLanguage;
    for (const auto& entry : version.languages) languages.push_back(entry.file);
  }
  // The scripts' view of the message queue.
  vv::MessageQueue* queue = vv::MessageQueue::Acquire();
  auto* events = new vv::ScriptEventInterface(L, *queue);
  vv::RenderDeviceList devices;
  auto shutdown = [&] {
    vv::FreeRenderDevices(devices);
    delete events;  // before its script state closes
    vv::MessageQueue::Release();
    vv::PhraseTable::Unload();
    vv::ScriptHost::Release();
    vv::ShutdownFileSystem();
    vv::UnloadPropertyDatabase();
  };

  // The devices: device.cfg against the machine, and the setup dialog when
  // the file is missing or invalid, its choice no longer fits, or the
  // command line asks for it.
  const bool setupOnly = commandLine.FindOption("setup") >= 0 || commandLine.FindOption("-setup") >= 0;
  vv::CreateRenderDevices(devices);
  if (devices.Empty()) vv::FatalError("Cannot open display mode");
  vv::DeviceSetup setup;
  setup.sound = vv::SoundOutputs::Query();
  setup.Prepare(vv::DeviceConfig::kPath, devices, languages, defaultLanguage, setupOnly);
  if (!languages.empty()) vv::PhraseTable::Load(setup.config.language);
  if (setup.showDialog && !vv::platform::HasDisplay()) {
    // Nobody could answer a dialog: go on with the defaults, unless the
    // dialog was all that was asked for.
    std::printf("Velvane 2: no display for the setup dialog; the default devices are used.\n");
    if (setupOnly) {
      shutdown();
      return 0;
    }
  } else if (setup.showDialog) {
    vv::SetupDialog dialog(setup.config, setup.adapters, setup.chosen, setup.sound, languages,
                           vv::SetupDialogServices());
    dialog.Init();
    const vv::SetupDialog::Result result = vv::RunSetupDialog(*setup.Chosen()->device, dialog);
    if (result == vv::SetupDialog::kOpen) std::fprintf(stderr, "Velvane 2: the setup dialog could not open.\n");
    if (result == vv::SetupDialog::kPlay) setup.config.Save(vv::DeviceConfig::kPath);
    if (result != vv::SetupDialog::kPlay || setupOnly) {
      shutdown();
      return 0;
    }
  }
  if (!languages.empty() && vv::PhraseTable::Load(setup.config.language)) settings.language = setup.config.language;

  const vv::AdapterChoice& adapter = *setup.Chosen();
  vv::RenderDevice* device = adapter.device;
  const vv::DisplayMode mode = adapter.Mode() ? *adapter.Mode() : ChooseMode(*device);
  uint32_t flags = vv::kDeviceWindowed;
  if (setup.config.tripleBuffer) flags |= vv::kDeviceTwoBackBuffers;
  const bool pixelShaders = (adapter.capabilities & vv::kCapsPixelShader11) != 0;
  if (pixelShaders) flags |= vv::kDevicePixelConstants;
  const int refresh = setup.config.refreshRate, multisample = setup.config.multisample;
  if (!device->CreateWindowAndDevice(nullptr, "Velvane 2", mode, refresh, multisample, flags)) {
    // A second try with one back buffer before giving up.
    device->Shutdown();
    setup.config.tripleBuffer = 0;
    flags &= ~vv::kDeviceTwoBackBuffers;
    if (!device->CreateWindowAndDevice(nullptr, "Velvane 2", mode, refresh, multisample, flags))
      vv::FatalError("Cannot open display mode");
  }
  device->LoadShaders(pixelShaders ? "data/shader/shaderlib_pro.ini" : "data/shader/shaderlib_emu.ini",
                      "data/shader/");
  std::printf("Velvane 2: %s, %d x %d.\n", device->GetAdapterName(), device->BackBufferWidth(),
              device->BackBufferHeight());
  vv::AddAllFonts(vv::ScriptHost::Instance()->State(), vv::kFontsFile);
  vv::Font* font = vv::GetFontRegistry().Find("Medium");

  // The keyboard (and its action map in the save folder) once the window
  // exists.
  vv::InputManager* input = vv::InputManager::Acquire();
  input->Init();

  settings.SaveOptions(vv::SettingsStore::kOptionsPath);

  const long frames = FramesWanted(argc, argv);
  timer.Reset();
  bool quit = false;
  while (!quit) {
    input->Poll();
    SDL_Event event;
    while (SDL_PollEvent(&event))
      if (event.type == SDL_QUIT) quit = true;
    timer.Update();
    // A slow pulse of the clear colour shows that frames are presented.
    const float t = float(timer.GetTotal()) / 1000.0f;
    const uint32_t level = uint32_t(40.0f + 30.0f * std::sin(t * 3.0f));
    device->BeginScene(t);
    device->Clear(0xFF000000u | level << 8 | (level / 2), 1.0f, vv::kClearTarget | vv::kClearDepth);
    if (font) font->DrawString(u"Velvane 2: text in the demo font", 24.0f, 24.0f);
    device->EndScene();
    if (!device->Present()) break;
    queue->Process(timer.GetDeltaMs());
    input->EndFrame();
    if (frames > 0 ? long(device->FrameCount()) >= frames : timer.GetTotal() >= kRunMilliseconds) quit = true;
  }
  settings.SaveOptions(vv::SettingsStore::kOptionsPath);
  std::printf("Velvane 2: %u frame%s presented.\n", device->FrameCount(), device->FrameCount() == 1 ? "" : "s");
  input->Shutdown();
  vv::InputManager::Release();
  vv::GetFontRegistry().DestroyFonts();
  shutdown();
  return 0;
}
