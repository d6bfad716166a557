#pragma once

// Something that follows each race of a session: the session tells it when
// a race starts and ends and lets it work in every session update. Each
// listener also sits among the peer group's message listeners, so every
// dispatched record reaches OnMessage (and is ignored by both kinds).

#include <array>
#include <cstdint>

#include "net/transport/NetAddressBlock.h"

namespace vv::net {

class PeerGroup;

class SessionListener {
 public:
  // Appends its delegate to the group's message listeners (none: no group).
  explicit SessionListener(PeerGroup* group);
  // Takes its delegate out again.
  virtual ~SessionListener();
  SessionListener(const SessionListener&) = delete;
  SessionListener& operator=(const SessionListener&) = delete;

  virtual void SetStartArgument(int32_t argument) { startArgument_ = argument; }
  virtual void Update() = 0;
  virtual void Spare() = 0;
  virtual void OnRaceStart(bool ratedGame, int32_t sessionId) = 0;
  virtual void OnRaceEnd() = 0;
  virtual void OnMessage(const unsigned char* /*record*/, int32_t /*source*/) {}
  virtual bool IsIdle() const { return true; }
  virtual bool IsDone() const { return true; }

  int32_t StartArgument() const { return startArgument_; }
  // A system time (year, month, weekday, day, hour, minute, second, ms),
  // written by the session at race start.
  std::array<uint16_t, 8>& StartTime() { return startTime_; }
  bool Armed() const { return armed_; }
  bool Ended() const { return ended_; }

 protected:
  int32_t startArgument_ = 0;
  std::array<uint16_t, 8> startTime_{};
  bool armed_ = false;
  bool ended_ = false;

 private:
  static void Forward(const unsigned char* record, int32_t senderId, const NetAddressBlock& sender,
                      void* user);
  PeerGroup* group_;
};

}  // namespace vv::net
