#pragma once

// Store work off the server's loop: a PostgreSQL round trip waits on
// another process, and thousands of players a minute make the loop wait
// on thousands of them. Each lane is a thread with a store connection of
// its own (SQLite has none: StoreLanes); a job's completion runs
// back on the loop's thread (RunFinished), woken through Descriptor(), as
// the hash pool's do.
//
// Jobs of one key (a connection, a profile) go to one lane and run in the
// order they came, so what one player asks is done and answered in order.
// Jobs marked batched that wait in a row on a lane share one transaction
// (presence rows: many small writes). When the database ends that
// transaction under the lane (a starved process left it idle past the
// idle limit between two statements, or the link broke), none of its
// writes stay: the batch runs once more, whole, on the connection made
// again. A batched job's work must therefore start afresh each time it
// runs, from what it captured and not from what a first run left.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LobbyStore.h"
#include "platform/Sockets.h"

namespace vv::lobby {

class StoreWorker {
 public:
  using Opener = std::function<std::unique_ptr<LobbyStore>(std::string* error)>;
  using Work = std::function<void(LobbyStore&)>;
  // Batched jobs sharing one transaction, at most.
  static constexpr size_t kMaxBatch = 64;
  // A cut batch waits this long for the connection to run again.
  static constexpr int64_t kRewriteWaitMs = 15000;

  // Until Start, every job runs at once on `store` on the caller's thread
  // (tests, the fuzz targets).
  explicit StoreWorker(LobbyStore& store) : inline_(store) {}
  ~StoreWorker();
  StoreWorker(const StoreWorker&) = delete;
  StoreWorker& operator=(const StoreWorker&) = delete;

  // `lanes` threads, each on a store `open` makes; false with a message
  // (and none started) when a store cannot be opened.
  bool Start(int lanes, const Opener& open, std::string* error);
  size_t Lanes() const { return lanes_.size(); }
  // Ends the lanes: the job under way on each finishes, the queued ones
  // and every completion not run yet are dropped.
  void Stop();

  // `work` runs on the key's lane with its store, `done` afterwards on the
  // thread that calls RunFinished.
  void Submit(uint64_t key, Work work, std::function<void()> done, bool batched = false);
  // How long the oldest job not started yet has waited (milliseconds).
  int64_t OldestWaitMs();
  // Readable while finished jobs wait for RunFinished.
  int Descriptor() const { return wake_.Descriptor(); }
  void RunFinished();

 private:
  struct Job {
    Work work;
    std::function<void()> done;
    bool batched = false;
    std::chrono::steady_clock::time_point queued;
  };
  struct Lane {
    std::unique_ptr<LobbyStore> store;
    std::deque<Job> queued;
    std::condition_variable ready;
    std::thread thread;
  };
  void Serve(Lane& lane);
  // Runs the jobs, batched ones in one transaction; false when a lost
  // connection cut that transaction short.
  bool RunJobs(LobbyStore& store, std::vector<Job>& jobs);
  bool Stopping();

  LobbyStore& inline_;
  std::mutex lock_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::deque<std::function<void()>> finished_;
  bool stopping_ = false;
  platform::WakeEvent wake_;
};

// The lanes for a store: PostgreSQL takes `postgresLanes` connections.
// SQLite keeps its one writer, the loop's connection: its work is a call
// into this process, and a second connection writing beside the loop's
// would make each wait on the other's lock (SQLite sleeps while it waits).
int StoreLanes(bool postgres, int postgresLanes);

}  // namespace vv::lobby
