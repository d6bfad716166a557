#pragma once

// The plain member kinds: a boolean, unsigned fields of a fixed width,
// the 32-bit integers and the float. Every field goes by the integer rule of
// the body (that of BitStream::WriteInt); a float as its IEEE bit pattern.
// Script writes round the number to the nearest integer (halves to even)
// and keep the field's low bits.

#include <cstdint>

#include "core/BitStream.h"
#include "game/replication/ReplicatedScalar.h"

namespace vv {

struct BoolCodec : FixedWidth<1> {
  using Value = bool;
  static bool Normalize(bool value) { return value; }
  static void Write(BitStream& stream, bool value) { stream.WriteInt(value ? 1 : 0, 1); }
  static bool Read(BitStream& stream) { return stream.ReadUnsigned(1) != 0; }
  static void Push(lua_State* L, bool value) { lua_pushboolean(L, value); }
  static bool FromScript(lua_State* L) { return ScriptTruth(L, 3); }
};

// An unsigned field of Bits bits, stored as T; Set keeps the low bits.
template <typename T, uint32_t Bits>
struct UnsignedCodec : FixedWidth<Bits> {
  using Value = T;
  static constexpr uint32_t kMask = Bits == 32 ? 0xFFFFFFFFu : (1u << Bits) - 1u;
  static T Normalize(T value) { return T(value & kMask); }
  static void Write(BitStream& stream, T value) { stream.WriteInt(value, Bits); }
  static T Read(BitStream& stream) { return T(stream.ReadUnsigned(Bits)); }
  static void Push(lua_State* L, T value) { lua_pushnumber(L, lua_Number(value)); }
  static T FromScript(lua_State* L) { return T(ScriptLowBits(L, 3) & kMask); }
};

// Four bits that scripts see one higher (mod 16): a script's 1 is stored
// as 0, its 0 as 15.
struct UInt4Plus1Codec : UnsignedCodec<uint32_t, 4> {
  static void Push(lua_State* L, uint32_t value) { lua_pushnumber(L, lua_Number((value + 1) & 15u)); }
  static uint32_t FromScript(lua_State* L) { return (ScriptLowBits(L, 3) - 1u) & 15u; }
};

struct IntCodec : FixedWidth<32> {
  using Value = int32_t;
  static int32_t Normalize(int32_t value) { return value; }
  static void Write(BitStream& stream, int32_t value) { stream.WriteInt(uint32_t(value), 32); }
  static int32_t Read(BitStream& stream) { return int32_t(stream.ReadUnsigned(32)); }
  static void Push(lua_State* L, int32_t value) { lua_pushnumber(L, lua_Number(value)); }
  static int32_t FromScript(lua_State* L) { return int32_t(ScriptLowBits(L, 3)); }
};

struct FloatCodec : FixedWidth<32> {
  using Value = float;
  static float Normalize(float value) { return value; }
  static void Write(BitStream& stream, float value);
  static float Read(BitStream& stream);
  static void Push(lua_State* L, float value) { lua_pushnumber(L, lua_Number(value)); }
  static float FromScript(lua_State* L) { return float(lua_tonumber(L, 3)); }
};

using ReplicatedBool = ReplicatedScalar<BoolCodec>;
using ReplicatedByte = ReplicatedScalar<UnsignedCodec<uint8_t, 8>>;
using ReplicatedUInt2 = ReplicatedScalar<UnsignedCodec<uint32_t, 2>>;
using ReplicatedUInt3 = ReplicatedScalar<UnsignedCodec<uint32_t, 3>>;
using ReplicatedUInt4 = ReplicatedScalar<UnsignedCodec<uint32_t, 4>>;
using ReplicatedUInt6 = ReplicatedScalar<UnsignedCodec<uint32_t, 6>>;
using ReplicatedUInt = ReplicatedScalar<UnsignedCodec<uint32_t, 32>>;
using ReplicatedUInt4Plus1 = ReplicatedScalar<UInt4Plus1Codec>;
using ReplicatedInt = ReplicatedScalar<IntCodec>;
using ReplicatedFloat = ReplicatedScalar<FloatCodec>;

}  // namespace vv
