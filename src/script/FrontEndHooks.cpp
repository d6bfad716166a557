#include "script/FrontEndHooks.h"

#include <chrono>

#include "core/File.h"
#include "script/FSM.h"
#include "script/ScriptHost.h"

namespace vv {

namespace {

int g_menuContexts[MenuContexts::kSlots] = {MenuContexts::kNone, MenuContexts::kNone};

struct Loading {
  LoadingProgress::Redraw redraw = nullptr;
  void* user = nullptr;
  LoadingProgress::Clock clock = nullptr;
  uint64_t lastRedraw = 0;
  bool drawn = false;
  float progress = 0;
};
Loading g_loading;

uint64_t SteadyMs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

void PageLoadRedraw() { LoadingProgress::RedrawIfDue(); }

}  // namespace

void MenuContexts::Set(int slot, int id) {
  if (slot >= 0 && slot < kSlots) g_menuContexts[slot] = id;
}

void MenuContexts::Clear(int slot) { Set(slot, kNone); }

int MenuContexts::ActiveId() {
  for (int id : g_menuContexts)
    if (id != kNone) return id;
  return kNone;
}

void LoadingProgress::Begin(Redraw redraw, void* user, Clock clock) {
  g_loading = Loading{redraw, user, clock ? clock : SteadyMs, 0, false, 0};
  SetPageLoadHook(PageLoadRedraw);
}

void LoadingProgress::End() {
  SetPageLoadHook(nullptr);
  g_loading = Loading{};
}

bool LoadingProgress::Active() { return g_loading.redraw != nullptr; }

void LoadingProgress::RedrawIfDue() {
  if (!g_loading.redraw) return;
  uint64_t now = g_loading.clock();
  if (g_loading.drawn && now - g_loading.lastRedraw < kRedrawIntervalMs) return;
  g_loading.drawn = true;
  g_loading.lastRedraw = now;
  g_loading.redraw(g_loading.progress, g_loading.user);
}

void LoadingProgress::Advance(float fraction) {
  g_loading.progress += fraction;
  if (g_loading.progress > 1) g_loading.progress = 1;
  RedrawIfDue();
}

float LoadingProgress::Progress() { return g_loading.progress; }

void UpdateFrontEndScripts(uint32_t frameMs) { FSM::UpdateAll(float(frameMs) * 0.001f); }

int RunFrontEndMainScript(ScriptHost& host, const char* fileName, ScriptLoadHook hook) {
  g_scriptLoadHook = hook;
  int status = host.RunFile(fileName);
  g_scriptLoadHook = ScriptLoadHook{};
  return status;
}

}  // namespace vv
