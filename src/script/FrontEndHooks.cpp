/*
 * Keeps the menu-context ids, passes the frame time on to the state machines and brackets a script
 * run with the global load hook.
 */
#include "script/FrontEndHooks.h"

#include "script/FSM.h"
#include "script/ScriptHost.h"

namespace vv {

namespace {

int g_menuContexts[MenuContexts::kSlots] = {MenuContexts::kNone, MenuContexts::kNone};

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

// The machines count in seconds: a frame of 16 ms passes 0.016.
void UpdateFrontEndScripts(uint32_t frameMs) { FSM::UpdateAll(float(frameMs) * 0.001f); }

int RunFrontEndMainScript(ScriptHost& host, const char* fileName, ScriptLoadHook hook) {
  g_scriptLoadHook = hook;
  int status = host.RunFile(fileName);
  // Cleared whatever the status, or the global hook would stay set for later loads.
  g_scriptLoadHook = ScriptLoadHook{};
  return status;
}

}  // namespace vv
