#include "game/replication/ReplicatedIds.h"

#include <cstring>

#include "core/BitStream.h"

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
  if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != size)
    luaL_error(L, "a %s id of %d bytes expected", metatableGlobal, int(size));
  return static_cast<const uint8_t*>(lua_touserdata(L, index));
}

template <typename Traits>
void ReplicatedIdBlock<Traits>::WriteBits(BitStream& stream, bool) {
  stream.WriteBits(value_.data(), uint32_t(Traits::kBytes * 8));
}
template <typename Traits>
void ReplicatedIdBlock<Traits>::ReadBits(BitStream& stream) {
  Block value{};
  stream.ReadBits(value.data(), uint32_t(Traits::kBytes * 8));
  Set(value);
}
template <typename Traits>
bool ReplicatedIdBlock<Traits>::CheckBits(BitStream& stream) const {
  return SkipBits(stream, uint32_t(Traits::kBytes * 8));
}
template <typename Traits>
void ReplicatedIdBlock<Traits>::PushToScript(lua_State* L) {
  PushIdBlock(L, value_.data(), Traits::kBytes, Traits::kMetatable);
}
template <typename Traits>
void ReplicatedIdBlock<Traits>::SetFromScript(lua_State* L) {
  const uint8_t* bytes = CheckIdBlock(L, 3, Traits::kBytes, Traits::kMetatable);
  Block value;
  std::memcpy(value.data(), bytes, Traits::kBytes);
  Set(value);
}
template <typename Traits>
void ReplicatedIdBlock<Traits>::CopyFrom(const ReplicatedMember& other) {
  if (const auto* same = dynamic_cast<const ReplicatedIdBlock*>(&other)) Set(same->value_);
}
template class ReplicatedIdBlock<UserIdTraits>;
template class ReplicatedIdBlock<SessionIdTraits>;
template class ReplicatedIdBlock<AddressTraits>;

}  // namespace vv
