#pragma once

// The plain member kinds: a boolean, unsigned fields of a fixed width, the
// 32-bit integers and the float. Every field goes by the integer rule of
// the body (that of BitStream::WriteInt); a float as its IEEE bit pattern.
// Script writes round the number to the nearest integer (halves to even)
// and keep the field's low bits.

#include <cstdint>

#include "game/replication/ReplicatedMember.h"

namespace vv {

class ReplicatedBool : public ReplicatedMember {
 public:
  bool Get() const { return value_; }
  void Set(bool value) {
    value_ = value;
    MarkChanged();
  }
  void WriteBits(BitStream& stream, bool full) override;
  void ReadBits(BitStream& stream) override;
  bool CheckBits(BitStream& stream) const override;
  void PushToScript(lua_State* L) override;
  void SetFromScript(lua_State* L) override;
  void CopyFrom(const ReplicatedMember& other) override;

 private:
  bool value_ = false;
};

// An unsigned field of Bits bits, stored as T.
template <typename T, uint32_t Bits>
class ReplicatedUnsigned : public ReplicatedMember {
 public:
  static constexpr uint32_t kMask = Bits == 32 ? 0xFFFFFFFFu : (1u << Bits) - 1u;
  T Get() const { return value_; }
  // Keeps the low bits.
  void Set(uint32_t value) {
    value_ = T(value & kMask);
    MarkChanged();
  }
  void WriteBits(BitStream& stream, bool full) override;
  void ReadBits(BitStream& stream) override;
  bool CheckBits(BitStream& stream) const override;
  void PushToScript(lua_State* L) override;
  void SetFromScript(lua_State* L) override;
  void CopyFrom(const ReplicatedMember& other) override;

 private:
  T value_ = 0;
};
using ReplicatedByte = ReplicatedUnsigned<uint8_t, 8>;
using ReplicatedUInt2 = ReplicatedUnsigned<uint32_t, 2>;
using ReplicatedUInt3 = ReplicatedUnsigned<uint32_t, 3>;
using ReplicatedUInt4 = ReplicatedUnsigned<uint32_t, 4>;
using ReplicatedUInt6 = ReplicatedUnsigned<uint32_t, 6>;
using ReplicatedUInt = ReplicatedUnsigned<uint32_t, 32>;

// Four bits that scripts see one higher (mod 16): a script's 1 is stored
// as 0, its 0 as 15.
class ReplicatedUInt4Plus1 : public ReplicatedUnsigned<uint32_t, 4> {
 public:
  void PushToScript(lua_State* L) override;
  void SetFromScript(lua_State* L) override;
};

class ReplicatedInt : public ReplicatedMember {
 public:
  int32_t Get() const { return value_; }
  void Set(int32_t value) {
    value_ = value;
    MarkChanged();
  }
  void WriteBits(BitStream& stream, bool full) override;
  void ReadBits(BitStream& stream) override;
  bool CheckBits(BitStream& stream) const override;
  void PushToScript(lua_State* L) override;
  void SetFromScript(lua_State* L) override;
  void CopyFrom(const ReplicatedMember& other) override;

 private:
  int32_t value_ = 0;
};

class ReplicatedFloat : public ReplicatedMember {
 public:
  float Get() const { return value_; }
  void Set(float value) {
    value_ = value;
    MarkChanged();
  }
  void WriteBits(BitStream& stream, bool full) override;
  void ReadBits(BitStream& stream) override;
  bool CheckBits(BitStream& stream) const override;
  void PushToScript(lua_State* L) override;
  void SetFromScript(lua_State* L) override;
  void CopyFrom(const ReplicatedMember& other) override;

 private:
  float value_ = 0.0f;
};

}  // namespace vv
