#pragma once

// The GUI benchmarks' common ground: a window manager over a fresh script
// state, in its menu, drawing into a recording renderer. Scenes of
// particular widgets build on it.

#include "RecordingRenderer.h"
#include "render/Renderer.h"
#include "script/ScriptHost.h"
#include "ui/WindowManager.h"

namespace vv::bench {

class GuiBenchScene {
 public:
  GuiBenchScene() {
    host_ = ScriptHost::Acquire();
    host_->Init();
    SetCurrentRenderer(&renderer);
    manager = WindowManager::Acquire();
    manager->Init(host_->State());
    manager->EnterMenu();
  }
  ~GuiBenchScene() {
    WindowManager::Release();
    SetCurrentRenderer(nullptr);
    ScriptHost::Release();
  }
  GuiBenchScene(const GuiBenchScene&) = delete;
  GuiBenchScene& operator=(const GuiBenchScene&) = delete;

  lua_State* State() const { return host_->State(); }

  test::RecordingRenderer renderer;
  WindowManager* manager = nullptr;

 private:
  ScriptHost* host_ = nullptr;
};

}  // namespace vv::bench
