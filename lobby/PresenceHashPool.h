#pragma once

// Password hashing off the server's loop: Argon2id takes tens of
// milliseconds by design, so each hash or check runs on one of a few worker
// threads and the loop goes on serving. A finished job's completion runs
// back on the loop's thread (RunFinished), woken through Descriptor().

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Sockets.h"

namespace vv::lobby {

class PresenceHashPool {
 public:
  // With no threads every job runs at once on the caller's thread (the
  // fuzz target's way).
  explicit PresenceHashPool(int threads = 2);
  ~PresenceHashPool();
  PresenceHashPool(const PresenceHashPool&) = delete;
  PresenceHashPool& operator=(const PresenceHashPool&) = delete;

  // `work` runs on a worker; `done` afterwards on the thread that calls
  // RunFinished.
  void Submit(std::function<void()> work, std::function<void()> done);
  // How long the oldest job not started yet has waited (milliseconds, 0
  // when none waits): how far behind the pool is, whatever its threads'
  // cost or share of the machine.
  int64_t OldestWaitMs();
  // Readable while finished jobs wait for RunFinished.
  int Descriptor() const { return wake_.Descriptor(); }
  void RunFinished();

 private:
  struct Job {
    std::function<void()> work;
    std::function<void()> done;
    std::chrono::steady_clock::time_point queued;
  };
  void Work();

  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<Job> queued_;
  std::deque<std::function<void()>> finished_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  platform::WakeEvent wake_;
};

}  // namespace vv::lobby
