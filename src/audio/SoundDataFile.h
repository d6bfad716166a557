#pragma once

// Reading the sound data files (script data files of globals): a global
// number with its default when the file leaves it out, and a table that may
// be missing or something else.

#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

inline float GlobalFloat(ScriptState& file, const char* name, float otherwise) {
  lua_State* L = file.State();
  ScriptValue v = file.GetGlobal(name);
  const float value = lua_isnumber(L, v.Index()) ? float(lua_tonumber(L, v.Index())) : otherwise;
  file.Pop(1);
  return value;
}

// The value at the slot when it is a table; else an empty table put in its
// place, whose fields all read as missing.
inline ScriptValue AsTable(const ScriptValue& v) {
  lua_State* L = v.State();
  if (!lua_istable(L, v.Index())) {
    lua_newtable(L);
    lua_replace(L, v.Index());
  }
  return v;
}

}  // namespace vv
