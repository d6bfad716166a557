/*
 * Keeps values and object references that report their own changes. Each member joins its owner's
 * list when constructed, and a marked change goes through the owner to one global callback, if
 * set. Handles hold a counted use of their object, or just an id read from a stream that is looked
 * up in the registry on demand.
 */
#include "game/GameReplication.h"

#include <algorithm>
#include <cstring>

#include "core/BitStream.h"

namespace vv {

int ReplicatedWireBits(ReplicatedKind kind) {
  switch (kind) {
    case ReplicatedKind::kBool: return 1;
    case ReplicatedKind::kInt:
    case ReplicatedKind::kFloat: return 32;  // a float goes as its bit pattern
    default: return 0;
  }
}

ReplicatedMember::ReplicatedMember(ReplicatedObject& owner, const char* name, ReplicatedKind kind)
    : owner_(owner), name_(name), kind_(kind) {
  // The owner keeps a bare pointer, so the member must stay at its address while that list is in
  // use.
  owner.members_.push_back(this);
}

void ReplicatedMember::MarkChanged() {
  changed_ = true;
  owner_.OnChanged(*this);
}

void ReplicatedByteArray::Resize(int32_t size) {
  // Out-of-range sizes are clamped, and the clamped size is what gets logged; added bytes are
  // zero.
  size = std::clamp(size, 0, kMaxSize);
  elements_.resize(size_t(size), 0);
  Logged(ReplicatedChange::kResize, 0, uint16_t(size));
}

void ReplicatedByteArray::Set(int32_t index, uint8_t value) {
  if (index < 0 || index >= Size()) return;
  elements_[size_t(index)] = value;
  Logged(ReplicatedChange::kSet, index, value);
}

uint8_t ReplicatedByteArray::Get(int32_t index) const {
  return index >= 0 && index < Size() ? elements_[size_t(index)] : 0;
}

ReplicatedHandle::ReplicatedHandle(const ReplicatedHandle& other)
    : object_(other.object_), id_(other.id_), stale_(other.stale_), registry_(other.registry_) {
  if (object_) object_->AddRef();
}

ReplicatedHandle& ReplicatedHandle::operator=(const ReplicatedHandle& other) {
  if (this == &other) return *this;
  // Taken before Drop, which could otherwise release the last use of an object both handles share.
  if (other.object_) other.object_->AddRef();
  Drop();
  object_ = other.object_;
  id_ = other.id_;
  stale_ = other.stale_;
  registry_ = other.registry_;
  return *this;
}

void ReplicatedHandle::Drop() {
  ReplicatedObject* object = object_;
  object_ = nullptr;
  if (object) object->Release();
}

void ReplicatedHandle::Bind(ReplicatedObject* object) {
  if (object) object->AddRef();
  Drop();
  object_ = object;
  id_ = object ? object->id : kNone;
  stale_ = false;
}

// An id not found yet gives null and is looked up again on the next call; once found, the object
// is held and the registry is no longer asked.
ReplicatedObject* ReplicatedHandle::Get() {
  if (object_ || id_ == kNone || !registry_ || !registry_->Enabled()) return object_;
  if (ReplicatedObject* found = registry_->FindById(id_)) {
    found->AddRef();
    object_ = found;
  }
  return object_;
}

BitStream& ReplicatedHandle::ReadReference(ReplicatedHandle& handle, BitStream& stream, GameReplication* registry) {
  uint8_t bytes[2] = {0xFF, 0xFE};
  // A failed read may leave part of the bytes written, so both are set again and the id becomes
  // 0xFFFE.
  if (!stream.ReadBits(bytes, 16)) {
    bytes[0] = 0xFF;
    bytes[1] = 0xFE;
  }
  handle.registry_ = registry;
  handle.Drop();
  // High byte first: 0x01, 0x02 gives 258.
  handle.id_ = uint16_t(bytes[0] << 8 | bytes[1]);
  handle.stale_ = false;
  return stream;
}

void ReplicatedHandleArray::Insert(int32_t index, ReplicatedObject* object) {
  ReplicatedHandle handle;
  handle.Bind(object);
  InsertOther(index, handle);
}

void ReplicatedHandleArray::InsertOther(int32_t index, const ReplicatedHandle& handle) {
  // With three elements, index 9 becomes 3 and appends, and -1 becomes 0.
  index = std::clamp(index, 0, Size());
  elements_.insert(elements_.begin() + index, handle);
  Logged(ReplicatedChange::kInsert, index, handle.Id());
}

ReplicatedObject* ReplicatedHandleArray::At(int32_t index) {
  return index >= 0 && index < Size() ? elements_[size_t(index)].Get() : nullptr;
}

ReplicatedMember* ReplicatedObject::FindMember(const char* name) const {
  for (ReplicatedMember* member : members_)
    if (std::strcmp(member->Name(), name) == 0) return member;
  return nullptr;
}

void ReplicatedObject::Release() {
  // The object deletes itself, so it must come from new.
  if (--uses_ <= 0) delete this;
}

void ReplicatedObject::OnChanged(ReplicatedMember& member) {
  if (replicatedChangeCallback) replicatedChangeCallback(member, replicatedChangeUser);
}

}  // namespace vv
