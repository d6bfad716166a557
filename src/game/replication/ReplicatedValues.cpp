#include "game/replication/ReplicatedValues.h"

#include <cstring>

#include "core/BitStream.h"

namespace vv {

namespace {

template <typename Kind>
const Kind* Same(const ReplicatedMember& other) {
  return dynamic_cast<const Kind*>(&other);
}

}  // namespace

void ReplicatedBool::WriteBits(BitStream& stream, bool) { stream.WriteInt(value_ ? 1 : 0, 1); }
void ReplicatedBool::ReadBits(BitStream& stream) { Set(stream.ReadUnsigned(1) != 0); }
bool ReplicatedBool::CheckBits(BitStream& stream) const { return SkipBits(stream, 1); }
void ReplicatedBool::PushToScript(lua_State* L) { lua_pushboolean(L, value_); }
void ReplicatedBool::SetFromScript(lua_State* L) { Set(ScriptTruth(L, 3)); }
void ReplicatedBool::CopyFrom(const ReplicatedMember& other) {
  if (const auto* same = Same<ReplicatedBool>(other)) Set(same->value_);
}

template <typename T, uint32_t Bits>
void ReplicatedUnsigned<T, Bits>::WriteBits(BitStream& stream, bool) {
  stream.WriteInt(value_, Bits);
}
template <typename T, uint32_t Bits>
void ReplicatedUnsigned<T, Bits>::ReadBits(BitStream& stream) {
  Set(stream.ReadUnsigned(Bits));
}
template <typename T, uint32_t Bits>
bool ReplicatedUnsigned<T, Bits>::CheckBits(BitStream& stream) const {
  return SkipBits(stream, Bits);
}
template <typename T, uint32_t Bits>
void ReplicatedUnsigned<T, Bits>::PushToScript(lua_State* L) {
  lua_pushnumber(L, lua_Number(value_));
}
template <typename T, uint32_t Bits>
void ReplicatedUnsigned<T, Bits>::SetFromScript(lua_State* L) {
  Set(ScriptLowBits(L, 3));
}
template <typename T, uint32_t Bits>
void ReplicatedUnsigned<T, Bits>::CopyFrom(const ReplicatedMember& other) {
  if (const auto* same = Same<ReplicatedUnsigned>(other)) Set(same->value_);
}
template class ReplicatedUnsigned<uint8_t, 8>;
template class ReplicatedUnsigned<uint32_t, 2>;
template class ReplicatedUnsigned<uint32_t, 3>;
template class ReplicatedUnsigned<uint32_t, 4>;
template class ReplicatedUnsigned<uint32_t, 6>;
template class ReplicatedUnsigned<uint32_t, 32>;

void ReplicatedUInt4Plus1::PushToScript(lua_State* L) { lua_pushnumber(L, lua_Number((Get() + 1) & 15u)); }
void ReplicatedUInt4Plus1::SetFromScript(lua_State* L) { Set(ScriptLowBits(L, 3) - 1u); }

void ReplicatedInt::WriteBits(BitStream& stream, bool) { stream.WriteInt(uint32_t(value_), 32); }
void ReplicatedInt::ReadBits(BitStream& stream) { Set(int32_t(stream.ReadUnsigned(32))); }
bool ReplicatedInt::CheckBits(BitStream& stream) const { return SkipBits(stream, 32); }
void ReplicatedInt::PushToScript(lua_State* L) { lua_pushnumber(L, lua_Number(value_)); }
void ReplicatedInt::SetFromScript(lua_State* L) { Set(int32_t(ScriptLowBits(L, 3))); }
void ReplicatedInt::CopyFrom(const ReplicatedMember& other) {
  if (const auto* same = Same<ReplicatedInt>(other)) Set(same->value_);
}

void ReplicatedFloat::WriteBits(BitStream& stream, bool) {
  uint32_t bits;
  std::memcpy(&bits, &value_, sizeof bits);
  stream.WriteInt(bits, 32);
}
void ReplicatedFloat::ReadBits(BitStream& stream) {
  const uint32_t bits = stream.ReadUnsigned(32);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  Set(value);
}
bool ReplicatedFloat::CheckBits(BitStream& stream) const { return SkipBits(stream, 32); }
void ReplicatedFloat::PushToScript(lua_State* L) { lua_pushnumber(L, lua_Number(value_)); }
void ReplicatedFloat::SetFromScript(lua_State* L) { Set(float(lua_tonumber(L, 3))); }
void ReplicatedFloat::CopyFrom(const ReplicatedMember& other) {
  if (const auto* same = Same<ReplicatedFloat>(other)) Set(same->value_);
}

}  // namespace vv
