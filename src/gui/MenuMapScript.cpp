// The functions of the global `MenuMap`, each taking the map first.

#include <cmath>

#include "gui/MenuMap.h"
#include "script/ClassBind.h"
#include "script/ScriptNumber.h"
#include "script/ScriptValue.h"
#include "ui/WmScript.h"

namespace vv {

namespace {

// Registration, removal and the check of argument 1 must all use this same name.
constexpr const char* kMenuMapName = "MenuMap";

// The map of argument 1: the type error naming MenuMap for anything else;
// null once the map is gone.
MenuMap* Self(lua_State* L) { return static_cast<MenuMap*>(ScriptObjectPointer(L, 1, kMenuMapName)); }

float Number(lua_State* L, int index) { return ScriptNumberToFloat(L, index); }

// Element i (1-based) of the table at index as a number, 0 when absent.
float Element(lua_State* L, int table, int i) {
  // Anything but a table reads as 0, so a missing pair becomes (0, 0) and a missing uv table four
  // zeros.
  if (!lua_istable(L, table)) return 0;
  lua_rawgeti(L, table, i);
  const float value = Number(L, -1);
  lua_pop(L, 1);
  return value;
}

GuiPoint Pair(lua_State* L, int table) { return {Element(L, table, 1), Element(L, table, 2)}; }

// A 1-based column and row of the grid, as 0-based; outside it a script
// error naming the function.
void Cell(lua_State* L, int columnIndex, int rowIndex, const char* function, int* column, int* row) {
  const int c = ScriptNumberToInt(L, columnIndex), r = ScriptNumberToInt(L, rowIndex);
  // luaL_error does not return, so callers can use column and row unchecked after the call. Column
  // 6, row 4 is the last cell and becomes 5 and 3.
  if (c < 1 || c > MenuMap::kColumns || r < 1 || r > MenuMap::kRows)
    luaL_error(L, "MenuMap.%s: no section at column %d, row %d (the grid is %d x %d)", function, c, r,
               MenuMap::kColumns, MenuMap::kRows);
  *column = c - 1;
  *row = r - 1;
}

int Enable(lua_State* L) {
  if (MenuMap* map = Self(L)) map->Enable();
  return 0;
}

int Disable(lua_State* L) {
  if (MenuMap* map = Self(L)) map->Disable();
  return 0;
}

int Reset(lua_State* L) {
  if (MenuMap* map = Self(L)) map->Reset();
  return 0;
}

int AddBackground(lua_State* L) {
  MenuMap* map = Self(L);
  int column, row;
  // The cell is checked before the map, so a bad column or row is a script error even once the map
  // is gone.
  Cell(L, 2, 3, "AddBackground", &column, &row);
  const float uv[4] = {Element(L, 6, 1), Element(L, 6, 2), Element(L, 6, 3), Element(L, 6, 4)};
  // Arguments: map, column, row, {w, h}, resource, {four uv values}.
  if (map) map->AddBackground(column, row, Pair(L, 4), ScriptResource(L, 5), uv);
  return 0;
}

// (x, y, [animate]) or ({x, y}, [animate]); animated unless told not to.
int SetMapPosition(lua_State* L) {
  MenuMap* map = Self(L);
  if (!map) return 0;
  // The table form is one argument shorter, which moves the animate flag from index 4 to 3.
  const bool table = lua_istable(L, 2);
  const GuiPoint position = table ? Pair(L, 2) : GuiPoint{Number(L, 2), Number(L, 3)};
  const int flag = table ? 3 : 4;
  map->SetMapPosition(position, lua_isnoneornil(L, flag) || ScriptValue(L, flag).ToBool());
  return 0;
}

int GetMapPosition(lua_State* L) {
  MenuMap* map = Self(L);
  if (!map) return 0;
  // During a move this is the eased point reached so far, not the target.
  lua_pushnumber(L, map->MapPosition().x);
  lua_pushnumber(L, map->MapPosition().y);
  return 2;
}

int SetMapZoom(lua_State* L) {
  MenuMap* map = Self(L);
  const float zoom = Number(L, 2);
  // The zoom divides every position.
  if (!(zoom >= 0.001f && zoom <= 1000.0f)) luaL_error(L, "MenuMap.SetMapZoom: zoom %f is out of range", double(zoom));
  // Only a number can turn the animation off: 0 does, while nil, true and false all animate.
  const bool animate = lua_type(L, 3) != LUA_TNUMBER || std::lround(lua_tonumber(L, 3)) == 1;
  if (map) map->SetMapZoom(zoom, animate);
  return 0;
}

int SetMenu(lua_State* L) {
  // The last argument is the menu, whatever their count; nil there leaves the map without a menu
  // reference.
  if (MenuMap* map = Self(L)) map->SetMenu(L, lua_gettop(L));
  return 0;
}

// ({x, y}, {w, h}, resource, group, [extra], column, row) -> key
int AddWindow(lua_State* L) {
  MenuMap* map = Self(L);
  // The optional value is recognised by the argument count alone: with it the column and row are
  // at 7 and 8, without it at 6 and 7, and the record's value is -1.
  const bool extra = lua_gettop(L) >= 8;
  const int cell = extra ? 7 : 6;
  int column, row;
  Cell(L, cell, cell + 1, "AddWindow", &column, &row);
  if (!map) return 0;
  const int key = map->AddWindow(Pair(L, 2), Pair(L, 3), ScriptResource(L, 4), ScriptNumberToInt(L, 5),
                                 extra ? ScriptNumberToInt(L, 6, -1) : -1, column, row);
  // The map gives a negative key only when there is no window manager; real keys count up from 0.
  if (key < 0) luaL_error(L, "MenuMap.AddWindow: no window manager");
  lua_pushnumber(L, key);
  return 1;
}

int RemoveWindow(lua_State* L) {
  // Keys are never negative, so -1 matches no window and nothing is removed.
  if (MenuMap* map = Self(L)) map->RemoveWindow(ScriptNumberToInt(L, 2, -1));
  return 0;
}

int GetWindowPosition(lua_State* L) {
  MenuMap* map = Self(L);
  const MenuMap::WindowRecord* record = map ? map->FindWindow(ScriptNumberToInt(L, 2, -1)) : nullptr;
  if (!record) {
    // Two nils rather than none, so a script that unpacks x and y gets the same number of results
    // either way. Positions are relative to the window's section, as AddWindow took them.
    lua_pushnil(L);
    lua_pushnil(L);
    return 2;
  }
  lua_pushnumber(L, record->position.x);
  lua_pushnumber(L, record->position.y);
  return 2;
}

int SetWindowPosition(lua_State* L) {
  MenuMap* map = Self(L);
  // Left at -1 when argument 4 is no table, which tells the map to keep the window's section.
  int column = -1, row = -1;
  if (lua_istable(L, 4)) {
    lua_rawgeti(L, 4, 1);
    lua_rawgeti(L, 4, 2);
    // Both elements were pushed just before, so the column is at -2 and the row at -1; the pop
    // below restores the stack.
    Cell(L, -2, -1, "SetWindowPosition", &column, &row);
    lua_pop(L, 2);
  }
  if (map) map->SetWindowPosition(ScriptNumberToInt(L, 2, -1), Pair(L, 3), column, row);
  return 0;
}

// (group, -, -, duration, step)
int FadeWindowGroup(lua_State* L) {
  // Arguments 3 and 4 are accepted and ignored; the duration is at 5 and the step at 6, both in
  // seconds of the map's clock.
  if (MenuMap* map = Self(L)) map->FadeWindowGroup(ScriptNumberToInt(L, 2), Number(L, 5), Number(L, 6));
  return 0;
}

int SetWindowGroupVisible(lua_State* L) {
  // Only a value that converts to 1 shows the group; any other number hides it.
  if (MenuMap* map = Self(L)) map->SetWindowGroupVisible(ScriptNumberToInt(L, 2), ScriptNumberToInt(L, 3) == 1);
  return 0;
}

int SetSelectedWindow(lua_State* L) {
  if (MenuMap* map = Self(L)) map->SetSelectedWindow(ScriptNumberToInt(L, 2, -1));
  return 0;
}

int SetSelectorResource(lua_State* L) {
  if (MenuMap* map = Self(L)) map->SetSelectorResource(ScriptResource(L, 2));
  return 0;
}

int DrawSelector(lua_State* L) {
  // A missing argument switches the selector off, unlike the animate flags, where a missing one
  // means on.
  if (MenuMap* map = Self(L)) map->SetDrawSelector(!lua_isnoneornil(L, 2) && ScriptValue(L, 2).ToBool());
  return 0;
}

// A function can be called from scripts only through its entry here, and the end marker must stay
// last.
ScriptRegistration g_menuMapFunctions[] = {
    {"Enable", Enable, 0},
    {"Disable", Disable, 0},
    {"Reset", Reset, 0},
    {"AddBackground", AddBackground, 0},
    {"SetMapPosition", SetMapPosition, 0},
    {"GetMapPosition", GetMapPosition, 0},
    {"SetMapZoom", SetMapZoom, 0},
    {"SetMenu", SetMenu, 0},
    {"AddWindow", AddWindow, 0},
    {"RemoveWindow", RemoveWindow, 0},
    {"GetWindowPosition", GetWindowPosition, 0},
    {"SetWindowPosition", SetWindowPosition, 0},
    {"FadeWindowGroup", FadeWindowGroup, 0},
    {"SetWindowGroupVisible", SetWindowGroupVisible, 0},
    {"SetSelectedWindow", SetSelectedWindow, 0},
    {"SetSelectorResource", SetSelectorResource, 0},
    {"DrawSelector", DrawSelector, 0},
    kScriptListEnd,
};

}  // namespace

// The map keeps the returned reference and hands it back to UnregisterMenuMapObject when it is
// destroyed.
int RegisterMenuMapObject(lua_State* L, MenuMap* map) {
  return RegisterScriptObject(L, kMenuMapName, map, g_menuMapFunctions);
}

void UnregisterMenuMapObject(lua_State* L, int object) { UnregisterScriptObject(L, kMenuMapName, object); }

}  // namespace vv
