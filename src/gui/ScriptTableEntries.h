#pragma once

// Reading the array tables of Lua-syntax data files whose counts come from
// the file itself.

#include <algorithm>

#include "script/Lua.h"
#include "script/ScriptValue.h"

namespace vv {

inline bool IsScriptTable(const ScriptValue& v) { return lua_istable(v.State(), v.Index()); }

// Runs read on entries 1..count of the table that are tables. The count is
// bounded by the entries the table holds, and a missing entry is skipped.
template <typename Read>
void ForEachTableEntry(const ScriptValue& table, int count, Read read) {
  if (!IsScriptTable(table)) return;
  const int present = std::min(count, int(lua_objlen(table.State(), table.Index())));
  for (int i = 1; i <= present; ++i) {
    ScriptValue entry = table.GetIndex(i);
    if (IsScriptTable(entry)) read(entry);
    table.RestoreTop();
  }
}

}  // namespace vv
