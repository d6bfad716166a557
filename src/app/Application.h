#pragma once

// The program's one window-side object. Start turns the start-up data
// (version.ini, the device settings, the displays) into a running window
// with a render device, the audio output and the particle system; the
// message pump that the main loop calls every frame hands the window's
// events to it. The program's instance is program-wide (RefCounted); tests
// make their own.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "app/DeviceSetup.h"
#include "app/LanguageVersion.h"
#include "core/RefCounted.h"
#include "core/Timer.h"
#include "platform/Event.h"
#include "render/RenderDevice.h"

namespace vv {

class TextureCache;

class Application : public RefCounted<Application> {
 public:
  // Results of Start.
  static constexpr int kStarted = 1;
  static constexpr int kQuitInDialog = 2;
  static constexpr int kFailed = 0;
  static constexpr int kNoAdapter = -1;

  // What starts and stops with the window but belongs to later subsystems
  // (the audio output, the video player, the particles). Start-up installs
  // them, so that they keep their places in Start's and Shutdown's order;
  // an empty one is skipped.
  struct StartupHooks {
    // Once the devices are chosen, before the window opens: what of the
    // audio output can be made beside the window's start.
    std::function<void(const DeviceConfig& config)> prepareAudio;
    // After the texture cache and post-processing: the audio output with the
    // chosen devices.
    std::function<void(const DeviceConfig& config)> openAudio;
    // Last in Start, once the application is ready: videos may play, the
    // particle pool is made.
    std::function<void()> ready;
    // First in Shutdown: the particle pool goes, videos may no longer play.
    std::function<void()> stopping;
    // Last in Shutdown, after the renderer, adapters and texture cache.
    std::function<void()> closeAudio;
  };

  Application() = default;
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // kStarted when the window runs; kQuitInDialog when the setup dialog was
  // left with QUIT (and kStarted after its PLAY in setup-only mode); kFailed
  // when the dialog could not run or the window could not be opened;
  // kNoAdapter without any display.
  int Start(bool showDialog, bool setupOnly);
  // First-run choices for the device: language, buffering, quality, mode;
  // then the options are saved.
  void ChooseDefaults(RenderDevice& device);
  // One window event (the window procedure).
  virtual void HandleEvent(const platform::Event& event);
  // Takes every pending event. With `wait`, a hidden or minimised window
  // blocks until an event arrives (and goes on until it is visible again).
  // False once the quit event was seen.
  virtual bool PumpMessages(bool wait);
  // Releases what Start made: particles, renderer, adapters, texture cache,
  // audio.
  void Shutdown();
  void SetStartupHooks(StartupHooks hooks) { hooks_ = std::move(hooks); }
  // The cursor shows over the window (the menus) or hides there (races);
  // the mouse's moves and left presses reach PointerState either way.
  void ShowCursorOverWindow(bool show);

  bool QuitRequested() const { return quit_; }
  void RequestQuit() { quit_ = true; }
  bool Active() const { return active_; }
  bool Visible() const { return visible_; }
  bool ShaderConstants() const { return shaderConstants_; }
  bool Started() const { return started_; }
  bool Ready() const { return ready_; }
  Timer& GetTimer() { return timer_; }
  RenderDevice* Device() const { return device_; }
  const LanguageVersion& Version() const { return version_; }
  DeviceConfig& Config() { return setup_.config; }
  const DeviceSetup& Setup() const { return setup_; }
  float Scale2DX() const { return scale2D_[0]; }
  float Scale2DY() const { return scale2D_[1]; }
  const uint32_t* OverlayPalette() const { return palette_; }

  // The aspect ratio of a configured choice (width and height).
  static void AspectOf(int choice, float* width, float* height);
  // The language number for a system language id: the File of the first
  // entry whose Id is the id's primary language (its low 10 bits), else the
  // default language.
  static int LanguageFor(const LanguageVersion& version, int systemLanguageId);

 private:
  int RunDialog(const std::vector<int>& languages);
  bool OpenWindow(const AdapterChoice& choice);
  void ApplyRenderOptions(const AdapterChoice& choice);
  void SetVisible(bool visible);
  void HideCursorOverWindow();

  StartupHooks hooks_;
  Timer timer_;
  bool quit_ = false;
  bool active_ = false;
  bool visible_ = true;
  bool shaderConstants_ = false;
  bool started_ = false;
  bool ready_ = false;

  LanguageVersion version_;
  DeviceSetup setup_;
  RenderDeviceList devices_;
  RenderDevice* device_ = nullptr;
  TextureCache* textureCache_ = nullptr;  // held from Start to Shutdown
  float scale2D_[2] = {1, 1};
  uint32_t palette_[256] = {};
};

}  // namespace vv
