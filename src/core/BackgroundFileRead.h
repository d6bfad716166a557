#pragma once

// A whole-file read (ReadWholeFile) done on the file layer's worker thread,
// so that the menus can read their pictures and cars without stalling a
// frame. One worker serves every read in the order they start, one file at
// a time (the archives' open-file limit leaves room for one more reader
// beside the main thread and a playing video); it runs while a read
// object exists. The owner starts a read, looks each frame whether it has
// finished, and takes the bytes: the buffers are swapped, not copied, so a
// recycled buffer keeps its capacity. A new start or a cancel forgets the
// read under way; its bytes are dropped when it ends.
//
// A read may carry a step of work on the bytes (decoding them, say), done
// on the worker after a successful read, so that the owner's frame does
// not pay for it either.
//
// The read never ends the program: a missing or short file comes back as
// a failure with ReadWholeFile's message, for the owner to report on its
// own thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vv {

class BackgroundFileRead {
 public:
  BackgroundFileRead();
  ~BackgroundFileRead();
  BackgroundFileRead(const BackgroundFileRead&) = delete;
  BackgroundFileRead& operator=(const BackgroundFileRead&) = delete;

  // Starts reading the file; `recycled` (the bytes of an earlier read, say)
  // becomes the worker's buffer. A read under way is forgotten.
  // `then`, when given, runs on the worker with the bytes once read.
  using Then = std::function<void(const std::vector<uint8_t>& bytes)>;
  void Start(const std::string& path, uint32_t flags, std::vector<uint8_t> recycled = {}, Then then = {});
  // A read has been started and not yet taken or cancelled.
  bool Pending() const { return job_ != nullptr; }
  // The started read has ended (without waiting).
  bool Finished() const;
  // Waits until the started read has ended.
  void Wait() const;
  // Forgets the started read.
  void Cancel();
  // Once finished: the file's bytes swapped into `bytes` (its old contents
  // go back to be recycled), or false with the reason in `error`. The read
  // is no longer pending afterwards.
  bool Take(std::vector<uint8_t>* bytes, std::string* error);

  // Reads then happen on the caller's thread as they start (a comparison
  // baseline for the benchmarks): the process-wide choice, off by default.
  static void SetReadOnCaller(bool onCaller);

  struct Job;

 private:
  std::shared_ptr<Job> job_;
};

}  // namespace vv
