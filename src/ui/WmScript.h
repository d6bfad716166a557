#pragma once

// The global `wm` that stands for the window manager in scripts, and the
// global wmNewWindowStyle. Scripts may store their own fields in `wm`; a
// field of a native function's name hides that function.

#include "script/Lua.h"

namespace vv {

class GuiResource;
class WindowManager;

void RegisterWmTable(lua_State* L, WindowManager& manager);

// The resource a script passed at the index: only a light userdata naming
// one of the manager's resources, so a stale or made-up pointer is null.
GuiResource* ScriptResource(lua_State* L, int index);

}  // namespace vv
