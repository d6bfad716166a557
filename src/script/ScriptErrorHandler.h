#pragma once

#include <cstddef>

#include "script/Lua.h"

namespace vv {

// The message handler of every protected script call of the game. A script
// error at run time cannot be recovered from: the handler writes the error's
// position, its message and a stack trace with the failing function's local
// values to standard error, then ends the process with "Runtime error".
// The error of a script budget that has been passed goes back to the
// budget's owner (see ScriptBudget.h).
int ScriptErrorHandler(lua_State* L);

// The panic function of every script state: an error raised outside any
// protected call ends the process the same way.
int ScriptPanic(lua_State* L);

// Writes "local values:" of the innermost script function and the stack
// traceback from `level` outwards into out (cut to size), NUL-terminated.
void BuildScriptTraceback(lua_State* L, int level, char* out, size_t size);

}  // namespace vv
