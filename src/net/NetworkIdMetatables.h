#pragma once

// The metatables that make id values comparable with == in scripts: the
// globals "NETIDMETA" (network ids, 28 bytes, equal when their first
// 32-bit words are), "USERIDMETA" (user ids, 8 bytes, both words) and
// "SESSIDMETA" (session ids, 4 bytes). Each holds only __eq; the values
// themselves come from the replicated members and the session lists.

#include "script/Lua.h"

namespace vv {

void RegisterIdMetatables(lua_State* L);

}  // namespace vv
