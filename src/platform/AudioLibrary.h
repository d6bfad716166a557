#pragma once

// The audio library as the sound code sees it: output and driver choice,
// samples loaded from memory, 64 channels with priorities and reservation,
// 3-D placement with one to four listeners. `OpenAlAudio` plays it through
// OpenAL Soft; tests of the sound rules may put a recording fake behind the
// same face.
//
// Conventions: the game's space is left-handed (x right, y up, z forward);
// volumes are 0-255 and linear; pans are 0 (left) to 255 (right), 128 the
// centre; frequencies are in Hz; a channel is a handle from `PlaySoundEx`
// (slot | generation << 12) or a bare slot number, and -1 is none.

#include <cstddef>

#include "core/Vector3.h"

namespace vv::platform {

// Outputs, the numbers kept in device.cfg.
enum AudioOutputType : int {
  kAudioOutputNoSound = 0,  // mixed and discarded at real-time pace
  kAudioOutputOpenAl = 2,   // the chosen playback device
  kAudioOutputOffline = 99,  // no device, no thread: the caller renders
};

// Sample modes (bits).
enum AudioMode : unsigned {
  kAudioLoopOff = 1u << 0,
  kAudioLoopNormal = 1u << 1,
  kAudio8Bits = 1u << 3,        // PCM streams: 8-bit unsigned samples
  kAudio16Bits = 1u << 4,       // PCM streams: 16-bit signed samples
  kAudioMono = 1u << 5,         // PCM streams: one channel
  kAudioStereo = 1u << 6,       // keep a stereo image stereo (2-D only)
  kAudioHw3D = 1u << 12,        // positioned in 3-D (the default)
  kAudio2D = 1u << 13,          // not positioned: pan only
  kAudioLoadMemory = 1u << 15,  // images always come from memory here
  kAudioHw2D = 1u << 19,        // as kAudio2D
};

inline constexpr int kAudioFree = -1;          // "pick a channel" for PlaySoundEx
inline constexpr int kAudioChannelCount = 64;  // mixed channels
inline constexpr int kAudioMaxListeners = 4;
// The playback-rate range of every output.
inline constexpr int kAudioMinRate = 800;
inline constexpr int kAudioMaxRate = 180000;
// The mixer's block format (`GetMixer`): stereo 32-bit float.
inline constexpr int kAudioMixerFloat32 = 1;

// A sample of the library: its decoded length and rate, and the defaults a
// channel takes when it starts with it.
struct AudioSample {
  int frames = 0;
  int rate = 0;
  int channels = 1;  // as it plays: 3-D samples are mono
  unsigned mode = 0;
  int frequency = 0;    // default playback rate, the sample's own rate at load
  int volume = 255;
  int pan = 128;
  int priority = 128;
  float minDistance = 1.0f;
  float maxDistance = 1e9f;

  virtual ~AudioSample() = default;
  bool Is2D() const { return (mode & (kAudio2D | kAudioHw2D)) != 0; }
  bool Loops() const { return (mode & kAudioLoopNormal) != 0; }
  // The defaults as the library's calls read and write them: -1 keeps a
  // value, volumes, pans and priorities end up in 0-255, a frequency must
  // be positive, and the distances are ordered with the maximum at most
  // 1e9 (false, nothing changed, for distances out of order).
  void GetDefaults(int* frequency, int* volume, int* pan, int* priority) const;
  void SetDefaults(int frequency, int volume, int pan, int priority);
  bool SetMinMaxDistance(float minimum, float maximum);
};

// Where a listener is and how it faces, in the game's space.
struct AudioListener {
  Vector3 position;
  Vector3 velocity;
  Vector3 forward{0.0f, 0.0f, 1.0f};
  Vector3 up{0.0f, 1.0f, 0.0f};
};

// An effect unit of the send bus. Channels and streams played with a unit
// are mixed on the send bus, not into the main mix; the units run on the
// send bus's block in ascending priority, each unit with a callback
// processing it and each unit without one (a send unit) adding the block as
// it stands there to the main mix.
class AudioDspUnit {
 public:
  virtual ~AudioDspUnit() = default;
};
// A unit's work on a block of interleaved stereo float frames (the mixer's
// format): `original` is the send bus's block before any unit, `current`
// what the units before this one passed on. It returns the block to pass on
// (`current` when it works in place; null passes `current` on unchanged).
// It runs on the thread that pumps the mix and must not call the library.
using AudioDspCallback = float* (*)(float* original, float* current, int frames, void* user);

// The environmental reverb on every 3-D sound, as environment records give
// it: levels in millibels, times in seconds, diffusion and density in per
// cent. A room level of -10000 mB or below is no reverb at all.
struct AudioReverbProperties {
  int environment = -1;  // the published environment it was taken from (-1: none)
  float environmentSize = 7.5f;
  float environmentDiffusion = 1.0f;
  int room = -10000;
  int roomHF = 0;
  int roomLF = 0;
  float decayTime = 1.49f;
  float decayHFRatio = 0.83f;
  float decayLFRatio = 1.0f;
  int reflections = -2602;
  float reflectionsDelay = 0.007f;
  Vector3 reflectionsPan;
  int reverb = 200;
  float reverbDelay = 0.011f;
  Vector3 reverbPan;
  float echoTime = 0.25f;
  float echoDepth = 0.0f;
  float modulationTime = 0.25f;
  float modulationDepth = 0.0f;
  float airAbsorptionHF = -5.0f;  // millibels per metre
  float hfReference = 5000.0f;
  float lfReference = 250.0f;
  float roomRolloffFactor = 0.0f;
  float diffusion = 100.0f;
  float density = 100.0f;
  unsigned flags = 0;
};
// Flag of AudioReverbProperties: high frequencies never outlast what the
// air absorption allows.
inline constexpr unsigned kAudioReverbDecayHFLimit = 0x20;
inline constexpr int kAudioReverbOff = -10000;
// The published environments 0-25 (generic ... psychotic, 22 underwater);
// false for another number.
bool AudioReverbPreset(int environment, AudioReverbProperties* properties);

// A stream: an Ogg Vorbis memory image decoded as it plays, a little ahead
// of the mix, on one channel.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
};
// Called once when the last sample of an unlooped stream has played, on the
// thread that pumps the mix. It must not call the library.
using AudioStreamEndCallback = void (*)(AudioStream* stream, void* user);
// Fills a PCM stream's next block: `bytes` bytes of samples in the
// stream's format, on the thread that pumps the mix, before the block is
// queued. It returns false when this was the stream's last block (the
// block still plays). It must not call the library.
using AudioStreamFillCallback = bool (*)(AudioStream* stream, void* buffer, int bytes, void* user);
// Whether StreamCreate's arguments describe a PCM stream it can play, and
// its channel count and sample bits.
bool PcmStreamFormat(AudioStreamFillCallback callback, int blockBytes, unsigned mode, int rate, int* channels,
                     int* bits);
// Stream channels outrank every sample: a sound started on a free channel
// never takes the music's.
inline constexpr int kAudioStreamPriority = 256;

class AudioLibrary {
 public:
  virtual ~AudioLibrary() = default;

  // Set-up, before Init. Speaker modes all play as stereo; hardware channel
  // counts and the window are accepted and have no effect.
  virtual bool SetOutput(int output) = 0;
  virtual bool SetDriver(int driver) = 0;  // index in QueryPlaybackDevices()
  virtual bool SetSpeakerMode(int mode) = 0;
  virtual bool SetMinHardwareChannels(int count) = 0;
  virtual bool SetMaxHardwareChannels(int count) = 0;
  virtual bool SetHWND(void* window) = 0;
  // Starts mixing at the rate (8,000-192,000 Hz) with 64 channels.
  virtual bool Init(int mixRate, int maxSoftwareChannels, unsigned flags) = 0;
  // Stops everything and releases the device; every sample is freed.
  virtual void Close() = 0;
  // The output in use: no sound while the mix is discarded, also when the
  // chosen device did not open.
  virtual int GetOutput() const = 0;
  // The output's native object; none here.
  virtual void* GetOutputHandle() = 0;
  virtual bool StreamSetBufferSize(int ms) = 0;
  virtual bool Set3DDopplerFactor(float scale) = 0;
  virtual int GetMixer() const = 0;

  // Per frame.
  virtual void Update() = 0;
  // 0-255; scales channels set with SetVolume, not SetVolumeAbsolute.
  virtual void SetSFXMasterVolume(int volume) = 0;

  // Samples. Load decodes a WAV or Ogg Vorbis image; null for a bad one.
  virtual AudioSample* SampleLoad(const void* image, size_t size, unsigned mode) = 0;
  virtual void SampleFree(AudioSample* sample) = 0;
  virtual int SampleGetLength(const AudioSample* sample) const = 0;  // frames
  virtual bool SampleGetDefaults(const AudioSample* sample, int* frequency, int* volume, int* pan,
                                 int* priority) const = 0;
  // -1 keeps a value.
  virtual bool SampleSetDefaults(AudioSample* sample, int frequency, int volume, int pan, int priority) = 0;
  virtual bool SampleSetMinMaxDistance(AudioSample* sample, float minDistance, float maxDistance) = 0;

  // Channels. PlaySoundEx takes kAudioFree or a slot to replace and returns
  // the channel's handle, or -1.
  virtual int PlaySoundEx(int channel, AudioSample* sample, AudioDspUnit* dsp, bool startPaused) = 0;
  virtual bool StopSound(int channel) = 0;
  virtual bool SetPaused(int channel, bool paused) = 0;
  virtual bool SetVolume(int channel, int volume) = 0;
  virtual bool SetVolumeAbsolute(int channel, int volume) = 0;
  virtual bool SetFrequency(int channel, int frequency) = 0;
  virtual bool SetCurrentPosition(int channel, int frame) = 0;
  virtual bool SetPriority(int channel, int priority) = 0;
  virtual bool SetReserved(int channel, bool reserved) = 0;
  // A paused channel counts as playing.
  virtual bool IsPlaying(int channel) const = 0;
  // Null leaves a value as it is.
  virtual bool Set3DAttributes(int channel, const Vector3* position, const Vector3* velocity) = 0;

  // Streams. Open copies nothing: the image must outlive the stream. Null
  // for an image that is not Ogg Vorbis. Play takes kAudioFree or a slot
  // and returns the channel, or -1; the stream restarts its queue there.
  virtual AudioStream* StreamOpen(const void* image, size_t size, unsigned mode) = 0;
  // A PCM stream fed by a callback, block by block: `blockBytes` bytes per
  // call (a whole number of sample frames), the format from the mode
  // (kAudio8Bits or kAudio16Bits, kAudioMono or kAudioStereo) at the rate
  // (kAudioMinRate-kAudioMaxRate). Null for a format it cannot play.
  virtual AudioStream* StreamCreate(AudioStreamFillCallback callback, int blockBytes, unsigned mode, int rate,
                                    void* user) = 0;
  virtual int StreamPlay(int channel, AudioStream* stream) = 0;
  virtual int StreamPlayEx(int channel, AudioStream* stream, AudioDspUnit* dsp, bool startPaused) = 0;
  virtual bool StreamSetEndCallback(AudioStream* stream, AudioStreamEndCallback callback, void* user) = 0;
  // Seeks to the millisecond and refills; false beyond the end.
  virtual bool StreamSetTime(AudioStream* stream, int ms) = 0;
  // Always succeeds; no callback of the stream runs after it returns.
  virtual bool StreamClose(AudioStream* stream) = 0;

  // Effect units (see AudioDspUnit). Create returns null when the output
  // is not open; a unit starts inactive. Free ends a unit: no callback of
  // it runs after Free returns, and channels playing with it go on the
  // send bus unheard unless another send unit is active.
  virtual AudioDspUnit* DspCreate(AudioDspCallback callback, int priority, void* user) = 0;
  virtual bool DspSetActive(AudioDspUnit* unit, bool active) = 0;
  // Frames of the blocks the units see.
  virtual int DspGetBufferLength() const = 0;
  virtual void DspFree(AudioDspUnit* unit) = 0;

  // The reverb of every 3-D sound; false when the output offers none.
  virtual bool ReverbSetProperties(const AudioReverbProperties& properties) = 0;

  // Listeners: the current one (index < count, count 1-4) and its place.
  virtual bool ListenerSetCurrent(int index, int count) = 0;
  virtual void ListenerSetAttributes(const Vector3* position, const Vector3* velocity, const Vector3& forward,
                                     const Vector3& up) = 0;
};

}  // namespace vv::platform
