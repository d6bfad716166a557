/*
 * Runs whole-file reads as shared jobs on one worker thread. Start queues a job, the worker fills
 * it and sets done, and Take then swaps the bytes out. Owner and worker each hold a reference, so
 * a cancelled job lives on until the worker lets go of it. The owner may read the results only
 * once done is set.
 */
#include "core/BackgroundFileRead.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "core/File.h"

namespace vv {

struct BackgroundFileRead::Job {
  std::string path;
  uint32_t flags = 0;
  std::vector<uint8_t> bytes;
  BackgroundFileRead::Then then;
  std::string error;
  bool ok = false;
  std::atomic<bool> done{false};
  std::atomic<bool> cancelled{false};
};

namespace {

std::atomic<bool> g_readOnCaller{false};

void RunJob(BackgroundFileRead::Job& job) {
  job.ok = ReadWholeFile(job.path.c_str(), job.flags, &job.bytes, &job.error);
  // Checked again because the cancel may have come during the read. Cancel does not wait, so a
  // step that has already begun can still be running after it returns.
  if (job.ok && job.then && !job.cancelled) job.then(job.bytes);
}

// The one worker thread, alive while a read object exists.
class FileReadWorker {
 public:
  static FileReadWorker& Get() {
    static FileReadWorker worker;
    return worker;
  }

  void Acquire() {
    std::lock_guard lock(mutex_);
    if (users_++ == 0) {
      stop_ = false;
      thread_ = std::thread([this] { Run(); });
    }
  }

  void Release() {
    std::thread ending;
    {
      std::lock_guard lock(mutex_);
      if (--users_ > 0) return;
      stop_ = true;
      queue_.clear();
      ending = std::move(thread_);
    }
    wake_.notify_all();
    // Joined outside the lock, because Run needs mutex_ to see stop_ and return.
    if (ending.joinable()) ending.join();
  }

  void Submit(std::shared_ptr<BackgroundFileRead::Job> job) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(job));
    }
    wake_.notify_all();
  }

  void Wait(const BackgroundFileRead::Job& job) {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return job.done.load(); });
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      std::shared_ptr<BackgroundFileRead::Job> job = std::move(queue_.front());
      queue_.pop_front();
      // A forgotten read that has not begun costs nothing.
      if (!job->cancelled) {
        // Unlocked for the read, so that Submit and Acquire do not wait for the disk.
        lock.unlock();
        RunJob(*job);
        lock.lock();
      }
      // Set under the lock, so that Wait cannot test done and then miss the notification.
      // Cancelled jobs are marked too.
      job->done = true;
      ended_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, ended_;
  std::deque<std::shared_ptr<BackgroundFileRead::Job>> queue_;
  std::thread thread_;
  int users_ = 0;
  bool stop_ = false;
};

}  // namespace

BackgroundFileRead::BackgroundFileRead() { FileReadWorker::Get().Acquire(); }

BackgroundFileRead::~BackgroundFileRead() {
  Cancel();
  FileReadWorker::Get().Release();
}

void BackgroundFileRead::SetReadOnCaller(bool onCaller) { g_readOnCaller = onCaller; }

void BackgroundFileRead::Start(const std::string& path, uint32_t flags, std::vector<uint8_t> recycled, Then then) {
  Cancel();
  // A fresh job each time: the worker may still be writing into the old one.
  job_ = std::make_shared<Job>();
  job_->path = path;
  job_->flags = flags;
  job_->bytes = std::move(recycled);
  job_->then = std::move(then);
  if (g_readOnCaller) {
    RunJob(*job_);
    job_->done = true;
    return;
  }
  FileReadWorker::Get().Submit(job_);
}

bool BackgroundFileRead::Finished() const { return job_ && job_->done; }

void BackgroundFileRead::Wait() const {
  if (job_) FileReadWorker::Get().Wait(*job_);
}

void BackgroundFileRead::Cancel() {
  if (job_) job_->cancelled = true;
  job_.reset();
}

bool BackgroundFileRead::Take(std::vector<uint8_t>* bytes, std::string* error) {
  if (!Finished()) return false;
  // Moved out before the result is looked at, so a failed read stops pending too; in that case
  // bytes keeps its old contents.
  const std::shared_ptr<Job> job = std::move(job_);
  if (!job->ok) {
    if (error) *error = job->error;
    return false;
  }
  bytes->swap(job->bytes);
  return true;
}

}  // namespace vv
