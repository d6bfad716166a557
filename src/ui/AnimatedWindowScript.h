#pragma once

// The scripts' face of the current animated-window manager: the globals
// AddAnimatedWindow, AddAnimatedValue and IsAnimationActive, and the
// constants ANIM_* (kinds) and INTERP_* (easing curves).

#include "script/Lua.h"

namespace vv {

void RegisterAnimationScript(lua_State* L);

}  // namespace vv
