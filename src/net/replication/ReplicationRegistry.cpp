/*
 * Keeps a flat list of up to 64 objects in step with the same list on other machines. Add lists a
 * local object and announces it; SendDeltas later sends what changed, and SendAllTo replays the
 * whole list to a newcomer. Incoming records go through OnRecord to OnCreate or OnUpdate, which
 * check length, registry, writer and id before they touch the list. Work that creates, deletes or
 * applies objects runs with the registry's own scope current.
 */
#include "net/replication/ReplicationRegistry.h"

#include <algorithm>

#include "game/replication/ReplicatedClassFactory.h"
#include "game/replication/ReplicatedObject.h"
#include "game/replication/ReplicationScope.h"
#include "net/replication/ReplicatedSessionClasses.h"
#include "net/replication/ReplicationLink.h"

namespace vv {

namespace {

uint16_t Word(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

// Ids a record may name: 0xFFFE is none and 0xFFFF no id.
bool NamesObject(uint16_t id) { return id < ReplicatedHandle::kNone; }

}  // namespace

ReplicationRegistry::ReplicationRegistry(int32_t index, ReplicationLink& link)
    : index_(index), link_(link), scope_(ReplicationScope::Current()) {
  RegisterSessionClasses();
  scope_.AddRegistry(this);
}

ReplicationRegistry::~ReplicationRegistry() {
  ReplicationScope::Use use(scope_);
  // The sweep and the pins come first, while the objects are still listed under their ids; Unlist
  // then detaches the survivors without deleting them.
  scope_.DeleteUnreferenced();
  ReleasePins();
  Unlist();
  scope_.RemoveRegistry(this);
}

int32_t ReplicationRegistry::Find(uint16_t id) const {
  for (int32_t i = 0; i < count_; ++i)
    if (objects_[i]->id == id) return i;
  return -1;
}

void ReplicationRegistry::Pin(ReplicatedObject& object) {
  // Takes the first empty one of the four slots; with none empty, the object goes unpinned.
  for (ReplicatedHandle& pin : pins_)
    if (pin.IsNone()) {
      pin.Assign(ReplicatedHandle(&object));
      return;
    }
}

void ReplicationRegistry::ReleasePins() {
  // The pins are moved out before any is released, since a release may destroy an object and
  // Remove then walks pins_, which must already be empty.
  ReplicatedHandle held[kMaxPins];
  for (int32_t i = 0; i < kMaxPins; ++i) swap(held[i], pins_[i]);
  for (ReplicatedHandle& pin : held) pin.Release();
}

void ReplicationRegistry::Unlist() {
  for (int32_t i = 0; i < count_; ++i) {
    objects_[i]->id = ReplicatedObject::kUnregistered;
    objects_[i] = nullptr;
  }
  count_ = 0;
}

void ReplicationRegistry::SendCreation(uint8_t type, const ReplicatedObject& object, uint32_t peer) {
  const uint16_t code = object.NetworkTypeCode();
  // Low bytes go first: object 300 of class 2 in registry 0 is announced to all as 45, 5, 0, 44,
  // 1, 2, 0.
  const uint8_t record[7] = {type,          5, uint8_t(index_), uint8_t(object.id), uint8_t(object.id >> 8),
                             uint8_t(code), uint8_t(code >> 8)};
  if (type == kCreation)
    link_.SendToAll(record);
  else
    link_.SendTo(peer, record);
}

bool ReplicationRegistry::Add(ReplicatedObject& object, uint16_t id, bool remote) {
  if (disabled_ || count_ >= kMaxObjects) return false;
  // A local object must not be registered yet and needs a free id. A remote one arrives with its
  // id already set by OnCreate, which has also cleared any earlier holder of that id off the list.
  if (!remote) {
    if (object.id != ReplicatedObject::kUnregistered) return false;
    const bool free = id == kNextFreeId ? NamesObject(nextId_) : (NamesObject(id) && Find(id) < 0);
    if (!free) return false;
  }
  objects_[count_++] = &object;
  object.registry = this;
  if (!remote) {
    if (id == kNextFreeId) {
      object.id = nextId_++;
    } else {
      object.id = id;
      Pin(object);
    }
    SendCreation(kCreation, object, 0);
  } else {
    // Setting up a received object is no local change, so the next SendDeltas must not echo it.
    object.changed = false;
    // Objects of the fixed ids have no creator to hold them.
    if (id != ReplicatedObject::kUnregistered || object.id < kFirstFreeId) Pin(object);
  }
  // Keeps handed-out ids clear of those seen: after id 10 arrives, the next is 11.
  if (NamesObject(object.id) && object.id >= nextId_) nextId_ = uint16_t(object.id + 1);
  return true;
}

void ReplicationRegistry::Remove(ReplicatedObject& object) {
  ReplicatedObject** end = objects_ + count_;
  ReplicatedObject** found = std::find(objects_, end, &object);
  if (found == end) return;
  // The object is being destroyed: a pin on it lets go without counting.
  for (ReplicatedHandle& pin : pins_)
    if (!pin.IsNone() && pin.Id() == object.id) pin.Forget();
  object.id = ReplicatedObject::kUnregistered;
  // Closes the gap so that the list stays dense and in order, as the loops up to count_ expect.
  std::copy(found + 1, end, found);
  objects_[--count_] = nullptr;
}

ReplicatedObject* ReplicationRegistry::FindById(uint16_t id) {
  if (disabled_) return nullptr;
  const int32_t i = Find(id);
  return i >= 0 ? objects_[i] : nullptr;
}

ReplicatedObject* ReplicationRegistry::FindOrCreate(uint16_t id, bool create) {
  if (disabled_) return nullptr;
  if (ReplicatedObject* found = FindById(id)) return found;
  if (!create || !NamesObject(id) || count_ >= kMaxObjects || scope_.Full()) return nullptr;
  ReplicationScope::Use use(scope_);
  // Holds the id so that references to it have a target until a creation record puts the real
  // object in its place.
  auto* placeholder = new ReplicatedPlaceholder;
  placeholder->id = id;
  placeholder->registry = this;
  objects_[count_++] = placeholder;
  if (id >= nextId_) nextId_ = uint16_t(id + 1);
  return placeholder;
}

void ReplicationRegistry::SendToPeers(const uint8_t* record) { link_.SendToAll(record); }

void ReplicationRegistry::Disable() {
  ReplicationScope::Use use(scope_);
  scope_.DeleteUnreferenced();
  ReleasePins();
  Unlist();
  disabled_ = true;
}

void ReplicationRegistry::SendDeltas() {
  if (disabled_) return;
  ReplicationScope::Use use(scope_);
  for (int32_t i = 0; i < count_; ++i) {
    ReplicatedObject* object = objects_[i];
    if (object->NetworkTypeCode() == 0 || !object->changed) continue;
    object->SendDelta(index_);
    // Cleared after the send, so the object stays quiet until it changes again.
    object->ClearChanges();
  }
}

void ReplicationRegistry::SendAllTo(uint32_t peer) {
  if (disabled_) return;
  ReplicationScope::Use use(scope_);
  // Creations go out ahead of the bodies, so the newcomer has an object of the right class for
  // each body. The fixed ids 0 and 1 are left out here, but their bodies are still sent below.
  for (int32_t i = 0; i < count_; ++i)
    if (objects_[i]->NetworkTypeCode() != 0 && objects_[i]->id >= kFirstFreeId)
      SendCreation(kPeerCreation, *objects_[i], peer);
  uint8_t record[ReplicatedObject::kRecordBytes];
  for (int32_t i = 0; i < count_; ++i) {
    if (objects_[i]->NetworkTypeCode() == 0 || !objects_[i]->WriteBody(ReplicatedObject::kFull, record)) continue;
    record[2] = uint8_t(index_);
    // A refused record means the connection is closed, so the rest of the catch-up is dropped.
    if (!link_.PushReliable(peer, record)) return;
  }
}

void ReplicationRegistry::OnRecord(const uint8_t* record, uint32_t source) {
  if (disabled_) return;
  switch (record[0]) {
    case kFullBody:
    case kDeltaBody: OnUpdate(record, source); break;
    case kCreation:
    case kPeerCreation: OnCreate(record, source); break;
    default: break;
  }
}

bool ReplicationRegistry::Trusted(const ReplicatedObject* object, const uint8_t* record, uint32_t source) const {
  if (!policy_) return false;
  if (policy_->IsHost(index_, source)) return true;
  // A creation or full body never passes here, so it needs a host; a delta from another peer also
  // needs an object that already exists.
  return record[0] == kDeltaBody && object && source != 0 && policy_->MayWriteDelta(index_, *object, record, source);
}

void ReplicationRegistry::OnCreate(const uint8_t* record, uint32_t source) {
  if (record[1] < 5) {
    ++refused_;
    return;
  }
  // Meant for another registry, so it is passed over without counting as refused.
  if (record[2] != uint8_t(index_)) return;
  const uint16_t id = Word(record + 3);
  const uint16_t code = Word(record + 5);
  // Replacing an object needs no spare slot, because the old one leaves the list before the new
  // one joins; a full list can still take the record.
  const int32_t existing = Find(id);
  if (!Trusted(nullptr, record, source) || !NamesObject(id) || !ReplicatedClassFactory::Has(code) ||
      (existing < 0 && (count_ >= kMaxObjects || scope_.Full()))) {
    ++refused_;
    return;
  }
  ReplicationScope::Use use(scope_);
  int32_t kept = 0;
  if (existing >= 0) {
    // The new object takes over the references of the one it replaces,
    // but not the registry's own pins, which its registration renews.
    ReplicatedObject* old = objects_[existing];
    // With 3 references, one of them a pin, 2 are carried over; for ids 0 and 1, Add then pins the
    // new object again.
    kept = old->references;
    for (const ReplicatedHandle& pin : pins_)
      if (!pin.IsNone() && pin.Id() == id) --kept;
    ReplicatedObject::Destroy(old);
  }
  ReplicatedObject* object = ReplicatedClassFactory::Create(code);
  if (!object) {
    ++refused_;
    return;
  }
  object->references = std::max(kept, 0);
  object->id = id;
  object->creatorPeer = source;
  if (!Add(*object, ReplicatedObject::kUnregistered, true)) {
    object->references = 0;
    object->id = ReplicatedObject::kUnregistered;
    delete object;
    ++refused_;
  }
}

void ReplicationRegistry::OnUpdate(const uint8_t* record, uint32_t source) {
  if (record[1] < 3) {
    ++refused_;
    return;
  }
  if (record[2] != uint8_t(index_)) return;
  const uint16_t id = Word(record + 3);
  ReplicatedObject* object = FindById(id);
  if (!NamesObject(id) || !Trusted(object, record, source)) {
    ++refused_;
    return;
  }
  ReplicationScope::Use use(scope_);
  // Without an object only a host's record gets this far; its id is given a placeholder.
  if (!object) object = FindOrCreate(id, true);
  GameReplication* previous = scope_.applying;
  scope_.applying = this;
  const bool applied = object && object->ApplyBody(record);
  // Put back rather than cleared, so an apply already under way in this scope keeps its own
  // registry.
  scope_.applying = previous;
  if (!applied) ++refused_;
}

}  // namespace vv
