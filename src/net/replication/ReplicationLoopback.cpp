/*
 * Passes records between registries in one process. A machine's sends are copied into one shared
 * queue, and Deliver later runs each record through the registries of its addressees, so nothing
 * arrives inside the call that sent it.
 */
#include "net/replication/ReplicationLoopback.h"

#include <cstring>

#include "game/replication/ReplicationScope.h"
#include "net/replication/ReplicationRegistry.h"

namespace vv {

ReplicationLoopback::Machine::Machine(ReplicationLoopback& loopback, uint32_t peer, ReplicationScope& scope)
    : loopback_(loopback), peer_(peer), scope_(scope) {
  // The loopback keeps this bare pointer and has no way to drop it, so a machine must stay at its
  // address for as long as records are delivered.
  loopback_.machines_.push_back(this);
}

void ReplicationLoopback::Machine::SendToAll(const uint8_t* record) { loopback_.Queue(peer_, kAll, record); }

void ReplicationLoopback::Machine::SendTo(uint32_t peer, const uint8_t* record) {
  loopback_.Queue(peer_, peer, record);
}

bool ReplicationLoopback::Machine::PushReliable(uint32_t peer, const uint8_t* record) {
  for (Machine* machine : loopback_.machines_)
    if (machine->peer_ == peer && machine->closed) return false;
  loopback_.Queue(peer_, peer, record);
  return true;
}

void ReplicationLoopback::Queue(uint32_t from, uint32_t to, const uint8_t* record) {
  Record& queued = pending_.emplace_back();
  queued.from = from;
  queued.to = to;
  // Byte 1 counts the payload alone, so 2 is added for the type and length bytes: a creation with
  // length 5 copies 7 bytes, and the largest length, 255, just fills the 257.
  std::memcpy(queued.bytes, record, size_t(record[1]) + 2);
  if (keepSent) sent_.push_back(queued);
}

void ReplicationLoopback::Deliver() {
  // Index, not iterator: delivering may queue more.
  for (size_t i = 0; i < pending_.size(); ++i) {
    // A copy, because a registry that answers by sending may grow the queue and move its elements.
    const Record record = pending_[i];
    for (Machine* machine : machines_) {
      if (machine->peer_ == record.from || (record.to != kAll && record.to != machine->peer_)) continue;
      ReplicationScope::Use use(machine->scope_);
      for (ReplicationRegistry* registry : machine->registries_) registry->OnRecord(record.bytes, record.from);
    }
  }
  pending_.clear();
}

}  // namespace vv
