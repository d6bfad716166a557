#include "PresenceHashPool.h"

#include <chrono>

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
    queued_.push_back({std::move(work), std::move(done)});
  }
  ready_.notify_one();
}

void PresenceHashPool::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(lock_);
      ready_.wait(hold, [this] { return stopping_ || !queued_.empty(); });
      if (stopping_) return;
      job = std::move(queued_.front());
      queued_.pop_front();
    }
    const auto start = std::chrono::steady_clock::now();
    job.work();
    const int64_t took =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    // An eighth of each new job: a few quick or slow ones barely move it.
    const int64_t average = averageMicros_.load(std::memory_order_relaxed);
    averageMicros_.store(average + (took - average) / 8, std::memory_order_relaxed);
    std::lock_guard<std::mutex> hold(lock_);
    finished_.push_back(std::move(job.done));
    wake_.Signal();
  }
}

void PresenceHashPool::RunFinished() {
  std::deque<std::function<void()>> done;
  {
    std::lock_guard<std::mutex> hold(lock_);
    done.swap(finished_);
    wake_.Reset();
  }
  for (auto& f : done) f();
}

}  // namespace vv::lobby
