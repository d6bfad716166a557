#pragma once

// The few services of the front end that the script host relies on, kept
// small so that the host can be built and tested before the front end: the
// menu-context slots, the per-frame update of the state machines and the
// loading of the front end's main script.

#include <cstdint>

#include "script/ScriptState.h"

namespace vv {

class ScriptHost;

// Two slots for the script menus' contexts, each known by an integer id.
// Timers started by scripts belong to the context of the first slot when it
// is set, else to that of the second.
class MenuContexts {
 public:
  static constexpr int kSlots = 2;
  static constexpr int kNone = -1;
  static void Set(int slot, int id);
  static void Clear(int slot);
  // The id of the first set slot, or kNone.
  static int ActiveId();
};

// The front end's per-frame update of the script state machines.
void UpdateFrontEndScripts(uint32_t frameMs);

// Runs the front end's main script with the load hook set for the time of
// the loading (it moves the loading screen on), then clears the hook.
int RunFrontEndMainScript(ScriptHost& host, const char* fileName, ScriptLoadHook hook);

}  // namespace vv
