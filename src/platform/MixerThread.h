#pragma once

// The thread that takes the game's mix to where it is heard: one streaming
// stereo source on the chosen playback device, or, with no sound or a device
// that will not open, a sink that discards the mix at real-time pace so that
// sounds still start and end on time.

#include <AL/alc.h>

#include <atomic>
#include <string>
#include <thread>

namespace vv::platform {

class LoopbackMix;

class MixerThread {
 public:
  MixerThread() = default;
  ~MixerThread() { Stop(); }
  MixerThread(const MixerThread&) = delete;
  MixerThread& operator=(const MixerThread&) = delete;

  // Plays the mix on the device (empty: the default one); false, with
  // nothing started, when it cannot be opened.
  bool StartDevice(LoopbackMix* mix, const std::string& deviceName);
  void StartDiscard(LoopbackMix* mix);
  void Stop();
  bool Running() const { return thread_.joinable(); }
  bool OnDevice() const { return device_ != nullptr; }
  // The name of the device the mix plays on ("" when none).
  std::string DeviceName() const;

 private:
  void PlayLoop(LoopbackMix* mix);
  void DiscardLoop(LoopbackMix* mix);

  std::thread thread_;
  std::atomic<bool> stop_{false};
  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
};

}  // namespace vv::platform
