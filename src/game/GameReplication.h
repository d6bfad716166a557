#pragma once

// What the game needs of a replication registry: the network's registry
// names the replicated objects of one scope (the session's or the race's)
// by 16-bit ids, announces the objects made here to the peers and carries
// their changes. The game's replicated classes derive from
// `ReplicatedObject` (game/replication/); the network subsystem implements
// this interface.

#include <cstdint>

namespace vv {

class ReplicatedObject;

class GameReplication {
 public:
  // Add's id for "the next free one".
  static constexpr uint16_t kNextFreeId = 0xFFFF;
  virtual ~GameReplication() = default;

  // The session's registry is 0, the race's 1; byte 2 of its records.
  virtual int32_t Index() const = 0;
  // A disabled registry registers, finds, sends and receives nothing.
  virtual bool Disabled() const = 0;
  bool Enabled() const { return !Disabled(); }
  // Registers the object: a local one (remote false) under the id, or the
  // next free id for kNextFreeId, and announces it to the peers. False when
  // refused (disabled, full, the object or the id registered already).
  virtual bool Add(ReplicatedObject& object, uint16_t id, bool remote) = 0;
  // The object's destructor lets go of it here.
  virtual void Remove(ReplicatedObject& object) = 0;
  virtual ReplicatedObject* FindById(uint16_t id) = 0;
  // The object of the id; with create, an unknown id gets a placeholder
  // that the object's creation replaces later. Null while disabled.
  virtual ReplicatedObject* FindOrCreate(uint16_t id, bool create) = 0;
  // Sends a record to every peer on the group's ordered channel.
  virtual void SendToPeers(const uint8_t* record) = 0;
};

}  // namespace vv
