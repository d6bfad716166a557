/*
 * Jobs pass from Submit through queued_ to a worker in Work, and their completions through
 * finished_ to RunFinished. One lock guards both queues, but the jobs and completions themselves
 * run outside it.
 */
#include "PresenceHashPool.h"

namespace vv::lobby {

PresenceHashPool::PresenceHashPool(int threads) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

PresenceHashPool::~PresenceHashPool() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void PresenceHashPool::Submit(std::function<void()> work, std::function<void()> done) {
  if (threads_.empty()) {
    work();
    done();
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    queued_.push_back({std::move(work), std::move(done), std::chrono::steady_clock::now()});
  }
  ready_.notify_one();
}

void PresenceHashPool::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(lock_);
      ready_.wait(hold, [this] { return stopping_ || !queued_.empty(); });
      // Stopping wins over a filled queue: jobs not started yet are dropped and their completions
      // never run.
      if (stopping_) return;
      job = std::move(queued_.front());
      queued_.pop_front();
    }
    job.work();
    // The completion is queued before the signal, under the lock RunFinished resets it with, so no
    // wake-up is lost.
    std::lock_guard<std::mutex> hold(lock_);
    finished_.push_back(std::move(job.done));
    wake_.Signal();
  }
}

int64_t PresenceHashPool::OldestWaitMs() {
  std::lock_guard<std::mutex> hold(lock_);
  if (queued_.empty()) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               queued_.front().queued)
      .count();
}

void PresenceHashPool::RunFinished() {
  std::deque<std::function<void()>> done;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Swapped out so that completions run unlocked: one may call Submit, which takes the same
    // lock.
    done.swap(finished_);
    wake_.Reset();
  }
  for (auto& f : done) f();
}

}  // namespace vv::lobby
