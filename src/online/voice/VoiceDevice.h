#pragma once

// The voice manager the network manager makes: the codec connected to the
// sound hardware. Each network tick it reads the microphone's new samples
// from the capture ring into the codec and tops the output buffer up with
// the codec's mix, to 800 bytes (more after slower ticks); the audio library's mixing thread drains
// that buffer through a PCM stream of 8000 Hz mono 16-bit, asking 800 bytes
// at a time. The stream lives while the local player's voice mode is not
// inactive, on a reserved channel that stop-all-sounds leaves alone (the
// channel is published for that).
//
// The network tick follows the game's frames, which come 100 ms apart and
// more while a race is drawn: read only there, the microphone would leave
// in bursts of five frames a datagram. The program's device also reads it
// on a pacer thread of its own every 20 ms between ticks, while the
// microphone is open and ticks come; the transport's passes send the new
// talking frames. With voice off (the default) the thread never starts.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "online/voice/VoiceCodec.h"
#include "online/voice/VoicePlayback.h"

namespace vv {

namespace platform {
class AudioLibrary;
class AudioStream;
class VoiceCapture;
}  // namespace platform

class VoiceDevice : public VoiceCodec {
 public:
  static constexpr int kRequestBytes = 800;
  static constexpr int kRate = 8000;
  // The buffer holds the stream's whole requests for the longest gap
  // between ticks of the last kTickMemoryMs, counting this much of a gap
  // at most.
  static constexpr int kMaxCatchUpMs = 250;
  static constexpr int kTickMemoryMs = 1000;

  // Without an audio library nothing is played; without a capture (or one
  // whose device is missing) nothing is captured and the local players
  // show no headset.
  VoiceDevice(BinnedHeap& voiceHeap, platform::AudioLibrary* audio, std::unique_ptr<platform::VoiceCapture> capture);
  ~VoiceDevice() override;

  void Update(int32_t elapsedMs) override;
  void ReadVoiceBlock(const unsigned char* bytes, size_t length, int32_t peerId) override;
  float GetVoiceOutputVolume() const override { return outputLevel_; }

  // The codec's output: decoded, delayed and mixed remote voices (voice
  // chat) or voice mail; answers the bytes written.
  size_t ReadOutput(uint8_t* destination, size_t bytes);
  // The stream's request, on the mixing thread: the buffered bytes, then
  // silence for what is missing.
  bool OnStreamRequest(void* buffer, int length);

  // Opens the capture at the first tick that wants it (the player's voice
  // not muted), so that a game with voice off never opens the microphone.
  void SetCaptureOpener(std::function<std::unique_ptr<platform::VoiceCapture>()> open) {
    openCapture_ = std::move(open);
  }

  // Reads the capture every `periodMs` on a thread of its own between the
  // ticks. The thread runs only while the microphone is open (the player's
  // voice on, a capture connected): a tick starts it and a tick that finds
  // the capture off stops it; half a second without a tick (no session any
  // more) ends it until the next tick.
  void StartCapturePacer(int32_t periodMs);
  bool CapturePacerRunning();
  // How long without a tick ends the pacer: half a second in the game. A
  // test whose pacer may wait long for a core widens it, so the pacer's
  // reads between ticks do not hang on the wall clock.
  void SetTicksGoneAfter(std::chrono::milliseconds wait);

  // Where the playing channel is published (-1: none) for the sound
  // system's stop-all-sounds.
  void SetChannelPublisher(std::function<void(int)> publish) { publish_ = std::move(publish); }

  int Channel() const { return channel_; }
  int OutputFill();
  // A copy of the bytes waiting for the stream.
  std::vector<uint8_t> BufferedOutput();
  platform::VoiceCapture* Capture() const { return capture_.get(); }

 protected:
  // Every voice player of the device decodes what its machine sends.
  VoicePlayer* ConstructVoicePlayer(void* memory, uint64_t userId, int32_t controllerPort, bool local) override;

 private:
  // The new samples into the codec, under the capture's lock; true when
  // they made new talking frames (or the frame that ends the talking).
  bool CaptureNewSamples();
  void CaptureSamples();
  void PacerLoop(std::chrono::milliseconds period);
  // Starts or stops the pacer as the microphone is open or not.
  void FollowCapture(bool microphoneOpen);
  void RunCapturePacer();
  void StopCapturePacer();
  bool TicksCome();
  void FillOutput(int32_t elapsedMs);
  void StartStream();
  void StopStream();
  void Publish(int channel) {
    if (publish_) publish_(channel);
  }

  platform::AudioLibrary* audio_;
  std::unique_ptr<platform::VoiceCapture> capture_;
  int lastCapturePosition_ = 0;
  std::vector<uint8_t> output_;
  int fill_ = 0;
  // The gaps between the last second's ticks (each at most kMaxCatchUpMs)
  // and their sum.
  std::deque<int32_t> recentTicks_;
  int32_t recentTicksMs_ = 0;
  platform::AudioStream* stream_ = nullptr;
  int channel_ = -1;
  float outputLevel_ = 0.0f;
  std::mutex outputLock_;
  VoicePlayback playback_;
  std::function<void(int)> publish_;
  std::function<std::unique_ptr<platform::VoiceCapture>()> openCapture_;
  // The capture, its position and the codec's capture frame are shared by
  // the tick and the pacer.
  std::mutex captureLock_;
  bool capturing_ = false;
  std::chrono::steady_clock::time_point lastTick_{};
  // Without a tick for this long the session is gone: the pacer stops.
  std::chrono::milliseconds ticksGone_{500};
  std::mutex pacerLock_;
  std::condition_variable pacerWake_;
  bool stopPacer_ = false;
  // The pacer's loop ended by itself (ticks stopped coming).
  bool pacerEnded_ = false;
  // Zero until StartCapturePacer.
  std::atomic<int32_t> pacerPeriodMs_{0};
  // Starting and stopping the thread, from the tick and the device's owner.
  std::mutex pacerThreadLock_;
  std::thread pacer_;
};

}  // namespace vv
