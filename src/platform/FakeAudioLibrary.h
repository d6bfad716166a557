#pragma once

// An audio library that mixes nothing: it keeps samples, channels and
// listeners as the real one does (the same handles, priorities, stealing
// and sample defaults) and records every call that changes something, so
// that tests of the sound rules read what was asked of the library. Tests
// end a sound with `Finish` where the real one would play to its end.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/AudioChannels.h"
#include "platform/AudioLibrary.h"

namespace vv::platform {

class FakeAudioLibrary final : public AudioLibrary {
 public:
  struct Channel {
    const AudioSample* sample = nullptr;
    bool playing = false;  // started and neither stopped nor finished
    bool paused = false;
    int volume = 255;
    bool absolute = false;
    int frequency = 0;
    int frame = 0;  // the last SetCurrentPosition
    Vector3 position;
    Vector3 velocity;
    const AudioDspUnit* dsp = nullptr;  // the unit it was played with
  };
  // An effect unit as it was created.
  struct DspUnit final : AudioDspUnit {
    int number = 0;  // "d1", "d2", ... in creation order
    AudioDspCallback callback = nullptr;
    int priority = 0;
    void* user = nullptr;
    bool active = false;
  };

  FakeAudioLibrary();
  ~FakeAudioLibrary() override;

  bool SetOutput(int value) override;
  bool SetDriver(int value) override;
  bool SetSpeakerMode(int mode) override;
  bool SetMinHardwareChannels(int count) override;
  bool SetMaxHardwareChannels(int count) override;
  bool SetHWND(void* window) override;
  bool Init(int mixRate, int maxSoftwareChannels, unsigned flags) override;
  void Close() override;
  int GetOutput() const override { return output; }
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
  int DspGetBufferLength() const override { return 256; }
  void DspFree(AudioDspUnit* unit) override;
  bool ReverbSetProperties(const AudioReverbProperties& properties) override;

  bool ListenerSetCurrent(int index, int count) override;
  void ListenerSetAttributes(const Vector3* position, const Vector3* velocity, const Vector3& forward,
                             const Vector3& up) override;

  // The sound a channel names, or null.
  const Channel* Find(int channel) const;
  // Ends the sound as if it had played to its end.
  void Finish(int channel);
  // The number calls give a loaded sample: 1, 2, ... in load order.
  int SampleNumber(const AudioSample* sample) const;
  const AudioChannels& Slots() const { return slots_; }
  // The number calls give an open stream ("s1", "s2", ... in open order).
  int StreamNumber(const AudioStream* stream) const;
  // Ends the stream's sound and calls the last end callback set, with this
  // stream, as a late call from the pump would.
  void EndStream(AudioStream* stream);
  // As the pump before each block of the mix: every PCM stream playing
  // unpaused on a channel gets one fill call for its block, into the
  // stream's last block (`LastBlock`). A stream whose callback called its
  // block the last plays no more.
  void PumpStreams();
  const std::vector<uint8_t>& LastBlock(const AudioStream* stream) const;
  // The stream opened last (it may be closed since).
  AudioStream* LastStream() const { return lastStream_; }
  // The units alive, in creation order; the number calls give a unit.
  const std::vector<std::unique_ptr<DspUnit>>& DspUnits() const { return units_; }
  int DspNumber(const AudioDspUnit* unit) const;

  // Every call that changed something, as "Name(arg,arg,...)": samples as
  // "#n" (null "#0"), vectors as "(x,y,z)" (none "-"), flags as 0/1.
  std::vector<std::string> calls;
  bool initFails = false;
  bool initialised = false;
  int output = kAudioOutputOpenAl;
  int driver = 0;
  int speakerMode = 0;
  int mixRate = 0;
  int master = 255;
  float dopplerFactor = 1.0f;
  AudioReverbProperties reverb;  // the last set
  bool hasReverb = true;         // whether ReverbSetProperties succeeds
  std::array<AudioListener, kAudioMaxListeners> listeners{};
  int listener = 0;
  int listenerCount = 1;

 private:
  struct Sample;
  struct Stream;
  struct EndCallback {
    AudioStreamEndCallback callback = nullptr;
    void* user = nullptr;
  };
  Stream* OwnStream(const AudioStream* stream) const;
  Channel* Live(int channel);
  void Record(const std::string& name, const std::vector<std::string>& args);

  AudioChannels slots_;
  std::array<Channel, kAudioChannelCount> channels_{};
  std::vector<std::unique_ptr<Sample>> samples_;
  int loaded_ = 0;
  std::vector<std::unique_ptr<Stream>> streams_;
  int streamsOpened_ = 0;
  AudioStream* lastStream_ = nullptr;
  std::vector<std::unique_ptr<DspUnit>> units_;
  int unitsCreated_ = 0;
  EndCallback lastCallback_;
};

}  // namespace vv::platform
