/*
 * Turns script calls into animations on the current manager. Each Add function finds the manager,
 * checks its choices, and wraps what is to change in a new target that the manager owns once Add
 * has it. It then fills in the entry through the new handle, because Add leaves times and values
 * at zero. The script gets the handle back and can ask later whether that animation is still
 * active.
 */
#include "ui/AnimatedWindowScript.h"

#include "script/ScriptNumber.h"
#include "ui/AnimatedWindowManager.h"
#include "ui/ScriptAnimationTarget.h"
#include "ui/WindowAnimationTarget.h"
#include "ui/WindowClass.h"

namespace vv {

namespace {

AnimatedWindowManager& Manager(lua_State* L) {
  AnimatedWindowManager* manager = AnimatedWindowManager::Current();
  if (!manager) luaL_error(L, "no animated-window manager");
  return *manager;
}

float Number(lua_State* L, int index) { return ScriptNumberToFloat(L, index); }

// A number is (x, 0); a table {x, y}.
GuiPoint Point(lua_State* L, int index) {
  if (!lua_istable(L, index)) return {Number(L, index), 0};
  lua_rawgeti(L, index, 1);
  lua_rawgeti(L, index, 2);
  const GuiPoint point{Number(L, -2), Number(L, -1)};
  lua_pop(L, 2);
  return point;
}

// luaL_error does not return, so callers get a value from low to high inclusive. The fallback -1
// lies below both ranges used here.
int CheckedChoice(lua_State* L, int index, int low, int high, const char* function, const char* what) {
  const int value = ScriptNumberToInt(L, index, -1);
  if (value < low || value > high) luaL_error(L, "%s: invalid %s %d", function, what, value);
  return value;
}

// window, kind, easing, start, end, duration, delay, handle to replace.
int AddAnimatedWindow(lua_State* L) {
  AnimatedWindowManager& manager = Manager(L);
  // Kinds 1 to 4 pass; kAnimateColour (5) raises an error, being for native callers.
  const int kind = CheckedChoice(L, 2, kAnimatePosition, kAnimateValue, "AddAnimatedWindow", "kind");
  const int easing = CheckedChoice(L, 3, kEaseLinear, kEaseLoop, "AddAnimatedWindow", "easing");
  // The object of a removed window animates nothing.
  Window* window = nullptr;
  // lua_getmetatable pushes nothing when there is no metatable, so the pop belongs inside the
  // branch. A userdata without one ends in the -1 result.
  if (lua_type(L, 1) == LUA_TUSERDATA && lua_getmetatable(L, 1)) {
    lua_pop(L, 1);
    window = CheckWindow(L, 1);
  }
  if (!window) return lua_pushnumber(L, -1), 1;
  if (const int replaced = ScriptNumberToInt(L, 8, -1); replaced != -1) manager.RemoveLikeHandle(replaced);
  const int handle = manager.Add(new WindowAnimationTarget(window), kind, easing, true);
  // The setter takes the end before the start, while the script gives the start at 4 and the end
  // at 5.
  manager.SetVectorAnimation(handle, Point(L, 5), Point(L, 4), Number(L, 6));
  manager.SetDelay(handle, Number(L, 7));
  lua_pushnumber(L, handle);
  return 1;
}

// object, getter, setter, easing, start, end, duration.
int AddAnimatedValue(lua_State* L) {
  AnimatedWindowManager& manager = Manager(L);
  const int easing = CheckedChoice(L, 4, kEaseLinear, kEaseLoop, "AddAnimatedValue", "easing");
  // Fills missing arguments with nil and drops extra ones, so indices 1 to 7 all exist for the
  // target and the readers below.
  lua_settop(L, 7);
  auto* target = new ScriptAnimationTarget(L, 1, 2, 3, manager.ScriptErrorFunction());
  const int handle = manager.Add(target, kAnimateValue, easing, true);
  manager.SetScalarAnimation(handle, Point(L, 5).x, Point(L, 6).x, Number(L, 7));
  lua_pushnumber(L, handle);
  return 1;
}

int IsAnimationActive(lua_State* L) {
  AnimatedWindowManager* manager = AnimatedWindowManager::Current();
  // Without a manager the answer is false, where the Add functions raise an error.
  lua_pushboolean(L, manager && manager->IsActive(ScriptNumberToInt(L, 1, -1)));
  return 1;
}

}  // namespace

void RegisterAnimationScript(lua_State* L) {
  const struct {
    const char* name;
    int value;
  } constants[] = {{"ANIM_POSITION", kAnimatePosition}, {"ANIM_SIZE", kAnimateSize},
                   {"ANIM_ALPHA", kAnimateAlpha},       {"ANIM_VALUE", kAnimateValue},
                   {"INTERP_LINEAR", kEaseLinear},      {"INTERP_POW", kEasePow},
                   {"INTERP_LOOP", kEaseLoop}};
  for (const auto& c : constants) {
    lua_pushnumber(L, c.value);
    lua_setglobal(L, c.name);
  }
  lua_register(L, "AddAnimatedWindow", AddAnimatedWindow);
  lua_register(L, "AddAnimatedValue", AddAnimatedValue);
  lua_register(L, "IsAnimationActive", IsAnimationActive);
}

}  // namespace vv
