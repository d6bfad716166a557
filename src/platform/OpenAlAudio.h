#pragma once

// The audio library on OpenAL Soft. Every sound of the game plays in one
// mix on a loopback device; a mixer thread feeds it to the playback device
// chosen in device.cfg or, with no sound or a device that will not open,
// discards it at real-time pace. The offline output has neither thread nor
// device: the caller renders the mix into memory, which is how tests hear
// exactly what the game would play.
//
// Sounds played with an effect unit go to the send bus, a second loopback
// device rendered block for block with the first (the listener and the
// 3-D settings mirrored); its block runs through the units and the send
// units add it to the main mix. The reverb is an EFX EAX reverb in both
// mixes, fed by every 3-D sound.

#include <memory>

#include "platform/AudioLibrary.h"

namespace vv::platform {

class OpenAlAudio final : public AudioLibrary {
 public:
  OpenAlAudio();
  ~OpenAlAudio() override;
  OpenAlAudio(const OpenAlAudio&) = delete;
  OpenAlAudio& operator=(const OpenAlAudio&) = delete;

  bool SetOutput(int output) override;
  bool SetDriver(int driver) override;
  bool SetSpeakerMode(int mode) override;
  bool SetMinHardwareChannels(int count) override;
  bool SetMaxHardwareChannels(int count) override;
  bool SetHWND(void* window) override;
  bool Init(int mixRate, int maxSoftwareChannels, unsigned flags) override;
  // Optional, before Init: begins the part of Init that needs nothing from
  // the caller (the mixes and their voices) on a thread of its own, so that
  // it runs beside the caller's own start; an Init at the same rate takes it
  // over, any other Init or Close drops it.
  void PrepareInit(int mixRate);
  void Close() override;
  int GetOutput() const override;
  void* GetOutputHandle() override { return nullptr; }
  bool StreamSetBufferSize(int ms) override;
  bool Set3DDopplerFactor(float scale) override;
  int GetMixer() const override { return kAudioMixerFloat32; }

  void Update() override;
  void SetSFXMasterVolume(int volume) override;

  AudioSample* SampleLoad(const void* image, size_t size, unsigned mode) override;
  void SampleFree(AudioSample* sample) override;
  int SampleGetLength(const AudioSample* sample) const override;
  bool SampleGetDefaults(const AudioSample* sample, int* frequency, int* volume, int* pan,
                         int* priority) const override;
  bool SampleSetDefaults(AudioSample* sample, int frequency, int volume, int pan, int priority) override;
  bool SampleSetMinMaxDistance(AudioSample* sample, float minDistance, float maxDistance) override;

  int PlaySoundEx(int channel, AudioSample* sample, AudioDspUnit* dsp, bool startPaused) override;
  bool StopSound(int channel) override;
  bool SetPaused(int channel, bool paused) override;
  bool SetVolume(int channel, int volume) override;
  bool SetVolumeAbsolute(int channel, int volume) override;
  bool SetFrequency(int channel, int frequency) override;
  bool SetCurrentPosition(int channel, int frame) override;
  bool SetPriority(int channel, int priority) override;
  bool SetReserved(int channel, bool reserved) override;
  bool IsPlaying(int channel) const override;
  bool Set3DAttributes(int channel, const Vector3* position, const Vector3* velocity) override;

  AudioStream* StreamOpen(const void* image, size_t size, unsigned mode) override;
  AudioStream* StreamCreate(AudioStreamFillCallback callback, int blockBytes, unsigned mode, int rate,
                            void* user) override;
  int StreamPlay(int channel, AudioStream* stream) override;
  int StreamPlayEx(int channel, AudioStream* stream, AudioDspUnit* dsp, bool startPaused) override;
  bool StreamSetEndCallback(AudioStream* stream, AudioStreamEndCallback callback, void* user) override;
  bool StreamSetTime(AudioStream* stream, int ms) override;
  bool StreamClose(AudioStream* stream) override;

  AudioDspUnit* DspCreate(AudioDspCallback callback, int priority, void* user) override;
  bool DspSetActive(AudioDspUnit* unit, bool active) override;
  int DspGetBufferLength() const override;
  void DspFree(AudioDspUnit* unit) override;
  bool ReverbSetProperties(const AudioReverbProperties& properties) override;

  bool ListenerSetCurrent(int index, int count) override;
  void ListenerSetAttributes(const Vector3* position, const Vector3* velocity, const Vector3& forward,
                             const Vector3& up) override;

  // The offline output: the next frames of the mix, interleaved stereo
  // float at the mix rate. False without the offline output.
  bool Render(float* out, int frames);
  int MixRate() const;
  // Whether the mix reaches a playback device (not discarded, not offline).
  bool OnDevice() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace vv::platform
