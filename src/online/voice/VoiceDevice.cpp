#include "online/voice/VoiceDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "app/SettingsStore.h"
#include "net/NetworkPools.h"
#include "online/voice/SpeexVoicePlayer.h"
#include "platform/AudioLibrary.h"
#include "platform/VoiceCapture.h"

namespace vv {

namespace {

bool StreamRequest(platform::AudioStream*, void* buffer, int bytes, void* user) {
  return static_cast<VoiceDevice*>(user)->OnStreamRequest(buffer, bytes);
}

VoicePlaybackSettings PlaybackSettings() {
  VoicePlaybackSettings settings;
  if (const SettingsStore* store = SettingsStore::Instance()) {
    settings.outputVolume = store->voiceOutputVolume;
    settings.jitter.maxDelay = store->voiceJitterMaxDelay;
    settings.jitter.maxVariation = store->voiceJitterMaxVariation;
    settings.jitter.initialVariation = store->voiceJitterInitialVariation;
  }
  return settings;
}

// Voice starts off: without settings the player's voice stays muted.
bool MutePlayerVoice() {
  const SettingsStore* store = SettingsStore::Instance();
  return !store || store->mutePlayerVoice != 0;
}

}  // namespace

VoiceDevice::VoiceDevice(BinnedHeap& voiceHeap, platform::AudioLibrary* audio,
                         std::unique_ptr<platform::VoiceCapture> capture)
    : VoiceCodec(voiceHeap),
      audio_(audio),
      capture_(std::move(capture)),
      output_(size_t(std::max(kRequestBytes, kMaxCatchUpMs * kRate * 2 / 1000)), 0),
      playback_(FrameSize()) {}

VoiceDevice::~VoiceDevice() {
  StopCapturePacer();
  StopStream();
}

void VoiceDevice::StartCapturePacer(int32_t periodMs) {
  pacerPeriodMs_ = std::max(periodMs, 1);
  bool open = false;
  {
    std::lock_guard hold(captureLock_);
    open = capturing_ && capture_ && capture_->Connected();
  }
  FollowCapture(open);
}

void VoiceDevice::FollowCapture(bool microphoneOpen) {
  if (microphoneOpen && pacerPeriodMs_.load() > 0) {
    RunCapturePacer();
  } else {
    StopCapturePacer();
  }
}

void VoiceDevice::RunCapturePacer() {
  std::lock_guard control(pacerThreadLock_);
  if (pacer_.joinable()) {
    {
      std::lock_guard hold(pacerLock_);
      if (!pacerEnded_) return;
    }
    pacer_.join();
  }
  {
    std::lock_guard hold(pacerLock_);
    stopPacer_ = false;
    pacerEnded_ = false;
  }
  const std::chrono::milliseconds period(pacerPeriodMs_.load());
  pacer_ = std::thread([this, period] { PacerLoop(period); });
}

void VoiceDevice::StopCapturePacer() {
  std::lock_guard control(pacerThreadLock_);
  if (!pacer_.joinable()) return;
  {
    std::lock_guard hold(pacerLock_);
    stopPacer_ = true;
  }
  pacerWake_.notify_all();
  pacer_.join();
}

bool VoiceDevice::CapturePacerRunning() {
  std::lock_guard control(pacerThreadLock_);
  std::lock_guard hold(pacerLock_);
  return pacer_.joinable() && !pacerEnded_;
}

void VoiceDevice::PacerLoop(std::chrono::milliseconds period) {
  std::unique_lock hold(pacerLock_);
  while (!pacerWake_.wait_for(hold, period, [this] { return stopPacer_; })) {
    hold.unlock();
    // The transport's next pass sends what this makes (it asks whether
    // frames wait): the peer group may go with the session meanwhile.
    CaptureNewSamples();
    const bool ticking = TicksCome();
    hold.lock();
    if (!ticking) break;
  }
  pacerEnded_ = true;
}

void VoiceDevice::SetTicksGoneAfter(std::chrono::milliseconds wait) {
  std::lock_guard hold(captureLock_);
  ticksGone_ = wait;
}

bool VoiceDevice::TicksCome() {
  std::lock_guard hold(captureLock_);
  return capturing_ && std::chrono::steady_clock::now() - lastTick_ <= ticksGone_;
}

void VoiceDevice::StartStream() {
  if (!audio_) return;
  stream_ = audio_->StreamCreate(&StreamRequest, kRequestBytes,
                                 platform::kAudio16Bits | platform::kAudioMono | platform::kAudio2D, kRate, this);
  channel_ = stream_ ? audio_->StreamPlay(platform::kAudioFree, stream_) : -1;
  if (channel_ != -1) {
    // A mono stream on a 2-D channel plays at the centre, on both sides.
    audio_->SetReserved(channel_, true);
  } else if (stream_) {
    // A stream without a channel is never used again: the next tick makes
    // a new one.
    audio_->StreamClose(stream_);
    stream_ = nullptr;
  }
  Publish(channel_);
}

void VoiceDevice::StopStream() {
  if (channel_ != -1 && audio_) {
    audio_->StopSound(channel_);
    audio_->SetReserved(channel_, false);
  }
  if (stream_ && audio_) audio_->StreamClose(stream_);
  bool had = channel_ != -1;
  stream_ = nullptr;
  channel_ = -1;
  if (had) Publish(-1);
}

void VoiceDevice::Update(int32_t elapsedMs) {
  std::vector<VoicePlayer*> locals = LocalPlayers();
  if (!locals.empty() && locals.front()->Mode() != VoicePlayer::MODE_INACTIVE) {
    if (channel_ == -1) StartStream();
    if (channel_ != -1) audio_->SetVolume(channel_, 255);
  } else {
    StopStream();
    for (VoicePlayer* remote : RemotePlayers()) remote->talking = false;
  }
  // No microphone is a headset that is not connected.
  bool mute = MutePlayerVoice();
  bool headset = false;
  {
    std::lock_guard hold(captureLock_);
    if (!mute && !capture_ && openCapture_) {
      capture_ = openCapture_();
      openCapture_ = nullptr;
    }
    headset = !mute && capture_ && capture_->Connected();
    capturing_ = !mute;
    lastTick_ = std::chrono::steady_clock::now();
  }
  FollowCapture(headset);
  for (VoicePlayer* local : locals) local->SetHeadsetConnected(headset);
  // New talking frames, or the frame that ends the talking, leave now.
  if (CaptureNewSamples()) SendVoiceNow();
  FillOutput(elapsedMs);
  VoiceCodec::Update(elapsedMs);
}

bool VoiceDevice::CaptureNewSamples() {
  std::lock_guard hold(captureLock_);
  // Between ticks only while they come: without a session the tick, and
  // with it the capture, stops.
  if (!capturing_ || std::chrono::steady_clock::now() - lastTick_ > ticksGone_) return false;
  const int32_t newest = SendNewest();
  const bool wasTalking = Talking();
  CaptureSamples();
  return SendNewest() != newest && (wasTalking || Talking());
}

void VoiceDevice::CaptureSamples() {
  if (!capture_ || !capture_->Connected()) return;
  const int ring = platform::VoiceCapture::kRingSamples;
  int a = capture_->RecordPosition();
  int b = lastCapturePosition_;
  platform::VoiceCapture::Parts parts = capture_->Lock(b, a >= b ? a - b : a + ring - b);
  if (parts.firstSamples > 0) FeedSamples(parts.first, size_t(parts.firstSamples));
  if (parts.secondSamples > 0) FeedSamples(parts.second, size_t(parts.secondSamples));
  lastCapturePosition_ = a;
}

size_t VoiceDevice::ReadOutput(uint8_t* destination, size_t bytes) {
  // The remote list may change on other threads while its players decode.
  std::lock_guard lists(Lock());
  VoiceOutputFrame frame{OutputFrameData(), OutputPosition(), &DecoderBits()};
  const VoicePlayer* firstLocal = LocalList().empty() ? nullptr : LocalList().front();
  size_t written = playback_.ReadOutput(
      RemoteList(), CodecState(), PlaybackSettings(), frame, destination, bytes,
      [&] {
        PlayMailFrame();
        frame.position = OutputPosition();
      },
      firstLocal);
  SetOutputPosition(frame.position);
  return written;
}

void VoiceDevice::FillOutput(int32_t elapsedMs) {
  if (channel_ == -1) return;
  // The buffer is topped up to one request while ticks come faster than
  // the stream's requests. A stream left short plays silence in the middle
  // of speech, and all the voice after it comes that much later. The
  // stream takes whole requests, one every 50 ms: a gap of 60 ms between
  // ticks can hold two, and the frames of a loaded machine come at such
  // gaps, longer or shorter from one to the next. So the buffer holds the
  // whole requests of the longest gap of the last second.
  const int32_t gap = std::clamp(elapsedMs, 0, kMaxCatchUpMs);
  recentTicks_.push_back(gap);
  recentTicksMs_ += gap;
  while (recentTicks_.size() > 1 && recentTicksMs_ - recentTicks_.front() >= kTickMemoryMs) {
    recentTicksMs_ -= recentTicks_.front();
    recentTicks_.pop_front();
  }
  const int32_t longest = *std::max_element(recentTicks_.begin(), recentTicks_.end());
  const int gapBytes = longest * (kRate * 2 / 1000);
  const int target = std::max(1, (gapBytes + kRequestBytes - 1) / kRequestBytes) * kRequestBytes;
  std::lock_guard lock(outputLock_);
  while (fill_ < target) {
    size_t got = ReadOutput(output_.data() + fill_, size_t(target - fill_));
    if (got == 0) break;
    fill_ += int(got);
  }
  double sum = 0.0;
  int samples = fill_ / 2;
  for (int i = 0; i < samples; ++i) {
    int16_t s;
    std::memcpy(&s, output_.data() + 2 * i, 2);
    sum += double(s) * s;
  }
  double rms = std::max(0.01, samples ? std::sqrt(sum / samples) : 0.0);
  outputLevel_ = float(90.0 - 6.0 * std::log2(rms));
}

bool VoiceDevice::OnStreamRequest(void* buffer, int length) {
  std::lock_guard lock(outputLock_);
  auto* out = static_cast<uint8_t*>(buffer);
  length = std::max(length, 0);
  if (fill_ >= length) {
    std::memcpy(out, output_.data(), size_t(length));
    std::memmove(output_.data(), output_.data() + length, size_t(fill_ - length));
    fill_ -= length;
  } else {
    std::memcpy(out, output_.data(), size_t(fill_));
    std::memset(out + fill_, 0, size_t(length - fill_));
    fill_ = 0;
  }
  return true;
}

int VoiceDevice::OutputFill() {
  std::lock_guard lock(outputLock_);
  return fill_;
}

VoicePlayer* VoiceDevice::ConstructVoicePlayer(void* memory, uint64_t userId, int32_t controllerPort, bool local) {
  static_assert(sizeof(SpeexVoicePlayer) <= NetworkPools::kVoicePlayerSize, "a voice player fits its pool item");
  return new (memory) SpeexVoicePlayer(userId, controllerPort, local);
}

std::vector<uint8_t> VoiceDevice::BufferedOutput() {
  std::lock_guard lock(outputLock_);
  return std::vector<uint8_t>(output_.begin(), output_.begin() + fill_);
}

void VoiceDevice::ReadVoiceBlock(const unsigned char* bytes, size_t length, int32_t peerId) {
  std::lock_guard lists(Lock());
  const VoicePlayer* firstLocal = LocalList().empty() ? nullptr : LocalList().front();
  VoicePlayback::ReadVoiceBlock(RemoteList(), firstLocal, bytes, length, uint32_t(peerId));
}

}  // namespace vv
