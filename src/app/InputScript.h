#pragma once

#include "script/Lua.h"

namespace vv {

// The script constants of the input devices: action ids
// (CONTROLLER_BUTTON_A ...), device types (CONTROLLER_TYPE_...), remap
// results (CONTROLLER_REMAP_...) and CONTROLLER_RIGHT_STICK.
void RegisterInputScriptConstants(lua_State* L);

// The global table `Input` (the input manager's queries, the devices and
// text entry) and the class of the devices it hands out, whose methods
// cover names, types, GUIDs, binding names, remapping, sensitivity, dead
// zone, saturation and the action-map file. The same names, types, GUIDs,
// bindings, remapping and settings are also plain functions of the table
// that take a controller's index in the list (a script error names the
// function and an index outside it); the constants above are fields of the
// table as well.
void RegisterInputScriptTable(lua_State* L);

}  // namespace vv
