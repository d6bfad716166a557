#pragma once

// Text members. A narrow string goes as its characters, 8 bits each, then
// a zero byte; a wide one as its UTF-16 units, 16 bits each by the integer
// rule, then a zero unit. A script reads the bytes with the terminating
// zero included (wide: the raw little-endian units and a zero unit) and
// writes a string that is cut at its first zero.

#include <string>

#include "game/replication/ReplicatedMember.h"

namespace vv {

class ReplicatedString : public ReplicatedMember {
 public:
  const std::string& Get() const { return value_; }
  // Cut at the first zero, which would end it on the wire.
  void Set(std::string_view value);
  void WriteBits(BitStream& stream, bool full) override;
  void ReadBits(BitStream& stream) override;
  bool CheckBits(BitStream& stream) const override;
  void PushToScript(lua_State* L) override;
  void SetFromScript(lua_State* L) override;
  void CopyFrom(const ReplicatedMember& other) override;

 private:
  std::string value_;
};

class ReplicatedWString : public ReplicatedMember {
 public:
  const std::u16string& Get() const { return value_; }
  void Set(std::u16string_view value);
  void WriteBits(BitStream& stream, bool full) override;
  void ReadBits(BitStream& stream) override;
  bool CheckBits(BitStream& stream) const override;
  void PushToScript(lua_State* L) override;
  void SetFromScript(lua_State* L) override;
  void CopyFrom(const ReplicatedMember& other) override;

 private:
  std::u16string value_;
};

}  // namespace vv
