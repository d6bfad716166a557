/*
 * Joins an object's lifetime, its change flags and its wire form. Construction registers the
 * object and makes it the scope's current owner, so that the members built next attach themselves
 * through AddMember. SendDelta encodes the flagged members with WriteBody and leaves the flags up;
 * they fall in ClearChanges. Encoding and decoding borrow the scope's one writer and one reader,
 * so a body must be finished with before the next one of that scope starts.
 */
#include "game/replication/ReplicatedObject.h"

#include <cstdio>
#include <cstring>

#include "core/BitStream.h"
#include "game/GameReplication.h"
#include "game/replication/ReplicatedLiveObjects.h"
#include "game/replication/ReplicatedMember.h"
#include "game/replication/ReplicationClassTable.h"
#include "game/replication/ReplicationScope.h"

namespace vv {

ReplicatedObject::ReplicatedObject(const char* className)
    : scope_(&ReplicationScope::Current()),
      scriptSerial_(ReplicatedLiveObjects::Add(this)),
      classPosition_(ReplicationClassTable::Position(className)) {
  listed_ = scope_->Join(this);
  scope_->currentOwner = this;
}

// A derived class's members are destroyed before this body runs, so the pointers in members_
// dangle here and must not be followed.
ReplicatedObject::~ReplicatedObject() {
  ReplicatedLiveObjects::Remove(scriptSerial_);
  if (id != kUnregistered && registry) registry->Remove(*this);
  // Handles that still hold it must look their id up again.
  if (references > 0) scope_->NewEpoch();
  if (listed_) scope_->Leave(this);
  if (scope_->currentOwner == this) scope_->currentOwner = nullptr;
  memberCount_ = 0;
}

void ReplicatedObject::AddScriptMethodTables(ScriptRegistration**, int&) {}

void ReplicatedObject::ChangeHook() {
  if (changeCallback) changeCallback(*this, changeUser);
}

void ReplicatedObject::AddMember(ReplicatedMember* member) {
  // A member past the 32nd is not recorded, which keeps the mask within a uint32_t and the shifts
  // by member index defined.
  if (memberCount_ < kMaxMembers) members_[memberCount_++] = member;
}

int32_t ReplicatedObject::FindMemberIndex(const char* name) const {
  return ReplicationClassTable::FindMemberIndex(classPosition_, name);
}

const char* ReplicatedObject::MemberName(int32_t i) const {
  return ReplicationClassTable::MemberName(classPosition_, i);
}

bool ReplicatedObject::WriteBody(BodyMode mode, uint8_t* record) {
  BitStream& stream = scope_->writer;
  stream.Clear();
  const uint32_t n = uint32_t(memberCount_);
  const bool full = mode == kFull;
  // The mask is known only after the loop, so its n bits are left free here and filled in
  // afterwards from position 0. With members 0 and 2 of three changed, the mask is 1 + 4 = 5 and
  // the values start at bit 3.
  stream.SetWritePosition(n);
  uint32_t mask = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (!full && !members_[i]->Changed()) continue;
    mask |= 1u << i;
    members_[i]->WriteBits(stream, full);
  }
  stream.SetWritePosition(0);
  if (n) stream.WriteInt(mask, n);
  const uint32_t length = stream.UsedBytes();
  if (length > kMaxBodyBytes) {
    std::fprintf(stderr, "Velvane 2: a body of %u bytes for replicated object %u does not fit a record; not sent\n",
                 length, unsigned(id));
    return false;
  }
  record[0] = kFullBody;
  // Counts the body and the three bytes before it (registry and id). The largest body gives 253,
  // which fits the byte, and ends at 5 + 250 = 255, the record's size.
  record[1] = uint8_t(length + 3);
  record[3] = uint8_t(id);
  record[4] = uint8_t(id >> 8);
  if (length) std::memcpy(record + 5, stream.Data(), length);
  return true;
}

bool ReplicatedObject::ApplyBody(const uint8_t* record) {
  // A smaller count would wrap around in the unsigned subtraction below.
  if (record[1] < 3) return false;
  BitStream& stream = scope_->reader;
  stream.Assign(record + 5, size_t(record[1]) - 3);
  const uint32_t n = uint32_t(memberCount_);
  const uint32_t mask = n ? stream.ReadUnsigned(n) : 0;
  if (stream.Failed()) return false;
  for (uint32_t i = 0; i < n; ++i)
    if (mask >> i & 1u)
      if (!members_[i]->CheckBits(stream) || stream.Failed()) return false;
  // Back to the first bit after the mask, for the pass that stores what the dry run accepted.
  stream.SetReadPosition(n);
  ReplicatedObjectHold hold(this);
  for (uint32_t i = 0; i < n; ++i)
    if (mask >> i & 1u) members_[i]->ReadBits(stream);
  // Reading flags the members as changed; clearing them runs the hook and keeps the received
  // values out of this object's next delta. Local changes still pending are cleared with them.
  if (changed) ClearChanges();
  return true;
}

void ReplicatedObject::ClearChanges() {
  if (!changed) return;
  ReplicatedObjectHold hold(this);
  // The hook comes before the flags fall, so a callback can still ask which members changed. A
  // member it sets itself is cleared by the loop as well.
  ChangeHook();
  for (int32_t i = 0; i < memberCount_; ++i)
    if (members_[i]->Changed()) members_[i]->ClearChanged();
  changed = false;
}

void ReplicatedObject::SendDelta(int32_t registryIndex) {
  if (!changed || !registry) return;
  uint8_t record[kRecordBytes];
  if (!WriteBody(kDelta, record)) return;
  // WriteBody has marked the record as a full body and left byte 2 open, so both are set before
  // sending.
  record[0] = kDeltaBody;
  record[2] = uint8_t(registryIndex);
  registry->SendToPeers(record);
}

void ReplicatedObject::CopyMembers(const ReplicatedObject& other) {
  if (&other == this) return;
  for (int32_t i = 0; i < memberCount_ && i < other.memberCount_; ++i) members_[i]->CopyFrom(*other.members_[i]);
  changeCallback = other.changeCallback;
  changeUser = other.changeUser;
}

void ReplicatedObject::Destroy(ReplicatedObject* object) {
  if (!object || object->destroying) return;
  object->destroying = true;
  delete object;
}

void ReplicatedObject::DeleteUnreferenced() { ReplicationScope::Current().DeleteUnreferenced(); }

}  // namespace vv
