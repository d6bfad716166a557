#pragma once

// What the widgets share to reach their scripts: a script event queued for
// the window itself (run at the manager's next dispatch), and the call of
// one of the window's script functions with arguments of the widget's own.

#include <functional>

#include "script/Lua.h"

namespace vv {

class Window;

// Posts a kind-15 event naming the function, with the value, targeted at
// the window; nothing without a window manager.
void PostScriptEvent(Window* window, const char* name, int value = 0);

// Calls the function of that name of the window's script object with the
// object and the arguments `push` leaves on the stack, protected (an error
// goes to the manager's error function). False, with nothing called, when
// the object has no such function or there is no script state. The stack
// is left as it was found.
bool CallWindowScriptFunction(Window& window, const char* name, const std::function<void(lua_State*)>& push);

}  // namespace vv
