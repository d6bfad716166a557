#pragma once

// The script face shared by every window class: the window methods, the
// check that takes a window from a script, and the registration of a class
// whose scripts create windows by calling it with a property table.

#include "script/ClassBind.h"
#include "ui/Window.h"

namespace vv {

// The methods every window class answers, listed before the class's own.
ScriptRegistration* WindowMethods();

// The window whose script object is at the index; null for the object of a
// window already removed (menu scripts keep such references); the type
// error naming the class for any other value.
Window* CheckWindow(lua_State* L, int index);

// Registers the base class "Window" that every window class derives from.
void RegisterWindowBase(lua_State* L);

// Creates a T from the property table (argument 1) and returns its script
// object. The window tree owns the window.
template <class T>
int ConstructWindow(lua_State* L) {
  lua_settop(L, 1);
  T* window = new T();
  window->InitFromScript(L);
  PushScriptObject(L, window);
  return 1;
}

// Registers T under `name` with the window methods and its own (which win),
// object variables on, and collection that never deletes the window; a
// class that native code alone makes gets no script constructor.
template <class T>
void RegisterWindowClass(lua_State* L, const char* name, ScriptRegistration* own = nullptr,
                         bool scriptsConstruct = true) {
  ScriptClassOptions options;
  options.objectVariables = true;
  if (scriptsConstruct) options.constructor = &ConstructWindow<T>;
  options.base = &ScriptClassDescriptor<Window>();
  options.deleteOnCollect = false;
  if (own) RegisterScriptClass<T>(L, name, {WindowMethods(), own}, options);
  else RegisterScriptClass<T>(L, name, {WindowMethods()}, options);
}

}  // namespace vv
