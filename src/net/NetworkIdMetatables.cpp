#include "net/NetworkIdMetatables.h"

#include <cstring>

#include "game/replication/ReplicatedIds.h"

namespace vv {

namespace {

// Lua calls __eq only for two userdata sharing it; a value too short for
// the compared words (made by other code) is equal to nothing.
template <size_t Compared>
int EqualWords(lua_State* L) {
  const void* a = lua_touserdata(L, 1);
  const void* b = lua_touserdata(L, 2);
  const bool whole = a && b && lua_objlen(L, 1) >= Compared && lua_objlen(L, 2) >= Compared;
  lua_pushboolean(L, whole && std::memcmp(a, b, Compared) == 0);
  return 1;
}

void SetMetatable(lua_State* L, const char* name, lua_CFunction eq) {
  lua_newtable(L);
  lua_pushcfunction(L, eq);
  lua_setfield(L, -2, "__eq");
  lua_setglobal(L, name);
}

}  // namespace

void RegisterIdMetatables(lua_State* L) {
  SetMetatable(L, kAddressMetatable, EqualWords<4>);
  SetMetatable(L, kUserIdMetatable, EqualWords<8>);
  SetMetatable(L, kSessionIdMetatable, EqualWords<4>);
}

}  // namespace vv
