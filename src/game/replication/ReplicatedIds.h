#pragma once

// Opaque id blocks: a user id (8 bytes), a session id (4) and a network
// address block (28). The bytes go in memory order, each most significant
// bit first. Scripts see a new full userdata of the block's size whose
// metatable is the table held in a Lua global (made by the network's
// script registration), and may write only such a userdata back: anything
// else is a script error.

#include <array>
#include <cstdint>
#include <cstring>

#include "core/BitStream.h"
#include "game/replication/ReplicatedScalar.h"

namespace vv {

// A new userdata holding the bytes, with the metatable held in the global
// of that name (none when the global is no table).
void PushIdBlock(lua_State* L, const uint8_t* bytes, size_t size, const char* metatableGlobal);
// The bytes of the full userdata at the index; a script error for any
// other value or size.
const uint8_t* CheckIdBlock(lua_State* L, int index, size_t size, const char* metatableGlobal);

template <size_t Bytes, const char* Metatable>
struct IdCodec : FixedWidth<uint32_t(Bytes * 8)> {
  using Value = std::array<uint8_t, Bytes>;
  static const Value& Normalize(const Value& value) { return value; }
  static void Write(BitStream& stream, const Value& value) { stream.WriteBits(value.data(), uint32_t(Bytes * 8)); }
  static Value Read(BitStream& stream) {
    Value value{};
    stream.ReadBits(value.data(), uint32_t(Bytes * 8));
    return value;
  }
  static void Push(lua_State* L, const Value& value) { PushIdBlock(L, value.data(), Bytes, Metatable); }
  static Value FromScript(lua_State* L) {
    Value value;
    std::memcpy(value.data(), CheckIdBlock(L, 3, Bytes, Metatable), Bytes);
    return value;
  }
};

inline constexpr char kUserIdMetatable[] = "USERIDMETA";
inline constexpr char kSessionIdMetatable[] = "SESSIDMETA";
inline constexpr char kAddressMetatable[] = "NETIDMETA";

using ReplicatedUserId = ReplicatedScalar<IdCodec<8, kUserIdMetatable>>;
using ReplicatedSessionId = ReplicatedScalar<IdCodec<4, kSessionIdMetatable>>;
using ReplicatedAddress = ReplicatedScalar<IdCodec<28, kAddressMetatable>>;

}  // namespace vv
