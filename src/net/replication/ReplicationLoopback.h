#pragma once

// Machines whose registries are joined in memory instead of through a
// peer group: what one machine sends waits in order until Deliver hands it
// to the registries of the machines it was sent to, each with its own
// scope current. Tests and benchmarks use it; the peer group joins
// registries of separate processes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/replication/ReplicationLink.h"

namespace vv {

class ReplicationRegistry;
class ReplicationScope;

class ReplicationLoopback {
 public:
  static constexpr uint32_t kAll = 0;
  struct Record {
    uint32_t from;
    uint32_t to;  // kAll: every other machine
    uint8_t bytes[257];
  };

  class Machine : public ReplicationLink {
   public:
    Machine(ReplicationLoopback& loopback, uint32_t peer, ReplicationScope& scope);
    // Records reach these registries (each picks its own by byte 2).
    void Listen(ReplicationRegistry& registry) { registries_.push_back(&registry); }
    uint32_t Peer() const { return peer_; }
    ReplicationScope& Scope() const { return scope_; }
    // A closed connection takes no full bodies.
    bool closed = false;

    void SendToAll(const uint8_t* record) override;
    void SendTo(uint32_t peer, const uint8_t* record) override;
    bool PushReliable(uint32_t peer, const uint8_t* record) override;

   private:
    friend class ReplicationLoopback;
    ReplicationLoopback& loopback_;
    uint32_t peer_;
    ReplicationScope& scope_;
    std::vector<ReplicationRegistry*> registries_;
  };

  // Room for that many records waiting at once before the queue grows.
  explicit ReplicationLoopback(size_t reserve = 256) { pending_.reserve(reserve); }
  // Hands every waiting record (and those sent meanwhile) on, in order.
  void Deliver();
  // Every record sent since the last ClearSent, in order (tests read it).
  const std::vector<Record>& Sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }
  bool keepSent = true;

 private:
  void Queue(uint32_t from, uint32_t to, const uint8_t* record);
  std::vector<Machine*> machines_;
  std::vector<Record> pending_;
  std::vector<Record> sent_;
};

}  // namespace vv
