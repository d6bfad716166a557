/*
 * Pulls the mix on a thread of its own, either into a short queue of buffers on a playback device
 * or into a scratch block that is dropped. Both starts stop what ran before, so one object never
 * has two threads rendering. Device and context are created before the thread starts and destroyed
 * after it is joined; stop_ is what tells a running loop to end. The mix must stay open until Stop
 * returns, since the loops keep its pointer.
 */
#include "platform/MixerThread.h"

#include <AL/al.h>
#include <AL/alext.h>

#include <array>
#include <chrono>
#include <cmath>
#include <vector>

#include "platform/LoopbackMix.h"

namespace vv::platform {

namespace {

// Four buffers of four blocks: about 93 ms queued at 44,100 Hz.
constexpr int kBuffers = 4;
constexpr int kBufferFrames = 4 * LoopbackMix::kBlockFrames;
// Well under the 23 ms that one buffer of 1,024 frames lasts at 44,100 Hz, so a played buffer is
// refilled while others are still queued.
constexpr auto kPoll = std::chrono::milliseconds(5);

using SetThreadContext = ALCboolean(ALC_APIENTRY*)(ALCcontext*);

// Null when the library lacks the call; StartDevice refuses then, which is why PlayLoop uses the
// result unchecked.
SetThreadContext ThreadContextCall() {
  return reinterpret_cast<SetThreadContext>(alcGetProcAddress(nullptr, "alcSetThreadContext"));
}

}  // namespace

bool MixerThread::StartDevice(LoopbackMix* mix, const std::string& deviceName) {
  Stop();
  // The game thread keeps the mix's context; this one needs its own.
  if (alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context") != ALC_TRUE || !ThreadContextCall())
    return false;
  device_ = alcOpenDevice(deviceName.empty() ? nullptr : deviceName.c_str());
  if (!device_) return false;
  // The mix's own rate is requested, and HRTF is off because the sounds were already placed in the
  // mix.
  const ALCint attributes[] = {ALC_FREQUENCY, mix->Rate(), ALC_HRTF_SOFT, ALC_FALSE, 0};
  context_ = alcCreateContext(device_, attributes);
  if (!context_) {
    alcCloseDevice(device_);
    device_ = nullptr;
    return false;
  }
  // Still true after an earlier Stop; it must be cleared before the thread starts, or the loop
  // would end at once.
  stop_ = false;
  thread_ = std::thread([this, mix] { PlayLoop(mix); });
  return true;
}

std::string MixerThread::DeviceName() const {
  if (!device_) return {};
  const bool all = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE;
  const char* name = alcGetString(device_, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
  return name ? name : "";
}

void MixerThread::StartDiscard(LoopbackMix* mix) {
  Stop();
  stop_ = false;
  thread_ = std::thread([this, mix] { DiscardLoop(mix); });
}

// The thread goes first because it uses the context, then the context, because a device with a
// context left cannot be closed. With nothing running this does nothing.
void MixerThread::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    thread_.join();
  }
  if (context_) {
    alcDestroyContext(context_);
    context_ = nullptr;
  }
  if (device_) {
    alcCloseDevice(device_);
    device_ = nullptr;
  }
}

void MixerThread::PlayLoop(LoopbackMix* mix) {
  SetThreadContext setContext = ThreadContextCall();
  setContext(context_);
  const bool useFloat = alIsExtensionPresent("AL_EXT_FLOAT32") == AL_TRUE;
  const ALenum format = useFloat ? alGetEnumValue("AL_FORMAT_STEREO_FLOAT32") : AL_FORMAT_STEREO16;
  ALuint source = 0;
  std::array<ALuint, kBuffers> buffers{};
  alGenSources(1, &source);
  alGenBuffers(kBuffers, buffers.data());
  // The mix is already placed: play it as it is, unpanned and unattenuated.
  if (alIsExtensionPresent("AL_SOFT_direct_channels") == AL_TRUE) alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
  alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);

  std::vector<float> block(2 * size_t(kBufferFrames));
  std::vector<int16_t> shorts(useFloat ? 0 : block.size());
  auto fill = [&](ALuint buffer) {
    mix->Render(block.data(), kBufferFrames);
    if (useFloat) {
      alBufferData(buffer, format, block.data(), ALsizei(block.size() * sizeof(float)), mix->Rate());
      return;
    }
    // Clamped before scaling so the conversion cannot overflow: 1.0 and anything above gives
    // 32767, -1.0 gives -32767.
    for (size_t i = 0; i < block.size(); ++i)
      shorts[i] = int16_t(std::lround(std::fmax(-1.0f, std::fmin(1.0f, block[i])) * 32767.0f));
    alBufferData(buffer, format, shorts.data(), ALsizei(shorts.size() * sizeof(int16_t)), mix->Rate());
  };
  // The whole queue is filled before playback starts, so the source begins with all the lead it
  // can have.
  for (ALuint buffer : buffers) {
    fill(buffer);
    alSourceQueueBuffers(source, 1, &buffer);
  }
  alSourcePlay(source);

  while (!stop_) {
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0; --processed) {
      ALuint buffer = 0;
      alSourceUnqueueBuffers(source, 1, &buffer);
      fill(buffer);
      alSourceQueueBuffers(source, 1, &buffer);
    }
    // After an underrun the source stops by itself: start it again.
    ALint state = AL_PLAYING;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) alSourcePlay(source);
    std::this_thread::sleep_for(kPoll);
  }
  // The queue must be detached before the buffers are deleted, since OpenAL refuses to delete a
  // buffer still in use.
  alSourceStop(source);
  alSourcei(source, AL_BUFFER, 0);
  alDeleteSources(1, &source);
  alDeleteBuffers(kBuffers, buffers.data());
  // Lets go of the context on this thread, so that Stop can destroy it after the join.
  setContext(nullptr);
}

void MixerThread::DiscardLoop(LoopbackMix* mix) {
  std::vector<float> block(2 * LoopbackMix::kBlockFrames);
  const auto start = std::chrono::steady_clock::now();
  const double blockSeconds = double(LoopbackMix::kBlockFrames) / mix->Rate();
  // Each deadline is counted from the start, not from the last wake-up, so delays do not add up:
  // at 44,100 Hz block 100 is due at about 580 ms. A late thread renders without sleeping until it
  // has caught up.
  for (long blocks = 1; !stop_; ++blocks) {
    mix->Render(block.data(), LoopbackMix::kBlockFrames);
    const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(blocks * blockSeconds));
    std::this_thread::sleep_until(due);
  }
}

}  // namespace vv::platform
