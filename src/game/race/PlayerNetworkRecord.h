#pragma once

// The newest packed state of a car this machine simulates, ready for the
// other machines of a network race. The main thread fills it; the network
// code, which may run on its own thread, takes the lock to read it. The
// fresh flag is published after the payload (release) so that a reader who
// sees it set (acquire) sees the whole payload.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace vv {

// A shared buffer of the network code: a lock, deleted with the record.
class LockableRecord {
 public:
  virtual ~LockableRecord() = default;

 protected:
  std::mutex mutex_;
};

class PlayerNetworkRecord : public LockableRecord {
 public:
  static constexpr size_t kPayloadBytes = 56;
  static constexpr uint8_t kMessageType = 103;
  static constexpr uint8_t kRestLength = 54;
  using Payload = std::array<uint8_t, kPayloadBytes>;

  PlayerNetworkRecord() {
    payload_[0] = kMessageType;
    payload_[1] = kRestLength;
  }

  // Enters the lock and returns the payload; the caller calls Unlock.
  Payload& Lock() {
    mutex_.lock();
    return payload_;
  }
  void Unlock() { mutex_.unlock(); }

  void MarkFresh() { fresh_.store(true, std::memory_order_release); }
  // Takes the flag: true once per fill.
  bool ConsumeFresh() { return fresh_.exchange(false, std::memory_order_acq_rel); }
  bool IsFresh() const { return fresh_.load(std::memory_order_acquire); }

  // The steering rate (per s) and steering (-1..1) as sent.
  static uint8_t PackSteeringRate(float rate);
  static int8_t PackSteering(float steering);

 private:
  std::atomic<bool> fresh_{false};
  Payload payload_{};
};

}  // namespace vv
