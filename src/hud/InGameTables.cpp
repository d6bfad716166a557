/*
 * Reads picture rectangles from Lua globals into a RectTable of plain numbers. ReadRectTableFile
 * runs the script and hands its state to ReadRectTable, which takes the texture size first and
 * then one rectangle for each key. The helpers work on the top of the Lua stack, so the order of
 * pushes and pops matters.
 */
#include "hud/InGameTables.h"

#include <cmath>
#include <string>

#include "core/FatalError.h"
#include "render/SpriteAtlas.h"
#include "script/Lua.h"
#include "script/ScriptState.h"

namespace vv {

namespace {

// The number at index i of the table on the top of the stack.
float NumberAt(lua_State* L, int i, const char* path, const std::string& key) {
  lua_rawgeti(L, -1, i);
  // Checks the type itself because lua_tonumber would also accept a string that looks like a
  // number.
  if (lua_type(L, -1) != LUA_TNUMBER)
    FatalError("'%s': %s has no number at place %d", path, key.c_str(), i);
  const double value = lua_tonumber(L, -1);
  lua_pop(L, 1);
  if (!std::isfinite(value) || std::fabs(value) > double(kMaxAtlasTexels))
    FatalError("'%s': %s has %g at place %d, not a number within %g texels", path, key.c_str(), value, i,
               double(kMaxAtlasTexels));
  return float(value);
}

// Pushes the table of the global or of the key of the table on the top.
void PushTable(lua_State* L, const char* path, const std::string& key, const char* field) {
  // With a field, the parent table must be on the top of the stack and key serves only the error
  // text; without one, key is the global's name.
  if (field) lua_getfield(L, -1, field);
  else lua_getglobal(L, key.c_str());
  if (!lua_istable(L, -1)) FatalError("'%s': %s is missing or not a table", path, key.c_str());
}

}  // namespace

RectTable ReadRectTable(ScriptState& state, const char* path, const char* name, const char* const* keys,
                        size_t count) {
  lua_State* L = state.State();
  const int top = lua_gettop(L);
  RectTable out;
  const std::string sizeKey = std::string(name) + "_size";
  PushTable(L, path, sizeKey, nullptr);
  out.width = NumberAt(L, 1, path, sizeKey);
  out.height = NumberAt(L, 2, path, sizeKey);
  // Drops the size table and returns the stack to the caller's height.
  lua_settop(L, top);
  // Texture coordinates divide by the size.
  if (!(out.width > 0) || !(out.height > 0))
    FatalError("'%s': %s is %g x %g; the texture has no size", path, sizeKey.c_str(), double(out.width),
               double(out.height));
  PushTable(L, path, name, nullptr);
  // Keys past the 16 slots are not read, and slots without a key stay zero.
  for (size_t k = 0; k < count && k < std::size(out.rects); ++k) {
    const std::string key = std::string(name) + "." + keys[k];
    PushTable(L, path, key, keys[k]);
    for (int i = 0; i < 4; ++i) out.rects[k][size_t(i)] = NumberAt(L, i + 1, path, key);
    // Brings the parent table back to the top for the next key.
    lua_pop(L, 1);
  }
  lua_settop(L, top);
  return out;
}

RectTable ReadRectTableFile(const char* path, const char* name, const char* const* keys, size_t count) {
  ScriptState state("unnamed");
  state.RunFile(path, 0);
  return ReadRectTable(state, path, name, keys, count);
}

}  // namespace vv
