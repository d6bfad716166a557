#pragma once

// The offline output heard through a file: a thread renders the library's
// offline mix at real-time pace, as a playback device would take it, and
// appends it to a WAV file (16-bit mono at the mix rate). The header is
// rewritten after every block, so the file reads whole at any moment, even
// after the game was killed. For tests of whole game processes: what the
// game played is in the file, and when it played is the start (StartedAt,
// on the steady clock that every process of the machine shares) plus the
// sample's position.
//
// The file is a recording that grows while it plays, not a save: it is
// written in place, block by block, rather than through SaveFile, whose
// file appears only when it is closed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace vv::platform {

class OpenAlAudio;

class OfflineMixRecorder {
 public:
  OfflineMixRecorder() = default;
  ~OfflineMixRecorder() { Stop(); }
  OfflineMixRecorder(const OfflineMixRecorder&) = delete;
  OfflineMixRecorder& operator=(const OfflineMixRecorder&) = delete;

  // False, with nothing started, when the library has no offline output
  // open or the file cannot be made.
  bool Start(OpenAlAudio& audio, const std::string& path);
  // Ends the thread and closes the file; the library may close after it.
  void Stop();
  bool Running() const { return thread_.joinable(); }
  // When the file's first sample was rendered.
  std::chrono::steady_clock::time_point StartedAt() const { return start_; }

 private:
  void Loop();
  void Append(const float* stereo, int frames);

  OpenAlAudio* audio_ = nullptr;
  std::FILE* file_ = nullptr;
  int rate_ = 0;
  uint32_t dataBytes_ = 0;
  std::chrono::steady_clock::time_point start_{};
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace vv::platform
