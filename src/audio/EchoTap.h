#pragma once

// One delay tap of the software echo: a delay line of 16-bit stereo (room
// for 1.5 s at the mix rate) mixed back into the send bus's float block
// with its own gain, pan and dry level, faded in and out.
//
// The game thread changes a tap with `Publish`; the mixer thread runs
// `Process`. Everything the game thread sets travels in one 64-bit atomic
// record, so the mixer never sees half of a change; what the mixer owns
// (write position, fade counter, ramps) it keeps to itself.

#include <atomic>
#include <cstdint>
#include <memory>

namespace vv {

class EchoTap {
 public:
  enum class Fade : uint8_t { kNone = 0, kIn = 1, kOut = 2 };
  struct Settings {
    int delayFrames = 0;  // delay length in sample frames
    int gain = 0;         // wet gain 0-255
    int pan = 128;        // 0-255, see Process
    int dryLevel = 128;   // 0-255
    Fade fade = Fade::kNone;
  };

  // `maxDelayFrames` bounds the delay (1.5 s at the mix rate), `fadeFrames`
  // is the fade length T.
  EchoTap(int maxDelayFrames, int fadeFrames);

  // Game thread: a new setting, applied at the mixer's next block; only the
  // last one published before a block counts. A fade-out keeps the tap's
  // delay and levels (it carries the latest setting for a tap whose start
  // the mixer never saw); a start restarts the write position.
  void Publish(const Settings& settings);
  // Game thread: whether the tap runs at all.
  void SetActive(bool active) { active_.store(active, std::memory_order_release); }
  bool Active() const { return active_.load(std::memory_order_acquire); }
  // Whether the mixer has ended a fade-out and the tap has had no newer
  // setting since (so switching it off loses nothing).
  bool Finished() const { return finished_.load(std::memory_order_acquire) == sequence_; }
  void ClearFinished() { finished_.store(0, std::memory_order_release); }

  // Mixer thread: runs on an interleaved stereo float block of `frames`
  // frames in place (nothing when inactive).
  void Process(float* block, int frames);

  // The record as packed (tests).
  static uint64_t Pack(const Settings& settings, uint32_t sequence);
  static Settings Unpack(uint64_t record);
  // The last setting published (game thread).
  const Settings& Published() const { return published_; }

 private:
  void ApplyCommand(const Settings& settings);
  void Levels(int frames, int* wet, int* dry);

  std::atomic<uint64_t> record_{0};
  std::atomic<bool> active_{false};
  std::atomic<uint32_t> finished_{0};  // sequence whose fade-out ended
  uint32_t sequence_ = 0;  // game thread's last published sequence
  Settings published_;

  // Mixer thread's own state.
  uint32_t seenSequence_ = 0;
  Settings current_;
  // Interleaved stereo, cleared as the mixer first reaches each frame:
  // seven taps' lines are megabytes the start would otherwise fill.
  std::unique_ptr<int16_t[]> line_;
  int clearedFrames_ = 0;
  int maxDelayFrames_;
  int fadeFrames_;
  int writePos_ = 0;
  int counter_ = 0;
  Fade fading_ = Fade::kNone;
  bool silent_ = false;  // finished: wet 0, dry 255
  int fadeOutWet_ = 0;   // levels the fade-out starts from
  int fadeOutDry_ = 255;
  int prevWet_ = 0;
  int prevDry_ = 255;
};

}  // namespace vv
