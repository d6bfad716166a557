#pragma once

// The render window: an SDL window with an OpenGL 3.3 core context. With
// SDL_VIDEODRIVER=offscreen it is a real context on Mesa's software
// renderer without any window system.

#include <string>

struct SDL_Window;

namespace vv::platform {

struct GlWindowParams {
  const char* caption = "";
  int display = 0;
  int width = 640;
  int height = 480;
  int refreshRate = 0;
  bool fullScreen = false;
  bool borderless = false;   // no caption or frame, at (0, 0)
  bool vsync = true;
};

class GlWindow {
 public:
  GlWindow() = default;
  ~GlWindow() { Destroy(); }
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;

  // Creates window and context and loads the GL entry points. On failure
  // returns false with the reason in Error(), leaving nothing behind.
  bool Create(const GlWindowParams& params);
  void Destroy();

  bool IsOpen() const { return window_ != nullptr; }
  SDL_Window* Handle() const { return window_; }
  // Size of the window's drawable in pixels.
  void DrawableSize(int* width, int* height) const;
  void Swap();
  // Makes this window's context the thread's current one (another window
  // made later took it over).
  void MakeCurrent();
  // Shows or hides the mouse cursor over the window; returns whether it is
  // shown now.
  static bool ShowCursor(bool show);
  const std::string& Error() const { return error_; }

 private:
  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  std::string error_;
};

}  // namespace vv::platform
