/*
 * Runs store work on lanes, each a thread with its own store and queue, and hands the completions
 * back to the thread that calls RunFinished. Submit picks a lane by key, Serve runs its jobs in
 * order, batching neighbours that allow it, and their done callbacks wait in finished_ until wake_
 * brings the caller round. One mutex, lock_, guards the queues, finished_ and stopping_. Without
 * lanes, work and callback both run inside Submit.
 */
#include "StoreWorker.h"

#include <algorithm>
#include <cstdio>

namespace vv::lobby {

StoreWorker::~StoreWorker() { Stop(); }

void StoreWorker::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    finished_.clear();
  }
  for (auto& lane : lanes_) lane->ready.notify_all();
  for (auto& lane : lanes_)
    if (lane->thread.joinable()) lane->thread.join();
  // Cleared again after the joins, since a lane may have added callbacks while finishing its last
  // jobs.
  std::lock_guard<std::mutex> hold(lock_);
  finished_.clear();
}

bool StoreWorker::Start(int lanes, const Opener& open, std::string* error) {
  std::vector<std::unique_ptr<Lane>> made;
  for (int i = 0; i < lanes; ++i) {
    auto lane = std::make_unique<Lane>();
    lane->store = open(error);
    // No thread runs yet and lanes_ is untouched, so a store that fails to open simply drops those
    // opened before it.
    if (!lane->store) return false;
    made.push_back(std::move(lane));
  }
  lanes_ = std::move(made);
  for (auto& lane : lanes_) lane->thread = std::thread([this, l = lane.get()] { Serve(*l); });
  return true;
}

int StoreLanes(bool postgres, int postgresLanes) { return postgres ? std::max(1, postgresLanes) : 0; }

void StoreWorker::Submit(uint64_t key, Work work, std::function<void()> done, bool batched) {
  if (lanes_.empty()) {
    work(inline_);
    done();
    return;
  }
  // Equal keys share a lane and so keep their order; with 4 lanes, key 7 goes to lane 3.
  Lane& lane = *lanes_[key % lanes_.size()];
  {
    std::lock_guard<std::mutex> hold(lock_);
    lane.queued.push_back({std::move(work), std::move(done), batched, std::chrono::steady_clock::now()});
  }
  lane.ready.notify_one();
}

void StoreWorker::Serve(Lane& lane) {
  std::vector<Job> jobs;
  for (;;) {
    jobs.clear();
    {
      std::unique_lock<std::mutex> hold(lock_);
      lane.ready.wait(hold, [&] { return stopping_ || !lane.queued.empty(); });
      if (stopping_) return;
      // A batched job takes the batched ones queued right behind it along.
      do {
        jobs.push_back(std::move(lane.queued.front()));
        lane.queued.pop_front();
      } while (jobs.front().batched && jobs.size() < kMaxBatch && !lane.queued.empty() && lane.queued.front().batched);
    }
    if (!RunJobs(*lane.store, jobs)) {
      // Nothing of the batch was written: once more, whole, as soon as
      // the connection is back (and not again, should it be cut twice).
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRewriteWaitMs);
      bool again = false;
      while (!again && !Stopping() && std::chrono::steady_clock::now() < end) again = lane.store->AwaitConnection(200);
      if (again) {
        std::fprintf(stderr, "velvane-lobby: writing again a batch of %zu whose transaction the database ended\n",
                     jobs.size());
        // A job's work can thus run twice, and has to give a right result the second time.
        RunJobs(*lane.store, jobs);
      } else {
        std::fprintf(stderr, "velvane-lobby: a batch of %zu whose transaction the database ended is lost: %s\n",
                     jobs.size(), lane.store->Error().c_str());
      }
    }
    std::lock_guard<std::mutex> hold(lock_);
    for (Job& job : jobs) finished_.push_back(std::move(job.done));
    wake_.Signal();
  }
}

bool StoreWorker::RunJobs(LobbyStore& store, std::vector<Job>& jobs) {
  const uint64_t cutBefore = store.CutTransactions();
  // A batch whose transaction cannot begin still runs, each write alone.
  const bool together = jobs.front().batched && store.BeginWrites();
  for (Job& job : jobs) job.work(store);
  if (together) store.EndWrites(true);
  // False only when a batch's transaction was cut, seen by the store's count having moved; jobs
  // run singly are not repeated.
  return !together || store.CutTransactions() == cutBefore;
}

bool StoreWorker::Stopping() {
  std::lock_guard<std::mutex> hold(lock_);
  return stopping_;
}

int64_t StoreWorker::OldestWaitMs() {
  std::lock_guard<std::mutex> hold(lock_);
  auto oldest = std::chrono::steady_clock::time_point::max();
  // Each queue is in order of arrival, so its front is its oldest. Jobs already taken by a lane do
  // not count.
  for (auto& lane : lanes_)
    if (!lane->queued.empty()) oldest = std::min(oldest, lane->queued.front().queued);
  if (oldest == std::chrono::steady_clock::time_point::max()) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - oldest).count();
}

void StoreWorker::RunFinished() {
  std::deque<std::function<void()>> done;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Taken and reset under one lock, so a job finishing later signals anew. The callbacks run
    // outside it and may call Submit.
    done.swap(finished_);
    wake_.Reset();
  }
  for (auto& f : done) f();
}

}  // namespace vv::lobby
