#pragma once

// Stand-in: until the career's own menus (classes, cups, events and their
// results) come, the career page reaches the career through one script
// function, Career.StartNextRace(): it sets up the career's next race (the
// cup under way, else the first open one, in the garage car of its class)
// and begins it, or answers false when the career has no cup open.

#include "script/Lua.h"

namespace vv {

void RegisterCareerMenuScript(lua_State* L);

}  // namespace vv
