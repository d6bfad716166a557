#pragma once

// The scripts' face of the front end: the global `GUI` (class "GUI", its
// own script fields allowed) with its 47 methods, and the phrase
// formatters WSPrintStringWithInteger and WSPrintStringWithFloat.

#include "script/Lua.h"

namespace vv {

class FrontEnd;

void RegisterFrontEndScript(lua_State* L, FrontEnd* frontEnd);

}  // namespace vv
