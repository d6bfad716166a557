#pragma once

// What the replicated objects of one machine share: the list of live
// objects (which the sweep of unreferenced objects walks), the object
// under construction that new members join, the registry applying a
// received record (which handles read from that record bind to), and the
// scratch streams of the body encoding. Each network context owns one and
// makes it current on the thread that runs its tick, so that machines
// sharing a test process never sweep each other's objects; code without a
// context uses the program's scope.
//
// A scope outlives its registries; when it ends, the objects still alive
// go with it.

#include <cstdint>

#include "core/BitStream.h"

namespace vv {

class GameReplication;
class ReplicatedObject;

class ReplicationScope {
 public:
  static constexpr int32_t kMaxLive = 128;
  static constexpr int32_t kMaxRegistries = 8;
  static constexpr uint32_t kScratchBytes = 512;

  ReplicationScope();
  ~ReplicationScope();
  ReplicationScope(const ReplicationScope&) = delete;
  ReplicationScope& operator=(const ReplicationScope&) = delete;

  // The scope made current on this thread, else the program's.
  static ReplicationScope& Current();
  static ReplicationScope& Program();
  // Null: the program's again.
  static void MakeCurrent(ReplicationScope* scope);
  // Makes a scope current for a block and restores the previous one.
  class Use {
   public:
    explicit Use(ReplicationScope& scope);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    ReplicationScope* previous_;
  };

  int32_t LiveCount() const { return liveCount_; }
  ReplicatedObject* Live(int32_t i) const { return live_[i]; }
  bool Full() const { return liveCount_ >= kMaxLive; }
  // Compares addresses only: the object is never touched.
  bool IsLive(const ReplicatedObject* object) const;
  // Deletes every live object that nothing references, its registry
  // letting go of it first.
  void DeleteUnreferenced();

  // Registries alive in this scope: a handle asks before it trusts its
  // registry.
  void AddRegistry(GameReplication* registry);
  void RemoveRegistry(GameReplication* registry);
  bool HasRegistry(const GameReplication* registry) const;

  // Rises whenever an object that handles hold is deleted or replaced:
  // handles then look their object up again by id instead of trusting the
  // pointer they kept.
  uint32_t Epoch() const { return epoch_; }
  void NewEpoch() { ++epoch_; }
  bool TearingDown() const { return tearingDown_; }

  ReplicatedObject* currentOwner = nullptr;
  GameReplication* applying = nullptr;
  // Work areas of the body encoding, kept so that no body allocates.
  BitStream writer;
  BitStream reader;

 private:
  friend class ReplicatedObject;
  // False when the list is full: the object then lives unlisted.
  bool Join(ReplicatedObject* object);
  void Leave(ReplicatedObject* object);

  ReplicatedObject* live_[kMaxLive] = {};
  int32_t liveCount_ = 0;
  GameReplication* registries_[kMaxRegistries] = {};
  int32_t registryCount_ = 0;
  uint32_t epoch_ = 0;
  bool tearingDown_ = false;
};

}  // namespace vv
