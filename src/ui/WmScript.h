#pragma once

// The global `wm` that stands for the window manager in scripts, and the
// global wmNewWindowStyle. Scripts may store their own fields in `wm`; a
// field of a native function's name hides that function.

#include "script/Lua.h"
#include "script/ScriptRegistration.h"

namespace vv {

class GuiResource;
class WindowManager;

void RegisterWmTable(lua_State* L, WindowManager& manager);

// A global full userdata standing for a native object, as `wm` does: the
// fields scripts store in it go to its own variables table, which is read
// first, then the functions of the list. The metatable is kept in the
// registry under the name. Returns a registry reference to the userdata.
int RegisterScriptObject(lua_State* L, const char* name, void* object, ScriptRegistration* functions);
// The object of such a userdata at the index (null once unregistered); the
// type error naming it for any other value.
void* ScriptObjectPointer(lua_State* L, int index, const char* name);
// The global becomes nil and the userdata a script kept stands for nothing.
void UnregisterScriptObject(lua_State* L, const char* name, int reference);

// The resource a script passed at the index: only a light userdata naming
// one of the manager's resources, so a stale or made-up pointer is null.
GuiResource* ScriptResource(lua_State* L, int index);

}  // namespace vv
