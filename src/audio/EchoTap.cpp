/*
 * Mixes a delay line that feeds back on itself into a stereo float block, in place. Publish packs
 * a setting with a fresh sequence number; Process compares that number with the last one it saw,
 * hands a new setting to ApplyCommand, asks Levels for the wet and dry levels at the block's end
 * and ramps towards them frame by frame. A fade-out that ends reports its sequence number back
 * through finished_.
 */
#include "audio/EchoTap.h"

#include <algorithm>
#include <cmath>

namespace vv {

namespace {

constexpr uint32_t kSequenceMask = (1u << 18) - 1;
constexpr int kDelayBits = 20;

int16_t ToLine(float value) {
  float scaled = std::round(value * 32768.0f);
  if (!(scaled == scaled)) return 0;  // std::clamp passes NaN, which no int holds: silence
  return int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

// Both lengths are at least 1: Process takes a remainder by the delay, and Levels divides by the
// fade length.
EchoTap::EchoTap(int maxDelayFrames, int fadeFrames)
    : line_(new int16_t[size_t(std::max(maxDelayFrames, 1)) * 2]),
      maxDelayFrames_(std::max(maxDelayFrames, 1)),
      fadeFrames_(std::max(fadeFrames, 1)) {}

// Bits 0-19 hold the delay, 20-27 the gain, 28-35 the pan, 36-43 the dry level, 44-45 the fade and
// 46-63 the sequence. The numbers are clamped first, since an oversized one would spill into its
// neighbour.
uint64_t EchoTap::Pack(const Settings& s, uint32_t sequence) {
  uint64_t record = uint64_t(std::clamp(s.delayFrames, 0, (1 << kDelayBits) - 1));
  record |= uint64_t(std::clamp(s.gain, 0, 255)) << 20;
  record |= uint64_t(std::clamp(s.pan, 0, 255)) << 28;
  record |= uint64_t(std::clamp(s.dryLevel, 0, 255)) << 36;
  record |= uint64_t(s.fade) << 44;
  record |= uint64_t(sequence & kSequenceMask) << 46;
  return record;
}

EchoTap::Settings EchoTap::Unpack(uint64_t record) {
  Settings s;
  s.delayFrames = int(record & ((1u << kDelayBits) - 1));
  s.gain = int((record >> 20) & 255);
  s.pan = int((record >> 28) & 255);
  s.dryLevel = int((record >> 36) & 255);
  s.fade = Fade((record >> 44) & 3);
  return s;
}

void EchoTap::Publish(const Settings& settings) {
  sequence_ = (sequence_ + 1) & kSequenceMask;
  if (sequence_ == 0) sequence_ = 1;  // 0 means "nothing published"
  published_ = settings;
  record_.store(Pack(settings, sequence_), std::memory_order_release);
}

void EchoTap::ApplyCommand(const Settings& s) {
  if (s.fade == Fade::kOut) {
    if (current_.delayFrames <= 0) {
      // The start this fade-out replaced never reached the mixer: take its
      // setting so the (silent) fade can run and finish.
      current_ = s;
      // At least 1, or Process would return before Levels and the fade-out would never finish.
      current_.delayFrames = std::clamp(s.delayFrames, 1, maxDelayFrames_);
      writePos_ = 0;
    }
    // A repeated fade-out lets the running one go on without resetting its counter; seenSequence_
    // already holds the newer number, so the end is reported under that.
    if (fading_ != Fade::kOut) {
      fading_ = Fade::kOut;
      counter_ = fadeFrames_;
      // The fade runs down from wherever the levels stand; a tap that is
      // already silent stays silent.
      fadeOutWet_ = prevWet_;
      fadeOutDry_ = prevDry_;
    }
    return;
  }
  if (s.fade == Fade::kIn) {
    // Coming out of a fade-out, finished or cut short, the wet ramp starts at 0; a tap still
    // sounding ramps on from its last block's level.
    if (fading_ == Fade::kOut || silent_) {
      prevWet_ = 0;
      prevDry_ = s.dryLevel;
    }
    fading_ = Fade::kIn;
    counter_ = 0;
  } else {
    fading_ = Fade::kNone;
  }
  silent_ = false;
  current_ = s;
  current_.delayFrames = std::clamp(s.delayFrames, 1, maxDelayFrames_);
  writePos_ = 0;
}

// Gives the levels for the end of the block, so the counter moves first. With T 32000, a fade-out
// from wet 180 and dry 240 has, at counter 16000, wet 90 and dry 255 - 15 * 16000 / 32000 = 248.
void EchoTap::Levels(int frames, int* wet, int* dry) {
  const int T = fadeFrames_;
  if (fading_ == Fade::kIn) {
    counter_ += frames;
    if (counter_ > T) {
      fading_ = Fade::kNone;
    } else {
      *wet = counter_ * current_.gain / T;
      *dry = 255 - (255 - current_.dryLevel) * (T - counter_) / T;
      return;
    }
  } else if (fading_ == Fade::kOut) {
    counter_ -= frames;
    if (counter_ < 0) {
      fading_ = Fade::kNone;
      silent_ = true;
      finished_.store(seenSequence_, std::memory_order_release);
    } else {
      *wet = fadeOutWet_ * counter_ / T;
      *dry = 255 - (255 - fadeOutDry_) * counter_ / T;
      return;
    }
  }
  if (silent_) {
    *wet = 0;
    *dry = 255;
  } else {
    *wet = current_.gain;
    *dry = current_.dryLevel;
  }
}

void EchoTap::Process(float* block, int frames) {
  if (!active_.load(std::memory_order_acquire) || frames <= 0) return;
  uint64_t record = record_.load(std::memory_order_acquire);
  uint32_t sequence = uint32_t(record >> 46);
  if (sequence != seenSequence_) {
    seenSequence_ = sequence;
    ApplyCommand(Unpack(record));
  }
  if (current_.delayFrames <= 0) return;  // never set: passes the block on
  int wet = 0;
  int dry = 255;
  Levels(frames, &wet, &dry);

  // Float kernel: levels ramp linearly across the block from the last
  // block's, in 1/255 steps.
  const float n = float(frames);
  const float dry0 = float(prevDry_), dryStep = float(dry - prevDry_) / n;
  const float wet0 = float(prevWet_), wetStep = float(wet - prevWet_) / n;
  const int p = current_.pan;
  const float panLeft = p > 128 ? float(p - 128) / 128.0f : 1.0f;
  const float panRight = p < 128 ? float(p) / 128.0f : 1.0f;
  const int length = current_.delayFrames;
  int pos = writePos_ % length;
  // Frames never reached before read as silence.
  if (const int reached = std::min(length, pos + frames); reached > clearedFrames_) {
    // The line is allocated uninitialised, so unwritten frames would play as noise. With a
    // 6129-frame delay and 512-frame blocks, the first block clears frames 0-511 and the second
    // 512-1023.
    std::fill(line_.get() + 2 * clearedFrames_, line_.get() + 2 * reached, int16_t(0));
    clearedFrames_ = reached;
  }
  // The frame at pos was written one delay ago and is read before it is overwritten, so one index
  // serves both.
  for (int i = 0; i < frames; ++i) {
    float d = (dry0 + dryStep * float(i)) / 255.0f;
    float w = (wet0 + wetStep * float(i)) / 255.0f;
    float left = block[2 * i] * d + float(line_[size_t(2 * pos)]) / 32768.0f * w * panLeft;
    float right = block[2 * i + 1] * d + float(line_[size_t(2 * pos + 1)]) / 32768.0f * w * panRight;
    block[2 * i] = left;
    block[2 * i + 1] = right;
    // What goes on down the chain is what comes back: the echo feeds back.
    line_[size_t(2 * pos)] = ToLine(left);
    line_[size_t(2 * pos + 1)] = ToLine(right);
    if (++pos == length) pos = 0;
  }
  writePos_ = pos;
  prevWet_ = wet;
  prevDry_ = dry;
}

}  // namespace vv
