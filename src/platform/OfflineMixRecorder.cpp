#include "platform/OfflineMixRecorder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "platform/LoopbackMix.h"
#include "platform/OpenAlAudio.h"

namespace vv::platform {

namespace {

constexpr size_t kHeaderBytes = 44;

void PutLe(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

// RIFF/WAVE, PCM, one channel of 16 bits, with `dataBytes` of samples.
std::array<uint8_t, kHeaderBytes> Header(int rate, uint32_t dataBytes) {
  std::array<uint8_t, kHeaderBytes> h{};
  std::copy_n("RIFF", 4, h.begin());
  PutLe(&h[4], uint32_t(kHeaderBytes - 8) + dataBytes, 4);
  std::copy_n("WAVEfmt ", 8, h.begin() + 8);
  PutLe(&h[16], 16, 4);
  PutLe(&h[20], 1, 2);
  PutLe(&h[22], 1, 2);
  PutLe(&h[24], uint32_t(rate), 4);
  PutLe(&h[28], uint32_t(rate) * 2, 4);
  PutLe(&h[32], 2, 2);
  PutLe(&h[34], 16, 2);
  std::copy_n("data", 4, h.begin() + 36);
  PutLe(&h[40], dataBytes, 4);
  return h;
}

}  // namespace

bool OfflineMixRecorder::Start(OpenAlAudio& audio, const std::string& path) {
  Stop();
  // The library renders only when its output is the offline one.
  float probe[2];
  if (!audio.Render(probe, 0)) return false;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return false;
  audio_ = &audio;
  rate_ = audio.MixRate();
  dataBytes_ = 0;
  const auto header = Header(rate_, 0);
  std::fwrite(header.data(), 1, header.size(), file_);
  std::fflush(file_);
  stop_ = false;
  start_ = std::chrono::steady_clock::now();
  thread_ = std::thread([this] { Loop(); });
  return true;
}

void OfflineMixRecorder::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    thread_.join();
  }
  if (file_) std::fclose(file_);
  file_ = nullptr;
  audio_ = nullptr;
}

void OfflineMixRecorder::Loop() {
  const int frames = LoopbackMix::kBlockFrames;
  // The file is written every few blocks (about 0.1 s at 44,100 Hz).
  constexpr int kBlocksPerWrite = 16;
  std::vector<float> blocks(2 * size_t(frames) * kBlocksPerWrite);
  int held = 0;
  const double blockSeconds = double(frames) / rate_;
  // Block n holds what a device would play from the start plus n blocks:
  // it is rendered then, and the thread sleeps until the next is due.
  for (long n = 1; !stop_; ++n) {
    audio_->Render(blocks.data() + 2 * size_t(frames) * size_t(held), frames);
    if (++held == kBlocksPerWrite) {
      Append(blocks.data(), frames * held);
      held = 0;
    }
    const auto due = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(double(n) * blockSeconds));
    std::this_thread::sleep_until(due);
  }
  if (held > 0) Append(blocks.data(), frames * held);
}

void OfflineMixRecorder::Append(const float* stereo, int frames) {
  std::vector<uint8_t> bytes(2 * size_t(frames));
  for (int i = 0; i < frames; ++i) {
    const float mono = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    const long value = std::lround(std::clamp(mono, -1.0f, 1.0f) * 32767.0f);
    PutLe(&bytes[2 * size_t(i)], uint32_t(int16_t(value)), 2);
  }
  std::fseek(file_, 0, SEEK_END);
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return;
  dataBytes_ += uint32_t(bytes.size());
  const auto header = Header(rate_, dataBytes_);
  std::fseek(file_, 0, SEEK_SET);
  std::fwrite(header.data(), 1, header.size(), file_);
  std::fflush(file_);
}

}  // namespace vv::platform
