#pragma once

// A counted reference to a replicated object, held by pointer and by id.
// Id 0xFFFE is none; 0xFFFF an object that has no id (a local object never
// registered); any other id names an object of the handle's registry,
// possibly one that has not arrived yet: the registry then gives a
// placeholder, the handle is stale and resolves to none until the
// object's creation replaces the placeholder and takes over its count.
//
// A resolved handle counts one reference on its object; the last release
// deletes the object. When an object that handles hold is deleted or
// replaced, the scope's epoch moves on and the handles look their id up
// again instead of trusting the pointer they kept, so that no handle keeps
// a deleted object.

#include <cstdint>

namespace vv {

class BitStream;
class GameReplication;
class ReplicatedObject;
class ReplicationScope;

class ReplicatedHandle {
 public:
  static constexpr uint16_t kNone = 0xFFFE;
  static constexpr uint16_t kUnregistered = 0xFFFF;

  ReplicatedHandle() = default;
  // A handle of the object (its id and registry), counting a reference;
  // of null, none.
  explicit ReplicatedHandle(ReplicatedObject* object);
  ReplicatedHandle(const ReplicatedHandle& other);
  ReplicatedHandle& operator=(const ReplicatedHandle& other) {
    Assign(other);
    return *this;
  }
  ~ReplicatedHandle() { Release(); }

  // Lets go of the old object, then holds what the other holds.
  void Assign(const ReplicatedHandle& other);
  // Lets go of the object (deleting it when this was its last reference)
  // and becomes none.
  void Release();
  // Drops the pointer and the count without touching the object: for an
  // object that is being destroyed.
  void Forget();
  // The object, or null (none, unknown, still a placeholder, or the
  // registry disabled).
  ReplicatedObject* Get();
  // Reads a 16-bit id bound to the registry applying the current record
  // and resolves it once (an unknown id gets a placeholder).
  void Read(BitStream& stream);
  // The id a body carries: the object's current id when one is held.
  uint16_t WireId();

  uint16_t Id() const { return id_; }
  bool Stale() const { return stale_; }
  bool IsNone() const { return id_ == kNone; }
  // The object counted, or null; never resolves anew.
  ReplicatedObject* Held() const;

  // Exchanges two handles without counting (moving elements of arrays).
  friend void swap(ReplicatedHandle& a, ReplicatedHandle& b) noexcept;

 private:
  // The object the count is on, found without creating anything.
  ReplicatedObject* Counted() const;
  bool CacheValid() const;

  ReplicatedObject* object_ = nullptr;
  GameReplication* registry_ = nullptr;
  ReplicationScope* scope_ = nullptr;
  uint32_t epoch_ = 0;
  uint16_t id_ = kNone;
  bool stale_ = false;
  bool counted_ = false;
};

}  // namespace vv
