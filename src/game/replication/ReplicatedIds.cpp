/*
 * Moves fixed-size id bytes between C++ and Lua userdata, checking type and exact size on the way
 * back.
 */
#include "game/replication/ReplicatedIds.h"

namespace vv {

void PushIdBlock(lua_State* L, const uint8_t* bytes, size_t size, const char* metatableGlobal) {
  void* block = lua_newuserdata(L, size);
  std::memcpy(block, bytes, size);
  lua_getglobal(L, metatableGlobal);
  if (lua_istable(L, -1))
    lua_setmetatable(L, -2);
  else
    lua_pop(L, 1);
}

const uint8_t* CheckIdBlock(lua_State* L, int index, size_t size, const char* metatableGlobal) {
  // The size is compared, not the metatable; luaL_error does not return, so callers get a full
  // block.
  if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != size)
    luaL_error(L, "a %s id of %d bytes expected", metatableGlobal, int(size));
  return static_cast<const uint8_t*>(lua_touserdata(L, index));
}

}  // namespace vv
