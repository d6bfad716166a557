#pragma once

// A member of one value: a codec fixes how the value is stored, how many
// bits it takes and in which order, how scripts see it and how a script
// value becomes it. The member kinds of one value (ReplicatedValues.h,
// ReplicatedIds.h, ReplicatedStrings.h) are this template over their
// codecs.
//
// A codec gives: Value; Normalize (what Set stores, e.g. the field's low
// bits); Write and Read; Check (the dry run: consumes the bits, false when
// they are not whole); Push (to a script) and FromScript (the value at
// stack index 3).

#include "game/replication/ReplicatedMember.h"

namespace vv {

template <typename Codec>
class ReplicatedScalar : public ReplicatedMember {
 public:
  using Value = typename Codec::Value;
  const Value& Get() const { return value_; }
  // Stores the value and marks the member and its owner changed, also when
  // nothing differs.
  void Set(const Value& value) {
    value_ = Codec::Normalize(value);
    MarkChanged();
  }
  void WriteBits(BitStream& stream, bool) override { Codec::Write(stream, value_); }
  void ReadBits(BitStream& stream) override { Set(Codec::Read(stream)); }
  bool CheckBits(BitStream& stream) const override { return Codec::Check(stream); }
  void PushToScript(lua_State* L) override { Codec::Push(L, value_); }
  void SetFromScript(lua_State* L) override { Set(Codec::FromScript(L)); }
  void CopyFrom(const ReplicatedMember& other) override {
    if (const auto* same = dynamic_cast<const ReplicatedScalar*>(&other)) Set(same->value_);
  }

 private:
  Value value_{};
};

// The dry run of a codec of a fixed width.
template <uint32_t Bits>
struct FixedWidth {
  static constexpr uint32_t kBits = Bits;
  static bool Check(BitStream& stream) { return SkipBits(stream, Bits); }
};

}  // namespace vv
