#include "platform/GlWindow.h"

#include <SDL.h>
#include <malloc.h>

#include "platform/Display.h"
#include "platform/DriverStartAffinity.h"
#include "platform/Gl.h"

namespace vv::platform {
namespace {

// The software renderer allocates and frees large buffers many times a
// frame. With the allocator's adaptive defaults the freed top of the heap
// went back to the system each time and came back on the next use as fresh
// pages to fault in and zero: in four split-screen views that doubled or
// tripled a frame's time, more on some runs than on others. Freed memory up
// to 64 MB now stays in the process, and blocks up to 32 MB come from it.
bool KeepFreedMemory() {
#ifdef __GLIBC__
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
  return true;
}

}  // namespace

bool GlWindow::Create(const GlWindowParams& p) {
  Destroy();
  // The driver starts within the video subsystem, the library and the
  // first context, whichever loads it.
  DriverStartAffinity driverStart;
  if (!InitVideo()) {
    error_ = SDL_GetError();
    return false;
  }
  static const bool memoryKept = KeepFreedMemory();
  (void)memoryKept;
  // The GL library stays loaded for the life of the process: windows come
  // and go (a failed mode, a retry) without reloading the driver.
  static const bool libraryLoaded = SDL_GL_LoadLibrary(nullptr) == 0;
  if (!libraryLoaded) {
    error_ = SDL_GetError();
    return false;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // The scene is drawn into a framebuffer object of our own; the window's
  // buffer only receives the finished frame.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
  if (p.fullScreen) flags |= SDL_WINDOW_FULLSCREEN;
  if (p.borderless) flags |= SDL_WINDOW_BORDERLESS;
  int pos = p.borderless ? 0 : static_cast<int>(SDL_WINDOWPOS_UNDEFINED_DISPLAY(p.display));
  window_ = SDL_CreateWindow(p.caption, pos, pos, p.width, p.height, flags);
  if (!window_) {
    error_ = SDL_GetError();
    return false;
  }
  if (p.fullScreen) {
    SDL_DisplayMode mode{};
    mode.w = p.width;
    mode.h = p.height;
    mode.refresh_rate = p.refreshRate;
    SDL_DisplayMode closest;
    if (SDL_GetClosestDisplayMode(p.display, &mode, &closest)) SDL_SetWindowDisplayMode(window_, &closest);
  }
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    error_ = SDL_GetError();
    Destroy();
    return false;
  }
  const char* missing = nullptr;
  if (!gl::LoadFunctions(&missing)) {
    error_ = std::string("OpenGL entry point missing: ") + missing;
    Destroy();
    return false;
  }
  SDL_GL_SetSwapInterval(p.vsync ? 1 : 0);
  return true;
}

void GlWindow::Destroy() {
  if (context_) SDL_GL_DeleteContext(context_);
  context_ = nullptr;
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
}

void GlWindow::DrawableSize(int* width, int* height) const {
  *width = *height = 0;
  if (window_) SDL_GL_GetDrawableSize(window_, width, height);
}

bool GlWindow::ShowCursor(bool show) {
  SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
  return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

void GlWindow::MakeCurrent() {
  if (window_ && context_) SDL_GL_MakeCurrent(window_, context_);
}

void GlWindow::Swap() {
  if (window_) SDL_GL_SwapWindow(window_);
}

}  // namespace vv::platform
