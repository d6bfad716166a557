#pragma once

// A member that refers to another replicated object: 16 bits on the wire,
// the object's current id (0xFFFE none, 0xFFFF an object without an id).
// Scripts read the object (nil when the reference resolves to none); any
// script write makes the reference none.

#include "game/replication/ReplicatedHandle.h"
#include "game/replication/ReplicatedMember.h"

namespace vv {

class ReplicatedRef : public ReplicatedMember {
 public:
  ~ReplicatedRef() override = default;
  ReplicatedObject* Get() { return handle_.Get(); }
  const ReplicatedHandle& Handle() const { return handle_; }
  // Null: none.
  void Set(ReplicatedObject* object);
  void Set(const ReplicatedHandle& handle);
  void WriteBits(BitStream& stream, bool full) override;
  void ReadBits(BitStream& stream) override;
  bool CheckBits(BitStream& stream) const override;
  void PushToScript(lua_State* L) override;
  void SetFromScript(lua_State* L) override;
  void CopyFrom(const ReplicatedMember& other) override;

 private:
  ReplicatedHandle handle_;
};

}  // namespace vv
