/*
 * Gives widgets two routes into a window's Lua script. PostScriptEvent queues an event for the
 * manager to dispatch later, while CallWindowScriptFunction calls at once and restores the stack.
 * The second route runs the function lookup inside lua_pcall as well, so an error raised while
 * indexing the object reaches the same handler as one in the function itself.
 */
#include "ui/widgets/WidgetScriptEvents.h"

#include "script/ClassBind.h"
#include "ui/GuiEvent.h"
#include "ui/Window.h"
#include "ui/WindowManager.h"

namespace vv {

namespace {

// Run protected: 1 the object, 2 the function's name, then the arguments.
// Answers whether the function was there.
int LookUpAndCall(lua_State* L) {
  // Taken before the lookup pushes anything; the 2 are the object and the name.
  const int arguments = lua_gettop(L) - 2;
  lua_getfield(L, 1, lua_tostring(L, 2));
  if (!lua_isfunction(L, -1)) {
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_insert(L, 1);   // function, object, name, arguments
  lua_remove(L, 3);   // function, object, arguments
  // The object goes first as the function's self, hence the extra one; results are dropped.
  lua_call(L, arguments + 1, 0);
  lua_pushboolean(L, 1);
  return 1;
}

}  // namespace

void PostScriptEvent(Window* window, const char* name, int value) {
  WindowManager* manager = WindowManager::Current();
  if (!manager || !window) return;
  GuiEvent* event = manager->NewEvent(kGuiScriptEvent, {}, int32_t(value));
  event->text = name;
  manager->PostEvent(event, window, nullptr);
}

bool CallWindowScriptFunction(Window& window, const char* name, const std::function<void(lua_State*)>& push) {
  WindowManager* manager = WindowManager::Current();
  lua_State* L = manager ? manager->ScriptState() : nullptr;
  if (!L || !name) return false;
  const int top = lua_gettop(L);
  const int object = ClassBind::GetCachedObject(L, &window);
  bool indexable = lua_istable(L, object);
  if (lua_type(L, object) == LUA_TUSERDATA && lua_getmetatable(L, object)) {
    lua_pop(L, 1);
    indexable = true;
  }
  bool called = false;
  if (indexable) {
    lua_pushcfunction(L, manager->ScriptErrorFunction());
    const int handler = lua_gettop(L);
    lua_pushcfunction(L, LookUpAndCall);
    lua_pushvalue(L, object);
    lua_pushstring(L, name);
    const int before = lua_gettop(L);
    if (push) push(L);
    // The 2 are the object and the name under `before`: if `push` leaves 3 values, 5 go to
    // LookUpAndCall.
    const int arguments = lua_gettop(L) - before + 2;
    if (lua_pcall(L, arguments, 1, handler) == 0) called = lua_toboolean(L, -1) != 0;
  }
  lua_settop(L, top);
  return called;
}

}  // namespace vv
