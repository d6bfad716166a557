/*
 * Gives scripts the global object "wm", through which they drive the window manager: focus,
 * events, resources, menus, text input and the set of active windows. A call is looked up by
 * ScriptObjectIndex, which prefers fields set by scripts, and the native it finds converts its
 * stack arguments and turns to the current manager. Resources travel as light userdata and are
 * checked against the manager's list before use, while windows travel as script objects or
 * handles. The same registration helpers serve other native objects: registering builds the object
 * and its metatable, and unregistering empties its pointer so that copies still held by scripts
 * can be recognised.
 */
#include "ui/WmScript.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/PhraseTable.h"
#include "render/Font.h"
#include "script/ClassBind.h"
#include "script/ScriptNumber.h"
#include "script/ScriptWideString.h"
#include "ui/GuiResource.h"
#include "ui/WindowClass.h"
#include "ui/WindowManager.h"

namespace vv {

namespace {

// Serves both as the global's name and as the registry key of its metatable.
constexpr const char* kWmClass = "wm";

WindowManager& Manager(lua_State* L) {
  WindowManager* manager = WindowManager::Current();
  // luaL_error does not return, so the dereference below is reached only with a manager.
  if (!manager) luaL_error(L, "wm: no window manager");
  return *manager;
}

float Number(lua_State* L, int index) {
  const float value = lua_type(L, index) == LUA_TNUMBER ? float(lua_tonumber(L, index)) : 0.0f;
  return std::isfinite(value) ? value : 0.0f;
}

// A window argument: null for nil, a removed window's object or another
// value that is not a window.
Window* WindowArgument(lua_State* L, int index) {
  // Light userdata has a type of its own and is turned away here, so a resource pointer is not
  // taken for a window.
  if (lua_type(L, index) != LUA_TUSERDATA) return nullptr;
  // lua_getmetatable pushes nothing when there is no metatable, so the pop belongs only after
  // success.
  if (!lua_getmetatable(L, index)) return nullptr;
  lua_pop(L, 1);
  return CheckWindow(L, index);
}

// Pushes the window's script object, making one for a window that has none.
void PushWindow(lua_State* L, Window* window) { PushScriptObject(L, window); }

// Wide text, or the phrase of a number.
std::u16string TextArgument(lua_State* L, int index) {
  // A number is looked up as a phrase. A negative one, or a missing phrase table, gives kNoText
  // instead of an error.
  if (lua_type(L, index) == LUA_TNUMBER) {
    const int number = ScriptNumberToInt(L, index, -1);
    const PhraseTable* phrases = PhraseTable::Instance();
    return phrases && number >= 0 ? std::u16string(phrases->Get(number)) : PhraseTable::kNoText;
  }
  return ReadScriptWString(L, index);
}

GuiResource* RequiredResource(lua_State* L, int index, const char* function) {
  GuiResource* resource = ScriptResource(L, index);
  // Raises a script error under the function's name, so callers need no null test. The message
  // says parameter 1, so this suits functions that take the resource first.
  if (!resource) luaL_error(L, "%s: Invalid parameter 1", function);
  return resource;
}

int RepostEvent(lua_State* L) {
  Manager(L).RepostCurrentEvent();
  return 0;
}

int SetFocus(lua_State* L) {
  WindowManager& manager = Manager(L);
  Window* window = WindowArgument(L, 1);
  // A number is taken as a handle, so both forms that GetFocus returns can be passed back.
  // Anything unrecognised reaches the manager as null.
  if (!window && lua_type(L, 1) == LUA_TNUMBER) window = manager.FindWindowByHandle(uint32_t(ScriptNumberToInt(L, 1)));
  manager.SetFocus(window);
  return 0;
}

int GetFocus(lua_State* L) {
  Window* focus = Manager(L).FocusWindow();
  if (!focus) return lua_pushnil(L), 1;
  // Only an object that already exists is used; none is made for the focus window, and its handle
  // is returned as a number instead.
  ClassBind::GetCachedObject(L, focus);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_pushnumber(L, focus->Handle());
  }
  return 1;
}

int GetFocusHandle(lua_State* L) {
  Window* focus = Manager(L).FocusWindow();
  if (focus) lua_pushnumber(L, focus->Handle());
  else lua_pushnil(L);
  return 1;
}

int SetStatusText(lua_State* L) {
  WindowManager& manager = Manager(L);
  // The text travels in an event posted with no window. It is also registered as wm.SetToolTip, so
  // both names do the same.
  GuiEvent* event = manager.NewEvent(kGuiStatusText);
  event->text = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : "";
  manager.PostEvent(event, nullptr, nullptr);
  return 0;
}

int NewResource(lua_State* L) {
  WindowManager& manager = Manager(L);
  if (lua_gettop(L) < 3) luaL_error(L, "wmNewResource: Invalid number of arguments");
  const int kind = ScriptNumberToInt(L, 1);
  const char* name = luaL_checkstring(L, 2);
  // A known name returns the existing resource, and the kind, path and colour of this call are
  // ignored. Repeating a call therefore makes no second resource.
  if (GuiResource* existing = manager.FindResource(name)) {
    lua_pushlightuserdata(L, existing);
    return 1;
  }
  const std::string path = lua_type(L, 3) == LUA_TSTRING ? lua_tostring(L, 3) : "";
  GuiResource* resource;
  if (kind == kResourceColor) {
    // Without a table as the fourth argument the colour stays 0, with alpha 0.
    uint32_t c[4] = {0, 0, 0, 0};
    if (lua_istable(L, 4))
      for (int i = 0; i < 4; ++i) {
        lua_rawgeti(L, 4, i + 1);
        // Clamping comes before the unsigned conversion, since -1 would otherwise become a huge
        // number and spill into the other bytes of the word.
        c[i] = uint32_t(std::clamp(ScriptNumberToInt(L, -1), 0, 255));
        lua_pop(L, 1);
      }
    // A colour is made in the ready state. {255, 0, 0, 128} gives 0x80FF0000.
    resource = new GuiResource(name, kind, path, kResourceReady, c[3] << 24 | c[0] << 16 | c[1] << 8 | c[2]);
  } else {
    resource = new GuiResource(name, kind, path);
    // The fourth argument is the kind a sub-image takes once loaded, and
    // for the other kinds the kind itself (BITMAP when absent).
    const int fourth = lua_type(L, 4) == LUA_TNUMBER ? ScriptNumberToInt(L, 4) : 0;
    if (kind == kResourceSubBitmap) resource->SetKindAfterLoad(fourth);
    else resource->SetKind(fourth);
  }
  // A refused resource still belongs to this function and must be deleted here; an accepted one
  // must not be, as its pointer goes to the script.
  if (!manager.AddResource(resource)) {
    delete resource;
    return lua_pushnil(L), 1;
  }
  lua_pushlightuserdata(L, resource);
  return 1;
}

int LoadResources(lua_State* L) {
  Manager(L).LoadResources();
  return 0;
}

int SetSubCoordinates(lua_State* L) {
  // The resource is checked first, so a bad one raises an error even when the second argument is
  // no table, which by itself just ends the call.
  GuiResource* resource = RequiredResource(L, 1, "wmSetSubCoordinates");
  if (!lua_istable(L, 2)) return 0;
  float v[4];
  for (int i = 0; i < 4; ++i) {
    lua_rawgeti(L, 2, i + 1);
    v[i] = Number(L, -1);
    lua_pop(L, 1);
  }
  resource->SetSubRect(v[0], v[1], v[2], v[3]);
  return 0;
}

int SetOriginalImageSize(lua_State* L) {
  GuiResource* resource = RequiredResource(L, 1, "wmSetOriginalImageSize");
  if (!lua_istable(L, 2)) return 0;
  lua_rawgeti(L, 2, 1);
  lua_rawgeti(L, 2, 2);
  // The width was pushed first and so lies at -2. Neither value is popped, because Lua discards
  // what is left when a function returns 0 results.
  resource->SetOriginalSize(Number(L, -2), Number(L, -1));
  return 0;
}

int GetResource(lua_State* L) {
  GuiResource* resource = lua_type(L, 1) == LUA_TSTRING ? Manager(L).FindResource(lua_tostring(L, 1)) : nullptr;
  if (resource) lua_pushlightuserdata(L, resource);
  else lua_pushnil(L);
  return 1;
}

int GetResourceSize(lua_State* L) {
  // A missing argument is an error, while a name or pointer the manager does not know gives nil.
  if (lua_isnoneornil(L, 1)) luaL_error(L, "wmGetResourceSize: Invalid parameter 1");
  GuiResource* resource = lua_type(L, 1) == LUA_TSTRING ? Manager(L).FindResource(lua_tostring(L, 1))
                                                        : ScriptResource(L, 1);
  if (!resource) return lua_pushnil(L), 1;
  lua_createtable(L, 2, 0);
  lua_pushnumber(L, resource->Width());
  lua_rawseti(L, -2, 1);
  lua_pushnumber(L, resource->Height());
  lua_rawseti(L, -2, 2);
  return 1;
}

int DeleteResource(lua_State* L) {
  Manager(L).DeleteResource(RequiredResource(L, 1, "wmDeleteResource"));
  return 0;
}

// Both take their window as the last argument, so that wm:F(w) and
// wm.F(w) work alike.
int ActivateWindow(lua_State* L) {
  WindowManager& manager = Manager(L);
  if (lua_isnoneornil(L, lua_gettop(L))) luaL_error(L, "wmActivateWindow: Invalid parameter 1");
  Window* window = WindowArgument(L, lua_gettop(L));
  // Only a window without a parent is activated, so a second call for an active window adds
  // nothing and posts no second show event.
  if (!window || window->Parent() || window == manager.RootWindow()) return 0;
  manager.RootWindow()->AddChild(window);
  manager.PostEvent(manager.NewEvent(kGuiShow), window, nullptr);
  return 0;
}

int DeactivateWindow(lua_State* L) {
  WindowManager& manager = Manager(L);
  if (lua_isnoneornil(L, lua_gettop(L))) luaL_error(L, "wmDeactivateWindow: Invalid parameter 1");
  Window* window = WindowArgument(L, lua_gettop(L));
  // Only a direct child of the root is taken out; a window nested in another one is left alone.
  // The window is not deleted and can be activated again.
  if (!window || window->Parent() != manager.RootWindow()) return 0;
  manager.RootWindow()->RemoveChild(window);
  manager.PostEvent(manager.NewEvent(kGuiHide), window, nullptr);
  return 0;
}

int RemoveWindow(lua_State* L) {
  // The window is read from index 1, so this is called with a dot, as wm.RemoveWindow(w), unlike
  // the two functions above.
  if (Window* window = WindowArgument(L, 1)) Manager(L).RemoveWindow(window);
  return 0;
}

int QuitMenu(lua_State* L) {
  Manager(L).QuitMenu(ScriptNumberToInt(L, 1));
  return 0;
}

int SetExclusive(lua_State* L) {
  // Nil is passed on as null, not rejected.
  Manager(L).SetExclusive(WindowArgument(L, 1));
  return 0;
}

int EnterMenu(lua_State* L) {
  Manager(L).EnterMenu();
  return 0;
}

int GetMenuResult(lua_State* L) {
  lua_pushnumber(L, Manager(L).MenuResult());
  return 1;
}

int GetWindow(lua_State* L) {
  const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
  Window* window = name ? Manager(L).FindWindowByName(name) : nullptr;
  if (!window) return lua_pushnil(L), 1;
  ClassBind::GetCachedObject(L, window);
  // A window that exists but has no script object is an error here, whereas GetWindowByHandle
  // makes one. The count in the message leaves out the nil just pushed.
  if (lua_isnil(L, -1))
    luaL_error(L, "luaGetWindow: invalid window name '%s' top=%d", name, lua_gettop(L) - 1);
  return 1;
}

int GetWindowByHandle(lua_State* L) {
  const char* text = lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER ? lua_tostring(L, 1) : nullptr;
  char* end = nullptr;
  const unsigned long handle = text ? std::strtoul(text, &end, 10) : 0;
  // The whole text must be a number, so "12ab" is refused. The upper limit matters where unsigned
  // long has 64 bits: 4294967296 would otherwise be cut to handle 0.
  Window* window = text && end != text && *end == '\0' && handle <= 0xFFFFFFFFul
                       ? Manager(L).FindWindowByHandle(uint32_t(handle))
                       : nullptr;
  if (!window) return lua_pushnil(L), 1;
  PushWindow(L, window);
  return 1;
}

int SetTextInput(lua_State* L) {
  Manager(L).SetTextInput(TextArgument(L, 1));
  return 0;
}

int GetTextInput(lua_State* L) {
  PushScriptWString(L, Manager(L).TextInput().c_str());
  return 1;
}

int ResetTextInput(lua_State* L) {
  Manager(L).SetTextInput(u"");
  return 0;
}

// Width and height of the text at font scale 1.
bool Extents(lua_State* L, float* width, float* height) {
  const std::u16string text = TextArgument(L, 1);
  GuiResource* resource = ScriptResource(L, 2);
  Font* font = resource ? resource->GetFont() : nullptr;
  *width = *height = 0;
  // Both results were set to 0 above, so the callers can ignore the return value and still push
  // defined numbers.
  if (!font) return false;
  const float scale = GlobalFontScale();
  // The scale is global, so it is put back right after measuring; a return added in between would
  // leave later text at scale 1.
  SetGlobalFontScale(1.0f);
  font->MeasureText(text.c_str(), width, height, false, true);
  SetGlobalFontScale(scale);
  return true;
}

int GetTextWidth(lua_State* L) {
  float width, height;
  Extents(L, &width, &height);
  lua_pushnumber(L, width);
  return 1;
}

int GetTextExtents(lua_State* L) {
  float width, height;
  Extents(L, &width, &height);
  lua_pushnumber(L, width);
  lua_pushnumber(L, height);
  return 2;
}

int SetGlobalAlpha(lua_State* L) {
  // A value that is no number counts as 0, and no range is applied here.
  Manager(L).SetGlobalAlpha(Number(L, 1));
  return 0;
}

int SetResourceFade(lua_State* L) {
  WindowManager& manager = Manager(L);
  GuiResource* resource = ScriptResource(L, 1);
  if (!resource) return 0;
  // The number is rounded first: 0.4 stops the pulse, while 0.5 and -1 start it. The start time
  // comes from the clock that wm.GetTime reports.
  if (std::lround(Number(L, 2)) != 0) resource->StartPulse(manager.GetTime());
  else resource->StopPulse();
  return 0;
}

int SetResourceColor(lua_State* L) {
  GuiResource* resource = ScriptResource(L, 1);
  if (!resource) return 0;
  uint32_t c[4];
  // Components are separate arguments from index 2 on, as bytes and without a fraction form: (300,
  // -5, 0, 255) gives 0xFFFF0000. A missing one reads as index past the top.
  for (int i = 0; i < 4; ++i) c[i] = uint32_t(std::clamp(ScriptNumberToInt(L, 2 + i), 0, 255));
  resource->SetColor(c[3] << 24 | c[0] << 16 | c[1] << 8 | c[2]);
  return 0;
}

int GetTime(lua_State* L) {
  lua_pushnumber(L, Manager(L).GetTime());
  return 1;
}

// ScriptObjectIndex gets this list by address through its closure, so it must outlive the script
// state, as a static array does.
ScriptRegistration g_wmFunctions[] = {
    {"RepostEvent", RepostEvent, 0},
    {"SetFocus", SetFocus, 0},
    {"GetFocus", GetFocus, 0},
    {"GetFocusHandle", GetFocusHandle, 0},
    {"SetStatusText", SetStatusText, 0},
    {"SetToolTip", SetStatusText, 0},
    {"NewResource", NewResource, 0},
    {"LoadResources", LoadResources, 0},
    {"SetSubCoordinates", SetSubCoordinates, 0},
    {"SetOriginalImageSize", SetOriginalImageSize, 0},
    {"GetResource", GetResource, 0},
    {"GetResourceSize", GetResourceSize, 0},
    {"DeleteResource", DeleteResource, 0},
    {"ActivateWindow", ActivateWindow, 0},
    {"DeactivateWindow", DeactivateWindow, 0},
    {"RemoveWindow", RemoveWindow, 0},
    {"QuitMenu", QuitMenu, 0},
    {"SetExclusive", SetExclusive, 0},
    {"EnterMenu", EnterMenu, 0},
    {"GetMenuResult", GetMenuResult, 0},
    {"GetWindow", GetWindow, 0},
    {"GetWindowByHandle", GetWindowByHandle, 0},
    {"SetTextInput", SetTextInput, 0},
    {"GetTextInput", GetTextInput, 0},
    {"ResetTextInput", ResetTextInput, 0},
    {"GetTextWidth", GetTextWidth, 0},
    {"GetTextExtents", GetTextExtents, 0},
    {"SetGlobalAlpha", SetGlobalAlpha, 0},
    {"SetResourceFade", SetResourceFade, 0},
    {"SetResourceColor", SetResourceColor, 0},
    {"GetTime", GetTime, 0},
    kScriptListEnd,
};

// Script fields first, then the natives of the list in upvalue 1.
int ScriptObjectIndex(lua_State* L) {
  lua_getmetatable(L, 1);
  lua_getfield(L, -1, kScriptVariablesTable);
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  // A script field hides a native of the same name, and false counts as set. A key that is no
  // string cannot name a native, so its nil is returned as it is.
  if (!lua_isnil(L, -1) || lua_type(L, 2) != LUA_TSTRING) return 1;
  ScriptRegistration* lists[1] = {static_cast<ScriptRegistration*>(lua_touserdata(L, lua_upvalueindex(1)))};
  return ClassBind::PushMethod(lua_tostring(L, 2), lists, L, 1);
}

// A full userdata has no fields of its own, so assignments go to a table in its metatable. Setting
// wm.GetTime to a function hides the native, and setting it to nil uncovers it again.
int ScriptObjectNewIndex(lua_State* L) {
  lua_getmetatable(L, 1);
  lua_getfield(L, -1, kScriptVariablesTable);
  lua_pushvalue(L, 2);
  lua_pushvalue(L, 3);
  lua_rawset(L, -3);
  return 0;
}

int NewWindowStyle(lua_State* L) {
  // Registered as the global wmNewWindowStyle rather than as a method of wm, so the name is the
  // first argument.
  Manager(L).NewWindowStyle(lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : "");
  return 0;
}

}  // namespace

GuiResource* ScriptResource(lua_State* L, int index) {
  WindowManager* manager = WindowManager::Current();
  if (!manager || lua_type(L, index) != LUA_TLIGHTUSERDATA) return nullptr;
  auto* resource = static_cast<GuiResource*>(lua_touserdata(L, index));
  const auto& all = manager->Resources();
  // The pointer is only compared with the listed ones and is not dereferenced, so one that is no
  // longer in the list simply gives null.
  return std::find(all.begin(), all.end(), resource) != all.end() ? resource : nullptr;
}

int RegisterScriptObject(lua_State* L, const char* name, void* object, ScriptRegistration* functions) {
  *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = object;
  lua_newtable(L);
  lua_pushstring(L, name);
  lua_setfield(L, -2, "__name");
  lua_newtable(L);
  lua_setfield(L, -2, kScriptVariablesTable);
  // The list's address becomes upvalue 1 of the lookup closure, so objects with different lists
  // can share ScriptObjectIndex.
  lua_pushlightuserdata(L, functions);
  lua_pushcclosure(L, ScriptObjectIndex, 1);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, ScriptObjectNewIndex);
  lua_setfield(L, -2, "__newindex");
  lua_pushvalue(L, -1);
  // ScriptObjectPointer recognises objects by this entry. Registering another object under the
  // same name replaces it, and the earlier object then fails that check.
  lua_setfield(L, LUA_REGISTRYINDEX, name);
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_setglobal(L, name);
  // luaL_ref pops the last copy of the object, which leaves the stack as it was. The caller owns
  // the reference and must release it.
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

void* ScriptObjectPointer(lua_State* L, int index, const char* name) {
  bool ours = false;
  if (lua_type(L, index) == LUA_TUSERDATA && lua_getmetatable(L, index)) {
    lua_getfield(L, LUA_REGISTRYINDEX, name);
    // Identity is compared, without metamethods, so another userdata that merely carries the same
    // "__name" is not accepted.
    ours = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
  }
  if (!ours) luaL_typerror(L, index, name);
  // This is null once the object was unregistered, as the metatable stays in the registry and the
  // check still passes. Callers must test for it.
  return *static_cast<void**>(lua_touserdata(L, index));
}

void UnregisterScriptObject(lua_State* L, const char* name, int reference) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
  // Scripts may hold the object in variables of their own, so its pointer is emptied. This must
  // come before luaL_unref, after which the reference no longer leads to the object.
  if (lua_type(L, -1) == LUA_TUSERDATA) *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
  lua_pop(L, 1);
  luaL_unref(L, LUA_REGISTRYINDEX, reference);
  lua_pushnil(L);
  lua_setglobal(L, name);
}

void RegisterWmTable(lua_State* L, WindowManager& manager) {
  // The reference is released at once, since the global itself keeps the object alive. The natives
  // here do not read the stored pointer; they ask for the current manager on each call.
  luaL_unref(L, LUA_REGISTRYINDEX, RegisterScriptObject(L, kWmClass, &manager, g_wmFunctions));
  lua_register(L, "wmNewWindowStyle", NewWindowStyle);
}

}  // namespace vv
