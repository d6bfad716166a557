#pragma once

// A state stream: a record that is replaced again and again (a car's
// state) and of which only the newest is worth sending. A connection copies
// it into each datagram while the has-data byte is set, under the stream's
// own lock, so the game thread may replace it at any time.

#include <atomic>
#include <mutex>

namespace vv::net {

class NetStateStream {
 public:
  virtual ~NetStateStream() = default;

  std::mutex& Lock() { return lock_; }
  bool HasData() const { return hasData_.load(std::memory_order_acquire); }
  void SetHasData(bool hasData) { hasData_.store(hasData, std::memory_order_release); }

  // The newest record ([type][L][L bytes]); called with Lock() held.
  virtual const unsigned char* NewestRecord() const = 0;

 private:
  std::mutex lock_;
  std::atomic<bool> hasData_{false};
};

}  // namespace vv::net
