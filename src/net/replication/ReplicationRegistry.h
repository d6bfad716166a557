#pragma once

// Names the replicated objects of one scope (registry 0 the session's,
// registry 1 the race's) by 16-bit ids and keeps their copies on every
// machine in step:
//
//   creation 45       [45][5][registry][id, 2][type code, 2]  to every peer
//   creation 29       [29][5][registry][id, 2][type code, 2]  to one added peer
//   full body 28      [28][L + 3][registry][id, 2][body]      to one added peer
//   delta body 46     [46][L + 3][registry][id, 2][body]      to every peer
//
// Multi-byte fields are little-endian. Ids 0 and 1 are fixed ids a class
// uses on every machine; ids from 2 on are handed out by the creating
// machine, and the next id stays above every id registered or received.
//
// Records from peers are checked before they touch anything: the registry
// byte, the record's length, the writer (ReplicationWriterPolicy), the
// type code and the body (a dry run first). A refused record is dropped
// whole and counted.

#include <cstdint>

#include "game/GameReplication.h"
#include "game/replication/ReplicatedHandle.h"

namespace vv {

class ReplicationLink;
class ReplicationScope;
class ReplicationWriterPolicy;

class ReplicationRegistry : public GameReplication {
 public:
  static constexpr int32_t kMaxObjects = 64;
  static constexpr int32_t kMaxPins = 4;
  static constexpr uint16_t kFirstFreeId = 2;
  static constexpr uint8_t kCreation = 45;
  static constexpr uint8_t kPeerCreation = 29;
  static constexpr uint8_t kFullBody = 28;
  static constexpr uint8_t kDeltaBody = 46;

  // Lives in the scope current at construction, which must outlive it.
  ReplicationRegistry(int32_t index, ReplicationLink& link);
  ~ReplicationRegistry() override;
  ReplicationRegistry(const ReplicationRegistry&) = delete;
  ReplicationRegistry& operator=(const ReplicationRegistry&) = delete;

  // Null: no record from a peer is believed.
  void SetWriterPolicy(const ReplicationWriterPolicy* policy) { policy_ = policy; }

  int32_t Index() const override { return index_; }
  bool Disabled() const override { return disabled_; }
  bool Add(ReplicatedObject& object, uint16_t id, bool remote) override;
  void Remove(ReplicatedObject& object) override;
  ReplicatedObject* FindById(uint16_t id) override;
  ReplicatedObject* FindOrCreate(uint16_t id, bool create) override;
  void SendToPeers(const uint8_t* record) override;

  // Sweeps the unreferenced objects, unregisters the rest, lets go of the
  // pins and stops; Enable starts again with an empty list.
  void Disable();
  void Enable() { disabled_ = false; }
  // The deltas of every changed object, then their changes cleared.
  void SendDeltas();
  // Brings an added peer up to date: every creation (ids 2 on), then every
  // full body.
  void SendAllTo(uint32_t peer);
  // A record from a peer.
  void OnRecord(const uint8_t* record, uint32_t source);

  int32_t ObjectCount() const { return count_; }
  ReplicatedObject* ObjectAt(int32_t i) const { return objects_[i]; }
  uint16_t NextId() const { return nextId_; }
  // Records dropped: malformed, of no class, from a peer not trusted with
  // them, or bodies the dry run refused.
  uint32_t Refused() const { return refused_; }

 private:
  void OnCreate(const uint8_t* record, uint32_t source);
  void OnUpdate(const uint8_t* record, uint32_t source);
  bool Trusted(const ReplicatedObject* object, const uint8_t* record, uint32_t source) const;
  void Pin(ReplicatedObject& object);
  // Lets go of every pin (the objects may go with them).
  void ReleasePins();
  // Every listed object unregistered and the list emptied.
  void Unlist();
  int32_t Find(uint16_t id) const;
  void SendCreation(uint8_t type, const ReplicatedObject& object, uint32_t peer);

  int32_t index_;
  ReplicationLink& link_;
  ReplicationScope& scope_;
  const ReplicationWriterPolicy* policy_ = nullptr;
  ReplicatedObject* objects_[kMaxObjects] = {};
  int32_t count_ = 0;
  ReplicatedHandle pins_[kMaxPins];
  uint16_t nextId_ = kFirstFreeId;
  bool disabled_ = false;
  uint32_t refused_ = 0;
};

}  // namespace vv
