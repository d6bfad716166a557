/*
 * Holds the reference as a handle and funnels wire reads, script writes and copies into the handle
 * overload of Set, the one place that replaces it and marks the change.
 */
#include "game/replication/ReplicatedRef.h"

#include "core/BitStream.h"
#include "game/replication/ReplicatedObject.h"
#include "game/replication/ReplicationScript.h"

namespace vv {

void ReplicatedRef::Set(ReplicatedObject* object) { Set(ReplicatedHandle(object)); }

void ReplicatedRef::Set(const ReplicatedHandle& handle) {
  // If this member named its own owner, Assign may drop the owner's last counted reference; the
  // hold keeps the count above zero until MarkChanged is done with it.
  ReplicatedObjectHold hold(Owner());
  handle_.Assign(handle);
  MarkChanged();
}

void ReplicatedRef::WriteBits(BitStream& stream, bool) { stream.WriteInt(handle_.WireId(), 16); }

void ReplicatedRef::ReadBits(BitStream& stream) {
  ReplicatedHandle read;
  read.Read(stream);
  Set(read);
}

bool ReplicatedRef::CheckBits(BitStream& stream) const { return SkipBits(stream, 16); }

void ReplicatedRef::PushToScript(lua_State* L) { PushReplicatedObject(L, handle_.Get()); }

void ReplicatedRef::SetFromScript(lua_State*) { Set(ReplicatedHandle()); }

void ReplicatedRef::CopyFrom(const ReplicatedMember& other) {
  if (const auto* same = dynamic_cast<const ReplicatedRef*>(&other)) Set(same->handle_);
}

}  // namespace vv
