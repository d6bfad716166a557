/*
 * Keeps the fixed lists of live objects and registries of one machine, and settles which scope a
 * thread works in. Current() follows a thread-local pointer that Use swaps in and restores, and
 * falls back to the program's scope. Objects enter and leave live_ through Join and Leave, and
 * both the sweep and the destructor count on a deleted object having left that list.
 */
#include "game/replication/ReplicationScope.h"

#include <algorithm>

#include "game/GameReplication.h"
#include "game/replication/ReplicatedClassFactory.h"
#include "game/replication/ReplicatedObject.h"

namespace vv {

namespace {

thread_local ReplicationScope* currentScope = nullptr;

// Takes the item out of a fixed list, keeping the order of the others.
template <typename T>
void RemoveFrom(T** list, int32_t& count, const T* item) {
  T** end = list + count;
  T** found = std::find(list, end, item);
  if (found == end) return;
  std::copy(found + 1, end, found);
  list[--count] = nullptr;
}

}  // namespace

ReplicationScope::ReplicationScope() {
  writer.Reserve(kScratchBytes);
  reader.Reserve(kScratchBytes);
}

ReplicationScope::~ReplicationScope() {
  // Handles inside the dying objects let go of nothing: every object goes.
  Use use(*this);
  tearingDown_ = true;
  // liveCount_ falls only through Leave, so each object's destructor has to leave the scope or
  // this loop would not end. Working from the back spares shifting the others.
  while (liveCount_ > 0) {
    ReplicatedObject* object = live_[liveCount_ - 1];
    object->id = ReplicatedObject::kUnregistered;
    object->destroying = true;
    delete object;
  }
  // A later scope at the same address must not inherit its classes.
  ReplicatedClassFactory::ForgetScope(*this);
}

ReplicationScope& ReplicationScope::Program() {
  static ReplicationScope program;
  return program;
}

ReplicationScope& ReplicationScope::Current() { return currentScope ? *currentScope : Program(); }

void ReplicationScope::MakeCurrent(ReplicationScope* scope) { currentScope = scope; }

ReplicationScope::Use::Use(ReplicationScope& scope) : previous_(currentScope) { currentScope = &scope; }
ReplicationScope::Use::~Use() { currentScope = previous_; }

bool ReplicationScope::Join(ReplicatedObject* object) {
  if (Full()) return false;
  live_[liveCount_++] = object;
  return true;
}

void ReplicationScope::Leave(ReplicatedObject* object) { RemoveFrom(live_, liveCount_, object); }

bool ReplicationScope::IsLive(const ReplicatedObject* object) const {
  return object && std::find(live_, live_ + liveCount_, object) != live_ + liveCount_;
}

void ReplicationScope::DeleteUnreferenced() {
  Use use(*this);
  for (int32_t i = 0; i < liveCount_;) {
    ReplicatedObject* object = live_[i];
    if (object->references != 0) {
      ++i;
      continue;
    }
    if (object->id != ReplicatedObject::kUnregistered && object->registry) object->registry->Remove(*object);
    ReplicatedObject::Destroy(object);
    // If B at index 1 holds the only handle to A at index 0, A is passed over first. Once B is
    // gone A's count is 0, and only a fresh start finds it.
    i = 0;  // the deletion may have released others
  }
}

void ReplicationScope::AddRegistry(GameReplication* registry) {
  // A registry already listed is not added twice. One that finds all kMaxRegistries places taken
  // stays unlisted, and HasRegistry answers false for it.
  if (registryCount_ < kMaxRegistries && !HasRegistry(registry)) registries_[registryCount_++] = registry;
}

void ReplicationScope::RemoveRegistry(GameReplication* registry) {
  RemoveFrom(registries_, registryCount_, registry);
}

bool ReplicationScope::HasRegistry(const GameReplication* registry) const {
  return registry && std::find(registries_, registries_ + registryCount_, registry) != registries_ + registryCount_;
}

}  // namespace vv
