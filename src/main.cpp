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

#include "app/CommandLine.h"
#include "app/InputManager.h"
#include "app/InputScript.h"
#include "app/LanguageVersion.h"
#include "app/PhraseTable.h"
#include "app/SettingsStore.h"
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
  // The phrases of the edition's default language (until the application
  // object chooses the player's language).
  if (vv::PhraseTable::LanguageCount() > 0) {
    vv::LanguageVersion version = vv::LanguageVersion::Read();
    settings.productVersion = version.productVersion;
    if (vv::PhraseTable::Load(version.defaultLanguage)) settings.language = version.defaultLanguage;
  }
  // The scripts' view of the message queue.
  vv::MessageQueue* queue = vv::MessageQueue::Acquire();
  auto* events = new vv::ScriptEventInterface(L, *queue);

  vv::RenderDeviceList devices;
  vv::CreateRenderDevices(devices);
  if (devices.Empty()) vv::FatalError("Cannot open display mode");
  vv::RenderDevice* device = *devices.begin();
  const vv::DisplayMode mode = ChooseMode(*device);
  uint32_t flags = vv::kDeviceWindowed | vv::kDeviceTwoBackBuffers;
  const bool pixelShaders = (device->GetDeviceInfo()->flags & vv::kCapsPixelShader11) != 0;
  if (pixelShaders) flags |= vv::kDevicePixelConstants;
  if (!device->CreateWindowAndDevice(nullptr, "Velvane 2", mode, 0, 0, flags)) {
    // A second try with one back buffer before giving up.
    device->Shutdown();
    flags &= ~vv::kDeviceTwoBackBuffers;
    if (!device->CreateWindowAndDevice(nullptr, "Velvane 2", mode, 0, 0, flags))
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
  vv::FreeRenderDevices(devices);
  delete events;  // before its script state closes
  vv::MessageQueue::Release();
  vv::PhraseTable::Unload();
  vv::ScriptHost::Release();
  vv::ShutdownFileSystem();
  vv::UnloadPropertyDatabase();
  return 0;
}
