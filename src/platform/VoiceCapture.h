#pragma once

// The microphone for voice chat: 16-bit mono at 8000 Hz recorded into a
// looping one-second ring. Each tick the reader asks for the recording
// position (which first moves what was recorded since into the ring, at
// most a ring less one sample, the oldest dropped) and reads the ring from
// where it stopped last, in one part or, where the range wraps, two.
//
// OpenAlVoiceCapture records from OpenAL Soft's default capture device;
// FileVoiceCapture plays a WAV file into the ring, at real pace or by
// explicit steps, for tests and machines without a microphone.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vv::platform {

class VoiceCapture {
 public:
  static constexpr int kRate = 8000;
  static constexpr int kRingSamples = 8000;

  // Up to two parts of the ring, in order.
  struct Parts {
    const int16_t* first = nullptr;
    int firstSamples = 0;
    const int16_t* second = nullptr;
    int secondSamples = 0;
  };

  VoiceCapture() : ring_(kRingSamples, 0) {}
  virtual ~VoiceCapture() = default;
  VoiceCapture(const VoiceCapture&) = delete;
  VoiceCapture& operator=(const VoiceCapture&) = delete;

  // Whether a device records; without one nothing is ever captured.
  virtual bool Connected() const = 0;
  // The sample position the recording has reached in the ring (0-7999).
  int RecordPosition();
  // The ring from sample `start` for `samples` samples (at most the ring),
  // in two parts when the range wraps.
  Parts Lock(int start, int samples) const;

 protected:
  // Up to `most` new samples into `out`; answers how many.
  virtual int Pull(int16_t* out, int most) = 0;

 private:
  std::vector<int16_t> ring_;
  std::vector<int16_t> scratch_;
  int position_ = 0;
};

// The default capture device; not connected when there is none.
std::unique_ptr<VoiceCapture> OpenAlVoiceCapture();

class FileVoiceCapture final : public VoiceCapture {
 public:
  // Real pace follows a clock from the first position asked; explicit steps
  // deliver only what Advance gave.
  enum class Pace { RealTime, Stepped };

  // Any rate is brought to 8000 Hz and both sides averaged; after the end
  // the file starts again when looping, else silence is recorded.
  FileVoiceCapture(std::vector<int16_t> samples8k, Pace pace, bool looping);
  // Not connected when the file cannot be read or decoded (error says why).
  static std::unique_ptr<FileVoiceCapture> FromFile(const std::string& path, Pace pace, bool looping,
                                                    std::string* error = nullptr);
  static std::unique_ptr<FileVoiceCapture> FromWavImage(const uint8_t* data, size_t size, Pace pace, bool looping);

  bool Connected() const override { return connected_; }
  // Stepped pace: this many more samples have been recorded.
  void Advance(int samples) { pending_ += samples; }
  // Samples of the file delivered so far (counting loops).
  int64_t Delivered() const { return delivered_; }

 protected:
  int Pull(int16_t* out, int most) override;

 private:
  std::vector<int16_t> samples_;
  Pace pace_;
  bool looping_;
  bool connected_;
  int64_t pending_ = 0;
  int64_t delivered_ = 0;
  bool started_ = false;
  std::chrono::steady_clock::time_point start_;
};

// The capture the game uses: the file of VELVANE_VOICE_FILE when it is
// set (looping, real pace), else the default capture device.
std::unique_ptr<VoiceCapture> OpenProgramVoiceCapture();

}  // namespace vv::platform
