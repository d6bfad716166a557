/*
 * Resolves, counts and releases references to replicated objects. A cached pointer is used while
 * its epoch equals the scope's; after that the id is looked up in the registry again. The count
 * belongs to whatever object now stands under the id, so Release finds that object first and does
 * not rely on the old pointer.
 */
#include "game/replication/ReplicatedHandle.h"

#include <utility>

#include "core/BitStream.h"
#include "game/GameReplication.h"
#include "game/replication/ReplicatedObject.h"
#include "game/replication/ReplicationScope.h"

namespace vv {

ReplicatedHandle::ReplicatedHandle(ReplicatedObject* object) {
  if (!object) return;
  object_ = object;
  scope_ = &object->Scope();
  epoch_ = scope_->Epoch();
  id_ = object->id;
  registry_ = id_ != kUnregistered ? object->registry : nullptr;
  ++object->references;
  counted_ = true;
}

ReplicatedHandle::ReplicatedHandle(const ReplicatedHandle& other)
    : registry_(other.registry_), scope_(other.scope_), id_(other.id_), stale_(other.stale_) {
  // When nothing countable is found, the copy keeps just the id and registry, and its own Get may
  // resolve them later.
  if (ReplicatedObject* target = other.Counted()) {
    object_ = target;
    epoch_ = scope_->Epoch();
    ++target->references;
    counted_ = true;
  }
}

bool ReplicatedHandle::CacheValid() const { return object_ && scope_ && epoch_ == scope_->Epoch(); }

ReplicatedObject* ReplicatedHandle::Held() const {
  if (!counted_) return nullptr;
  // An unregistered object has no id to look up, so its pointer is used whatever the epoch.
  return id_ == kUnregistered || CacheValid() ? object_ : nullptr;
}

ReplicatedObject* ReplicatedHandle::Counted() const {
  if (!counted_ || !scope_) return nullptr;
  if (ReplicatedObject* held = Held()) return held;
  if (scope_->HasRegistry(registry_))
    if (ReplicatedObject* found = registry_->FindById(id_)) return found;
  // The registry let go of it (disabled or gone): the object itself may
  // still be alive.
  return scope_->IsLive(object_) ? object_ : nullptr;
}

void ReplicatedHandle::Forget() {
  object_ = nullptr;
  registry_ = nullptr;
  id_ = kNone;
  stale_ = false;
  counted_ = false;
}

void ReplicatedHandle::Release() {
  ReplicatedObject* object = counted_ && scope_ && !scope_->TearingDown() ? Counted() : nullptr;
  // The handle becomes none before the object is destroyed, so code reached from Destroy cannot
  // release the same count twice.
  Forget();
  if (object && --object->references <= 0) {
    object->references = 0;
    ReplicatedObject::Destroy(object);
  }
}

void ReplicatedHandle::Assign(const ReplicatedHandle& other) {
  if (this == &other) return;
  // Copied before the release, since the release may delete an object that contains the other
  // handle.
  ReplicatedHandle copy(other);
  Release();
  swap(*this, copy);
  Get();
}

ReplicatedObject* ReplicatedHandle::Get() {
  if (id_ == kNone) return nullptr;
  if (id_ == kUnregistered) return object_;
  if (CacheValid() && !stale_) return object_;
  if (!scope_) scope_ = &ReplicationScope::Current();
  ReplicatedObject* found = scope_->HasRegistry(registry_) ? registry_->FindOrCreate(id_, true) : nullptr;
  if (!found) {
    ReplicatedObject* counted = Counted();
    if (!counted) {
      // Nothing left to hold: the count went with the object.
      object_ = nullptr;
      counted_ = false;
      return nullptr;
    }
    found = counted;
  }
  object_ = found;
  epoch_ = scope_->Epoch();
  // A placeholder's count passes to its replacement, so a handle that already counts must not add
  // another when it resolves again.
  if (!counted_) {
    ++found->references;
    counted_ = true;
  }
  stale_ = found->NetworkTypeCode() == 0;
  return stale_ ? nullptr : found;
}

void ReplicatedHandle::Read(BitStream& stream) {
  const uint32_t id = stream.ReadUnsigned(16);
  Release();
  ReplicationScope& scope = ReplicationScope::Current();
  scope_ = &scope;
  registry_ = scope.applying;
  // A failed read leaves none, and a received 0xFFFF resolves to null because Release cleared the
  // pointer.
  id_ = stream.Failed() ? kNone : uint16_t(id);
  Get();
}

uint16_t ReplicatedHandle::WireId() {
  if (ReplicatedObject* held = Held()) {
    // The object may have been registered since the handle was made: a stored 0xFFFF then becomes
    // its real id here.
    id_ = held->id;
    if (id_ != kUnregistered) registry_ = held->registry;
  }
  return id_;
}

void swap(ReplicatedHandle& a, ReplicatedHandle& b) noexcept {
  std::swap(a.object_, b.object_);
  std::swap(a.registry_, b.registry_);
  std::swap(a.scope_, b.scope_);
  std::swap(a.epoch_, b.epoch_);
  std::swap(a.id_, b.id_);
  std::swap(a.stale_, b.stale_);
  std::swap(a.counted_, b.counted_);
}

}  // namespace vv
