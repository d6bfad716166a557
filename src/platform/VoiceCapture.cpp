/*
 * Feeds recorded speech into a ring that a reader follows by position. RecordPosition drains the
 * source through the virtual Pull, stores the samples and advances the position; Lock then exposes
 * a range of the ring without copying. Pull reads either an OpenAL capture device or a decoded WAV
 * file brought to the capture rate. OpenProgramVoiceCapture picks between the two from an
 * environment variable.
 */
#include "platform/VoiceCapture.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/SampleImage.h"

namespace vv::platform {

int VoiceCapture::RecordPosition() {
  // A whole ring would bring the position back where the reader stopped and
  // read as nothing new: keep the newest ring less one sample.
  const int most = kRingSamples - 1;
  // Twice the ring, so that even after trimming to 7999 samples there is room for 8001 more and
  // Pull is never asked for zero.
  scratch_.resize(size_t(kRingSamples) * 2);
  int got = 0;
  for (;;) {
    int n = Pull(scratch_.data() + got, int(scratch_.size()) - got);
    if (n <= 0) break;
    got += n;
    if (got > most) {
      // Keeps the newest samples: with 16000 pulled, those from index 8001 on move to the front.
      // The destination starts before the source, so std::copy may work within one buffer.
      std::copy(scratch_.begin() + (got - most), scratch_.begin() + got, scratch_.begin());
      got = most;
    }
  }
  for (int i = 0; i < got; ++i) {
    ring_[size_t(position_)] = scratch_[size_t(i)];
    position_ = (position_ + 1) % kRingSamples;
  }
  return position_;
}

VoiceCapture::Parts VoiceCapture::Lock(int start, int samples) const {
  Parts parts;
  // The remainder of a negative number is negative in C++, so the ring size is added before the
  // second one: -1 becomes 7999.
  start = ((start % kRingSamples) + kRingSamples) % kRingSamples;
  samples = std::clamp(samples, 0, kRingSamples);
  // Samples left before the ring's end: start 7900 with 300 samples gives 100 here and 200 in the
  // second part.
  int head = std::min(samples, kRingSamples - start);
  parts.first = ring_.data() + start;
  parts.firstSamples = head;
  if (samples > head) {
    parts.second = ring_.data();
    parts.secondSamples = samples - head;
  }
  return parts;
}

namespace {

class OpenAlCapture final : public VoiceCapture {
 public:
  OpenAlCapture() {
    device_ = alcCaptureOpenDevice(nullptr, kRate, AL_FORMAT_MONO16, kRingSamples);
    if (device_) alcCaptureStart(device_);
  }
  ~OpenAlCapture() override {
    if (!device_) return;
    alcCaptureStop(device_);
    alcCaptureCloseDevice(device_);
  }
  bool Connected() const override { return device_ != nullptr; }

 protected:
  int Pull(int16_t* out, int most) override {
    if (!device_) return 0;
    ALCint available = 0;
    alcGetIntegerv(device_, ALC_CAPTURE_SAMPLES, 1, &available);
    // Asking OpenAL for more samples than it holds is an error, so the request is capped by the
    // available count.
    int n = std::min(int(available), most);
    if (n > 0) alcCaptureSamples(device_, out, n);
    return std::max(n, 0);
  }

 private:
  ALCdevice* device_ = nullptr;
};

// Linear interpolation is plenty for a test voice.
std::vector<int16_t> To8k(const PcmSound& mono) {
  if (mono.rate == VoiceCapture::kRate) return mono.samples;
  size_t frames = mono.samples.size();
  size_t out = size_t(double(frames) * VoiceCapture::kRate / mono.rate);
  std::vector<int16_t> result(out);
  for (size_t i = 0; i < out; ++i) {
    double at = double(i) * mono.rate / VoiceCapture::kRate;
    // Both neighbours are clamped to the last frame. Going from 44100 Hz, output sample 1 falls at
    // 5.5125 and blends frames 5 and 6 with weights 0.4875 and 0.5125.
    size_t a = std::min(size_t(at), frames - 1), b = std::min(a + 1, frames - 1);
    double f = at - double(a);
    result[i] = int16_t(std::lround(mono.samples[a] * (1.0 - f) + mono.samples[b] * f));
  }
  return result;
}

}  // namespace

std::unique_ptr<VoiceCapture> OpenAlVoiceCapture() { return std::make_unique<OpenAlCapture>(); }

// `connected_` tests the member, which is already filled, not the moved-from parameter. Empty
// samples mean not connected, which also keeps Pull from dividing by a zero length.
FileVoiceCapture::FileVoiceCapture(std::vector<int16_t> samples8k, Pace pace, bool looping)
    : samples_(std::move(samples8k)), pace_(pace), looping_(looping), connected_(!samples_.empty()) {}

std::unique_ptr<FileVoiceCapture> FileVoiceCapture::FromWavImage(const uint8_t* data, size_t size, Pace pace,
                                                                 bool looping) {
  std::optional<PcmSound> sound = DecodeWav(data, size);
  if (!sound) return std::make_unique<FileVoiceCapture>(std::vector<int16_t>{}, pace, looping);
  return std::make_unique<FileVoiceCapture>(To8k(sound->ToMono()), pace, looping);
}

std::unique_ptr<FileVoiceCapture> FileVoiceCapture::FromFile(const std::string& path, Pace pace, bool looping,
                                                             std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> image;
  if (in) image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  auto capture = FromWavImage(image.data(), image.size(), pace, looping);
  // Stream buffer iterators leave the stream's own state alone, so `in` still tells whether the
  // file could be opened.
  if (!capture->Connected() && error)
    *error = in ? "\"" + path + "\" is not a WAV file with PCM samples" : "cannot read \"" + path + "\"";
  return capture;
}

int FileVoiceCapture::Pull(int16_t* out, int most) {
  if (!connected_) return 0;
  if (pace_ == Pace::RealTime) {
    auto now = std::chrono::steady_clock::now();
    if (!started_) {
      started_ = true;
      start_ = now;
    }
    // Counted from the start rather than from the last call, so rounding does not add up: 20 ms
    // makes 160 samples due, and with 100 delivered 60 are pending.
    int64_t due = std::chrono::duration_cast<std::chrono::microseconds>(now - start_).count() * kRate / 1000000;
    pending_ = due - delivered_;
  }
  int n = int(std::clamp<int64_t>(pending_, 0, most));
  int64_t length = int64_t(samples_.size());
  for (int i = 0; i < n; ++i) {
    int64_t at = delivered_ + i;
    out[i] = looping_ ? samples_[size_t(at % length)] : at < length ? samples_[size_t(at)] : int16_t(0);
  }
  delivered_ += n;
  // Real pace works `pending_` out anew on each call; only stepped pace has to use it up.
  if (pace_ == Pace::Stepped) pending_ -= n;
  return n;
}

std::unique_ptr<VoiceCapture> OpenProgramVoiceCapture() {
  // An empty variable counts as unset. A file that fails is reported and returned unconnected,
  // with no fallback to the microphone.
  if (const char* file = std::getenv("VELVANE_VOICE_FILE"); file && *file) {
    std::string error;
    auto capture = FileVoiceCapture::FromFile(file, FileVoiceCapture::Pace::RealTime, true, &error);
    if (!capture->Connected()) std::fprintf(stderr, "VELVANE_VOICE_FILE: %s\n", error.c_str());
    return capture;
  }
  return OpenAlVoiceCapture();
}

}  // namespace vv::platform
