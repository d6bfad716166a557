#include "platform/OpenAlAudio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/AudioChannels.h"
#include "platform/AudioDevices.h"
#include "platform/LoopbackMix.h"
#include "platform/MixerThread.h"
#include "platform/OggDecoder.h"
#include "platform/OpenAlReverb.h"
#include "platform/OpenAlStream.h"
#include "platform/SampleImage.h"

namespace vv::platform {

namespace {

constexpr int kMinMixRate = 8000;
constexpr int kMaxMixRate = 192000;
constexpr float kSpeedOfSound = 340.0f;

// One channel slot's sound. The slot has a source in the main mix and one
// on the send bus; `source` is the one its sound plays on.
struct Voice {
  ALuint source = 0;
  ALuint mainSource = 0;
  ALuint sendSource = 0;
  bool onSend = false;
  OpenAlSample* sample = nullptr;  // a stream's descriptor while a stream plays
  OpenAlStream* stream = nullptr;
  bool started = false;
  bool paused = false;
  bool absolute = false;  // volume not scaled by the master volume
  int volume = 255;
  Vector3 position;  // game space
  Vector3 velocity;
};

// The game is left-handed with z forward, OpenAL right-handed with -z
// forward: every position, velocity and direction crosses with z negated.
void SetVector(ALuint source, ALenum what, const Vector3& v) { alSource3f(source, what, v.x, v.y, -v.z); }

int ClampVolume(int volume) { return std::clamp(volume, 0, 255); }

using SetThreadContext = ALCboolean(ALC_APIENTRY*)(ALCcontext*);
using GetThreadContext = ALCcontext*(ALC_APIENTRY*)();

// A unit of the send bus's chain.
struct DspUnit final : AudioDspUnit {
  AudioDspCallback callback = nullptr;
  int priority = 0;
  void* user = nullptr;
  bool active = false;
};

// The game thread's calls go to one context at a time.
void Use(ALCcontext* context) {
  if (context && alcGetCurrentContext() != context) alcMakeContextCurrent(context);
}

}  // namespace

struct OpenAlAudio::State {
  int output = kAudioOutputOpenAl;
  int driver = 0;
  LoopbackMix mix;
  // The send bus: a second loopback device rendered block for block with
  // the main mix, whose sources' mix runs through the effect units.
  LoopbackMix send;
  MixerThread thread;
  OpenAlReverb reverb;
  OpenAlReverb sendReverb;
  // The chain in ascending priority (equal priorities in creation order).
  // The pump runs it under the lock; the game thread changes it under it.
  std::vector<std::unique_ptr<DspUnit>> units;
  std::mutex dspLock;
  std::array<float, 2 * LoopbackMix::kBlockFrames> sendOriginal{};
  std::array<float, 2 * LoopbackMix::kBlockFrames> sendWork{};
  bool directChannels = false;
  std::array<Voice, kAudioChannelCount> voices{};
  AudioChannels channels;
  std::set<OpenAlSample*> samples;
  int master = 255;
  std::array<AudioListener, kAudioMaxListeners> listeners{};
  int listener = 0;
  int listenerCount = 1;
  // Streams in the order they were opened. The pump (on the mixer thread,
  // or the caller's for the offline output) refills them under the lock;
  // the game thread takes it whenever it changes a stream or its channel.
  std::vector<OpenAlStream*> streams;
  std::mutex streamLock;
  int streamBufferMs = 1000;
  SetThreadContext setThreadContext = nullptr;
  GetThreadContext getThreadContext = nullptr;
  // The mixes PrepareInit opens on its thread, kept apart from the open
  // ones until Init takes them over (each voice of both is allocated and
  // cleared there, the longest part of opening).
  struct Ahead {
    std::thread thread;
    int rate = 0;
    LoopbackMix mix;
    LoopbackMix send;
    bool sendOpen = false;
  } ahead;

  bool Open() const { return mix.IsOpen(); }
  // Waits for PrepareInit's thread; with `keep` false its mixes go too.
  void FinishAhead(bool keep) {
    if (ahead.thread.joinable()) ahead.thread.join();
    if (keep) return;
    ahead.send.Close();
    ahead.mix.Close();
    ahead.rate = 0;
  }

  // Calls of the game thread go to the mix's context, or to the context of
  // the voice they change.
  void Bind() const { Use(mix.Context()); }
  void Bind(const Voice& v) const { Use(v.onSend ? send.Context() : mix.Context()); }
  // The contexts that mirror the listener and the 3-D settings.
  template <class F>
  void ForEachContext(F&& f) const {
    Use(mix.Context());
    f();
    if (!send.IsOpen()) return;
    Use(send.Context());
    f();
    Use(mix.Context());
  }
  // The reverb of the game thread's current context.
  OpenAlReverb& ReverbHere() { return alcGetCurrentContext() == send.Context() ? sendReverb : reverb; }
  DspUnit* FindUnit(const AudioDspUnit* unit) {
    for (auto& own : units)
      if (own.get() == unit) return own.get();
    return nullptr;
  }
  // Whether a channel started with the unit plays on the send bus.
  bool SendsTo(AudioDspUnit* unit) {
    if (!unit || !send.IsOpen()) return false;
    std::lock_guard<std::mutex> lock(dspLock);
    return FindUnit(unit) != nullptr;
  }
  // The reverb a source of the voice feeds: 3-D sounds only.
  void SetReverbSend(const Voice& v) const {
    if (!reverb.IsOpen()) return;
    const ALuint slot = v.sample->Is2D() ? 0 : (v.onSend ? sendReverb : reverb).SendSlot();
    alSource3i(v.source, AL_AUXILIARY_SEND_FILTER, ALint(slot), 0, AL_FILTER_NULL);
  }

  // The slot of a channel that has a sound, or -1.
  int Started(int channel) const {
    if (!Open()) return -1;
    const int slot = channels.Resolve(channel);
    return slot >= 0 && voices[size_t(slot)].started ? slot : -1;
  }

  bool Playing(int slot) const {
    const Voice& v = voices[size_t(slot)];
    if (!v.started) return false;
    if (v.stream) return !v.stream->finished;
    if (v.paused) return true;
    Bind(v);
    ALint state = AL_STOPPED;
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
  }

  void ApplyGain(const Voice& v) const {
    float gain = float(v.volume) / 255.0f;
    if (!v.absolute) gain *= float(master) / 255.0f;
    alSourcef(v.source, AL_GAIN, gain);
  }

  // Puts a voice where it is heard from: a 2-D sound on the unit circle by
  // its pan, a 3-D one at its place for one listener, or, for several,
  // centred at its distance from the nearest of them.
  void Place(const Voice& v) const {
    if (v.sample->Is2D()) {
      const float turn = std::clamp(float(v.sample->pan - 128) / 127.0f, -1.0f, 1.0f) * float(M_PI / 2);
      alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
      alSource3f(v.source, AL_POSITION, std::sin(turn), 0.0f, -std::cos(turn));
      alSource3f(v.source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
      return;
    }
    if (listenerCount == 1) {
      alSourcei(v.source, AL_SOURCE_RELATIVE, AL_FALSE);
      SetVector(v.source, AL_POSITION, v.position);
      SetVector(v.source, AL_VELOCITY, v.velocity);
      return;
    }
    float nearest = (v.position - listeners[0].position).LengthSquared();
    for (int i = 1; i < listenerCount; ++i)
      nearest = std::min(nearest, (v.position - listeners[size_t(i)].position).LengthSquared());
    alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(v.source, AL_POSITION, 0.0f, 0.0f, -std::sqrt(nearest));
    alSource3f(v.source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
  }

  void PlaceAll() const {
    for (const Voice& v : voices)
      if (v.started && !v.sample->Is2D()) {
        Bind(v);
        Place(v);
      }
    Bind();
  }

  // The library's listener: the game's one listener, or for several a
  // still listener at the origin that the sources are placed around; the
  // same in both mixes.
  void PushListener() const { ForEachContext([this] { PushListenerHere(); }); }
  void PushListenerHere() const {
    if (listenerCount > 1) {
      const ALfloat orientation[] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
      alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
      alListener3f(AL_VELOCITY, 0.0f, 0.0f, 0.0f);
      alListenerfv(AL_ORIENTATION, orientation);
      return;
    }
    const AudioListener& l = listeners[0];
    const ALfloat orientation[] = {l.forward.x, l.forward.y, -l.forward.z, l.up.x, l.up.y, -l.up.z};
    alListener3f(AL_POSITION, l.position.x, l.position.y, -l.position.z);
    alListener3f(AL_VELOCITY, l.velocity.x, l.velocity.y, -l.velocity.z);
    alListenerfv(AL_ORIENTATION, orientation);
  }

  bool SetVolume(int channel, int volume, bool absolute) {
    const int slot = Started(channel);
    if (slot < 0) return false;
    Voice& v = voices[size_t(slot)];
    v.volume = ClampVolume(volume);
    v.absolute = absolute;
    Bind(v);
    ApplyGain(v);
    return true;
  }

  // Ends the voice's sound and lets go of its buffer or queue (a buffer
  // still attached to a source cannot be deleted).
  void Stop(Voice& v) {
    Bind(v);
    if (v.stream) {
      std::lock_guard<std::mutex> lock(streamLock);
      v.stream->slot = -1;
      v.stream->source = 0;
      v.stream = nullptr;
      v.sample = nullptr;
    }
    alSourceStop(v.source);
    alSourcei(v.source, AL_BUFFER, 0);
    v.started = false;
    v.paused = false;
  }

  OpenAlStream* FindStream(AudioStream* stream) const {
    auto it = std::find(streams.begin(), streams.end(), stream);
    return it == streams.end() ? nullptr : *it;
  }

  // Before each block of the mix: every playing stream's queue refilled,
  // and the end of an unlooped one reported once.
  static void PumpStreams(void* user) { static_cast<State*>(user)->Pump(); }
  void Pump() {
    std::lock_guard<std::mutex> lock(streamLock);
    if (streams.empty()) return;
    // Each stream's queue is on the device of its source.
    ALCcontext* previous = getThreadContext ? getThreadContext() : nullptr;
    for (OpenAlStream* stream : streams) {
      if (stream->slot < 0 || stream->endReported) continue;
      if (setThreadContext) setThreadContext(stream->onSend ? send.Context() : mix.Context());
      if (!stream->Pump(stream->source, stream->paused)) continue;
      stream->finished = true;
      stream->endReported = true;
      if (stream->callback) stream->callback(stream, stream->user);
    }
    if (setThreadContext) setThreadContext(previous);
  }

  // After each block of the main mix: the send bus's block of the same
  // frames through the units in order; each send unit adds the block as it
  // stands there to the main mix.
  static void MixSendBus(void* user, float* block, int frames) {
    static_cast<State*>(user)->MixSend(block, frames);
  }
  void MixSend(float* block, int frames) {
    std::lock_guard<std::mutex> lock(dspLock);
    if (units.empty() || frames != LoopbackMix::kBlockFrames) return;
    send.RenderBlock(sendOriginal.data());
    sendWork = sendOriginal;
    float* current = sendWork.data();
    for (const auto& unit : units) {
      if (!unit->active) continue;
      if (unit->callback) {
        if (float* out = unit->callback(sendOriginal.data(), current, frames, unit->user)) current = out;
        continue;
      }
      for (size_t i = 0; i < size_t(2 * frames); ++i) block[i] += current[i];
    }
  }

  void FreeSample(OpenAlSample* sample) {
    for (Voice& v : voices) {
      if (v.sample != sample) continue;
      Stop(v);
      v.sample = nullptr;
    }
    Bind();
    alDeleteBuffers(1, &sample->buffer);
    if (sample->sendBuffer) {
      Use(send.Context());
      alDeleteBuffers(1, &sample->sendBuffer);
      Bind();
    }
    samples.erase(sample);
    delete sample;
  }

  void DeleteStreamBuffers(OpenAlStream* stream) {
    Bind();
    stream->DeleteBuffers(false);
    if (send.IsOpen()) {
      Use(send.Context());
      stream->DeleteBuffers(true);
      Bind();
    }
  }
};

OpenAlAudio::OpenAlAudio() : s_(std::make_unique<State>()) {}

OpenAlAudio::~OpenAlAudio() { Close(); }

void OpenAlAudio::PrepareInit(int mixRate) {
  State& s = *s_;
  if (s.Open() || s.ahead.thread.joinable() || mixRate < kMinMixRate || mixRate > kMaxMixRate) return;
  s.FinishAhead(false);
  s.ahead.rate = mixRate;
  // Only the library's own objects are touched there; nothing of the state
  // that the game thread reads until Init has joined it.
  s.ahead.thread = std::thread([&ahead = s.ahead] {
    if (ahead.mix.Open(ahead.rate)) ahead.sendOpen = ahead.send.Open(ahead.rate);
  });
}

bool OpenAlAudio::SetOutput(int output) {
  if (s_->Open()) return false;
  if (output != kAudioOutputNoSound && output != kAudioOutputOpenAl && output != kAudioOutputOffline) return false;
  s_->output = output;
  return true;
}

bool OpenAlAudio::SetDriver(int driver) {
  if (s_->Open() || driver < 0) return false;
  s_->driver = driver;
  return true;
}

// The mix is stereo whatever the speakers; hardware channels and the window
// mean nothing to this output.
bool OpenAlAudio::SetSpeakerMode(int) { return true; }
bool OpenAlAudio::SetMinHardwareChannels(int) { return !s_->Open(); }
bool OpenAlAudio::SetMaxHardwareChannels(int) { return !s_->Open(); }
bool OpenAlAudio::SetHWND(void*) { return !s_->Open(); }
bool OpenAlAudio::StreamSetBufferSize(int ms) {
  if (ms <= 0) return false;
  s_->streamBufferMs = ms;
  return true;
}

bool OpenAlAudio::Init(int mixRate, int, unsigned) {
  State& s = *s_;
  if (s.Open()) return false;
  // The mixes PrepareInit opened at this rate are these; any others go.
  s.FinishAhead(true);
  if (s.ahead.rate == mixRate && s.ahead.mix.IsOpen()) {
    s.mix = std::move(s.ahead.mix);
    if (s.ahead.sendOpen) s.send = std::move(s.ahead.send);
  }
  s.FinishAhead(false);
  if (mixRate < kMinMixRate || mixRate > kMaxMixRate) return false;
  if (!s.mix.IsOpen() && !s.mix.Open(mixRate)) {
    if (s.output != kAudioOutputOffline) std::fprintf(stderr, "sound: the mixer does not start; the game is silent\n");
    return false;
  }
  s.setThreadContext = reinterpret_cast<SetThreadContext>(alcGetProcAddress(nullptr, "alcSetThreadContext"));
  s.getThreadContext = reinterpret_cast<GetThreadContext>(alcGetProcAddress(nullptr, "alcGetThreadContext"));
  s.mix.SetBeforeBlock(&State::PumpStreams, &s);
  // Without a send bus, channels of the effect units play in the main mix.
  if (s.send.IsOpen() || s.send.Open(mixRate)) s.mix.SetAfterBlock(&State::MixSendBus, &s);
  std::array<ALuint, kAudioChannelCount> sources{};
  std::array<ALuint, kAudioChannelCount> sendSources{};
  bool good = true;
  s.ForEachContext([&] {
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alSpeedOfSound(kSpeedOfSound);
    alDopplerFactor(1.0f);
    alGetError();
    alGenSources(kAudioChannelCount, (alcGetCurrentContext() == s.send.Context() ? sendSources : sources).data());
    good = good && alGetError() == AL_NO_ERROR;
    s.ReverbHere().Open();
  });
  s.directChannels = alIsExtensionPresent("AL_SOFT_direct_channels") == AL_TRUE;
  // A reverb in one mix only would make sounds differ by the way they play.
  if (s.send.IsOpen() && s.reverb.IsOpen() != s.sendReverb.IsOpen())
    s.ForEachContext([&s] { s.ReverbHere().Close(); });
  if (!good) {
    s.send.Close();
    s.mix.Close();
    return false;
  }
  s.channels = AudioChannels();
  for (int i = 0; i < kAudioChannelCount; ++i) {
    Voice& v = s.voices[size_t(i)];
    v = Voice();
    v.source = v.mainSource = sources[size_t(i)];
    v.sendSource = sendSources[size_t(i)];
  }
  s.master = 255;
  s.listeners = {};
  s.listener = 0;
  s.listenerCount = 1;
  s.PushListener();

  // A player who hears nothing learns why, once per opening.
  if (s.output == kAudioOutputOpenAl) {
    const std::vector<std::string> devices = QueryPlaybackDevices();
    const std::string name = size_t(s.driver) < devices.size() ? devices[size_t(s.driver)] : std::string();
    if (s.thread.StartDevice(&s.mix, name)) {
      std::fprintf(stderr, "sound: playing on \"%s\"\n", s.thread.DeviceName().c_str());
    } else {
      s.thread.StartDiscard(&s.mix);
      std::fprintf(stderr, "sound: the playback device \"%s\" does not open; the game is silent\n",
                   name.empty() ? "(default)" : name.c_str());
    }
  } else if (s.output == kAudioOutputNoSound) {
    s.thread.StartDiscard(&s.mix);
    std::fprintf(stderr, "sound: no sound output is chosen (setup); the game is silent\n");
  }
  return true;
}

void OpenAlAudio::Close() {
  State& s = *s_;
  s.FinishAhead(false);
  if (!s.Open()) return;
  s.thread.Stop();
  s.Bind();
  while (!s.streams.empty()) StreamClose(s.streams.front());
  for (Voice& v : s.voices) {
    s.Stop(v);
    s.Bind();
    alDeleteSources(1, &v.mainSource);
    if (s.send.IsOpen()) {
      Use(s.send.Context());
      alDeleteSources(1, &v.sendSource);
    }
    v = Voice{};
  }
  while (!s.samples.empty()) s.FreeSample(*s.samples.begin());
  s.ForEachContext([&s] { s.ReverbHere().Close(); });
  {
    std::lock_guard<std::mutex> lock(s.dspLock);
    s.units.clear();
  }
  s.mix.SetAfterBlock(nullptr, nullptr);
  s.send.Close();
  s.mix.Close();
}

// A mix that found no device to play on is discarded: no sound is heard.
int OpenAlAudio::GetOutput() const {
  return s_->thread.Running() && !s_->thread.OnDevice() ? int(kAudioOutputNoSound) : s_->output;
}

bool OpenAlAudio::Set3DDopplerFactor(float scale) {
  if (!s_->Open() || !(scale >= 0.0f)) return false;
  s_->ForEachContext([scale] { alDopplerFactor(scale); });
  return true;
}

void OpenAlAudio::Update() {
  if (!s_->Open()) return;
  s_->Bind();
  if (s_->listenerCount > 1) s_->PlaceAll();
}

void OpenAlAudio::SetSFXMasterVolume(int volume) {
  State& s = *s_;
  volume = ClampVolume(volume);
  if (volume == s.master) return;
  s.master = volume;
  if (!s.Open()) return;
  for (const Voice& v : s.voices)
    if (v.started && !v.absolute) {
      s.Bind(v);
      s.ApplyGain(v);
    }
  s.Bind();
}

AudioSample* OpenAlAudio::SampleLoad(const void* image, size_t size, unsigned mode) {
  State& s = *s_;
  if (!s.Open()) return nullptr;
  std::optional<PcmSound> sound = DecodeSampleImage(static_cast<const uint8_t*>(image), size);
  if (!sound) return nullptr;
  // Only 2-D sounds keep two sides; a 3-D one has a single place.
  const bool twoD = (mode & (kAudio2D | kAudioHw2D)) != 0;
  if (!twoD && sound->channels == 2) sound = sound->ToMono();
  s.Bind();
  auto* sample = new OpenAlSample;
  alGenBuffers(1, &sample->buffer);
  alBufferData(sample->buffer, sound->channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, sound->samples.data(),
               ALsizei(sound->samples.size() * sizeof(int16_t)), sound->rate);
  if (alGetError() != AL_NO_ERROR) {
    alDeleteBuffers(1, &sample->buffer);
    delete sample;
    return nullptr;
  }
  // The send bus's device has buffers of its own.
  if (s.send.IsOpen()) {
    Use(s.send.Context());
    alGetError();
    alGenBuffers(1, &sample->sendBuffer);
    alBufferData(sample->sendBuffer, sound->channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16,
                 sound->samples.data(), ALsizei(sound->samples.size() * sizeof(int16_t)), sound->rate);
    if (alGetError() != AL_NO_ERROR) {
      alDeleteBuffers(1, &sample->sendBuffer);
      sample->sendBuffer = 0;
    }
    s.Bind();
  }
  sample->frames = int(sound->Frames());
  sample->rate = sound->rate;
  sample->channels = sound->channels;
  sample->mode = mode;
  sample->frequency = sound->rate;
  s.samples.insert(sample);
  return sample;
}

void OpenAlAudio::SampleFree(AudioSample* sample) {
  auto* own = static_cast<OpenAlSample*>(sample);
  if (!sample || !s_->samples.count(own)) return;
  s_->Bind();
  s_->FreeSample(own);
}

int OpenAlAudio::SampleGetLength(const AudioSample* sample) const { return sample ? sample->frames : 0; }

bool OpenAlAudio::SampleGetDefaults(const AudioSample* sample, int* frequency, int* volume, int* pan,
                                    int* priority) const {
  if (!sample) return false;
  sample->GetDefaults(frequency, volume, pan, priority);
  return true;
}

bool OpenAlAudio::SampleSetDefaults(AudioSample* sample, int frequency, int volume, int pan, int priority) {
  if (!sample) return false;
  sample->SetDefaults(frequency, volume, pan, priority);
  return true;
}

bool OpenAlAudio::SampleSetMinMaxDistance(AudioSample* sample, float minDistance, float maxDistance) {
  return sample && sample->SetMinMaxDistance(minDistance, maxDistance);
}

int OpenAlAudio::PlaySoundEx(int channel, AudioSample* sample, AudioDspUnit* dsp, bool startPaused) {
  State& s = *s_;
  auto* own = static_cast<OpenAlSample*>(sample);
  if (!s.Open() || !sample || !s.samples.count(own)) return -1;
  const int slot = s.channels.Choose(channel, sample->priority, [&s](int i) { return s.Playing(i); });
  if (slot < 0) return -1;
  Voice& v = s.voices[size_t(slot)];
  s.Stop(v);
  v.onSend = own->sendBuffer != 0 && s.SendsTo(dsp);
  v.source = v.onSend ? v.sendSource : v.mainSource;
  s.Bind(v);
  v.sample = own;
  v.started = true;
  v.paused = startPaused;
  v.absolute = false;
  v.volume = sample->volume;
  v.position = Vector3();
  v.velocity = Vector3();

  const ALuint source = v.source;
  alSourcei(source, AL_BUFFER, ALint(v.onSend ? own->sendBuffer : own->buffer));
  alSourcei(source, AL_LOOPING, sample->Loops() ? AL_TRUE : AL_FALSE);
  alSourcef(source, AL_PITCH, float(sample->frequency) / float(sample->rate));
  if (s.directChannels) alSourcei(source, AL_DIRECT_CHANNELS_SOFT, sample->channels == 2 ? AL_TRUE : AL_FALSE);
  if (sample->Is2D()) {
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
  } else {
    alSourcef(source, AL_ROLLOFF_FACTOR, 1.0f);
    alSourcef(source, AL_REFERENCE_DISTANCE, sample->minDistance);
    alSourcef(source, AL_MAX_DISTANCE, sample->maxDistance);
  }
  s.ApplyGain(v);
  s.Place(v);
  s.SetReverbSend(v);
  if (!startPaused) alSourcePlay(source);
  s.Bind();
  return s.channels.Start(slot, sample->priority);
}

bool OpenAlAudio::StopSound(int channel) {
  const int slot = s_->Open() ? s_->channels.Resolve(channel) : -1;
  if (slot < 0) return false;
  s_->Stop(s_->voices[size_t(slot)]);
  return true;
}

bool OpenAlAudio::SetPaused(int channel, bool paused) {
  const int slot = s_->Started(channel);
  if (slot < 0) return false;
  Voice& v = s_->voices[size_t(slot)];
  s_->Bind(v);
  std::unique_lock<std::mutex> lock(s_->streamLock, std::defer_lock);
  if (v.stream) {
    lock.lock();
    v.stream->paused = paused;
  }
  if (paused && !v.paused) {
    if (s_->Playing(slot)) alSourcePause(v.source);
    else return false;  // ended already: nothing to hold
    v.paused = true;
  } else if (!paused && v.paused) {
    alSourcePlay(v.source);  // from its start or from where it was held
    v.paused = false;
  }
  return true;
}

bool OpenAlAudio::SetVolume(int channel, int volume) { return s_->SetVolume(channel, volume, false); }

bool OpenAlAudio::SetVolumeAbsolute(int channel, int volume) { return s_->SetVolume(channel, volume, true); }

bool OpenAlAudio::SetFrequency(int channel, int frequency) {
  const int slot = s_->Started(channel);
  if (slot < 0 || frequency <= 0) return false;
  const Voice& v = s_->voices[size_t(slot)];
  s_->Bind(v);
  alSourcef(v.source, AL_PITCH, float(frequency) / float(v.sample->rate));
  return true;
}

bool OpenAlAudio::SetCurrentPosition(int channel, int frame) {
  const int slot = s_->Started(channel);
  if (slot < 0) return false;
  const Voice& v = s_->voices[size_t(slot)];
  // A stream moves with StreamSetTime.
  if (v.stream || frame < 0 || frame >= v.sample->frames) return false;
  s_->Bind(v);
  alSourcei(v.source, AL_SAMPLE_OFFSET, frame);
  return true;
}

bool OpenAlAudio::SetPriority(int channel, int priority) {
  const int slot = s_->channels.Resolve(channel);
  if (slot < 0) return false;
  s_->channels[slot].priority = priority;
  return true;
}

bool OpenAlAudio::SetReserved(int channel, bool reserved) {
  const int slot = s_->channels.Resolve(channel);
  if (slot < 0) return false;
  s_->channels[slot].reserved = reserved;
  return true;
}

bool OpenAlAudio::IsPlaying(int channel) const {
  const int slot = s_->Started(channel);
  return slot >= 0 && s_->Playing(slot);
}

bool OpenAlAudio::Set3DAttributes(int channel, const Vector3* position, const Vector3* velocity) {
  const int slot = s_->Started(channel);
  if (slot < 0) return false;
  Voice& v = s_->voices[size_t(slot)];
  if (v.sample->Is2D()) return false;
  if (position) v.position = *position;
  if (velocity) v.velocity = *velocity;
  s_->Bind(v);
  s_->Place(v);
  return true;
}

AudioStream* OpenAlAudio::StreamOpen(const void* image, size_t size, unsigned mode) {
  State& s = *s_;
  if (!s.Open()) return nullptr;
  OggDecoder decoder;
  if (!decoder.Open(static_cast<const uint8_t*>(image), size)) return nullptr;
  s.Bind();
  auto* stream = new OpenAlStream;
  if (!stream->Init(std::move(decoder), (mode & kAudioLoopNormal) != 0, s.streamBufferMs, mode)) {
    delete stream;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(s.streamLock);
  s.streams.push_back(stream);
  return stream;
}

AudioStream* OpenAlAudio::StreamCreate(AudioStreamFillCallback callback, int blockBytes, unsigned mode, int rate,
                                       void* user) {
  State& s = *s_;
  int channels = 0, bits = 0;
  if (!s.Open() || !PcmStreamFormat(callback, blockBytes, mode, rate, &channels, &bits)) return nullptr;
  s.Bind();
  auto* stream = new OpenAlStream;
  if (!stream->InitPcm(callback, user, blockBytes, channels, bits, rate, mode)) {
    delete stream;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(s.streamLock);
  s.streams.push_back(stream);
  return stream;
}

int OpenAlAudio::StreamPlay(int channel, AudioStream* stream) { return StreamPlayEx(channel, stream, nullptr, false); }

int OpenAlAudio::StreamPlayEx(int channel, AudioStream* stream, AudioDspUnit* dsp, bool startPaused) {
  State& s = *s_;
  OpenAlStream* own = s.Open() ? s.FindStream(stream) : nullptr;
  if (!own) return -1;
  const int slot = s.channels.Choose(channel, kAudioStreamPriority, [&s](int i) { return s.Playing(i); });
  if (slot < 0) return -1;
  // A stream plays on one channel at a time.
  if (own->slot >= 0) s.Stop(s.voices[size_t(own->slot)]);
  Voice& v = s.voices[size_t(slot)];
  s.Stop(v);
  bool onSend = s.SendsTo(dsp);
  if (onSend) {
    Use(s.send.Context());
    std::lock_guard<std::mutex> lock(s.streamLock);
    static_cast<void>(own->InitSendBuffers() || (onSend = false));
  }
  v.onSend = onSend;
  v.source = onSend ? v.sendSource : v.mainSource;
  s.Bind(v);

  std::lock_guard<std::mutex> lock(s.streamLock);
  // Played to its end before: from the start again.
  if (own->finished) own->SeekMs(0);
  v.sample = &own->Descriptor();
  v.stream = own;
  v.started = true;
  v.paused = startPaused;
  v.absolute = false;
  v.volume = v.sample->volume;
  v.position = Vector3();
  v.velocity = Vector3();
  const ALuint source = v.source;
  alSourcei(source, AL_BUFFER, 0);
  alSourcei(source, AL_LOOPING, AL_FALSE);  // the queue loops, not the source
  alSourcef(source, AL_PITCH, 1.0f);
  if (s.directChannels) alSourcei(source, AL_DIRECT_CHANNELS_SOFT, v.sample->channels == 2 ? AL_TRUE : AL_FALSE);
  alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
  s.ApplyGain(v);
  s.Place(v);
  own->slot = slot;
  own->source = source;
  own->onSend = onSend;
  own->paused = startPaused;
  own->finished = false;
  own->endReported = false;
  own->Prime(source, onSend);
  if (!startPaused) alSourcePlay(source);
  s.Bind();
  return s.channels.Start(slot, kAudioStreamPriority);
}

bool OpenAlAudio::StreamSetEndCallback(AudioStream* stream, AudioStreamEndCallback callback, void* user) {
  OpenAlStream* own = s_->FindStream(stream);
  if (!own) return false;
  std::lock_guard<std::mutex> lock(s_->streamLock);
  own->callback = callback;
  own->user = user;
  return true;
}

bool OpenAlAudio::StreamSetTime(AudioStream* stream, int ms) {
  OpenAlStream* own = s_->FindStream(stream);
  if (!own) return false;
  Use(own->onSend ? s_->send.Context() : s_->mix.Context());
  std::lock_guard<std::mutex> lock(s_->streamLock);
  if (!own->SeekMs(ms)) return false;
  if (own->slot >= 0) {
    alSourceStop(own->source);
    alSourcei(own->source, AL_BUFFER, 0);
    own->finished = false;
    own->endReported = false;
    own->Prime(own->source, own->onSend);
    if (!own->paused) alSourcePlay(own->source);
  }
  s_->Bind();
  return true;
}

bool OpenAlAudio::StreamClose(AudioStream* stream) {
  State& s = *s_;
  OpenAlStream* own = s.FindStream(stream);
  if (!own) return true;
  if (own->slot >= 0) s.Stop(s.voices[size_t(own->slot)]);
  std::lock_guard<std::mutex> lock(s.streamLock);
  s.streams.erase(std::find(s.streams.begin(), s.streams.end(), own));
  s.DeleteStreamBuffers(own);
  delete own;
  return true;
}

bool OpenAlAudio::ListenerSetCurrent(int index, int count) {
  State& s = *s_;
  if (count < 1 || count > kAudioMaxListeners || index < 0 || index >= count) return false;
  s.listener = index;
  if (count == s.listenerCount) return true;
  s.listenerCount = count;
  if (!s.Open()) return true;
  s.PushListener();
  s.PlaceAll();
  return true;
}

void OpenAlAudio::ListenerSetAttributes(const Vector3* position, const Vector3* velocity, const Vector3& forward,
                                        const Vector3& up) {
  State& s = *s_;
  AudioListener& l = s.listeners[size_t(s.listener)];
  if (position) l.position = *position;
  if (velocity) l.velocity = *velocity;
  l.forward = forward;
  l.up = up;
  // Several listeners reach the sources at the next Update.
  if (s.Open() && s.listenerCount == 1) s.PushListener();
}

AudioDspUnit* OpenAlAudio::DspCreate(AudioDspCallback callback, int priority, void* user) {
  State& s = *s_;
  if (!s.Open()) return nullptr;
  auto unit = std::make_unique<DspUnit>();
  unit->callback = callback;
  unit->priority = priority;
  unit->user = user;
  DspUnit* made = unit.get();
  std::lock_guard<std::mutex> lock(s.dspLock);
  auto at = std::upper_bound(s.units.begin(), s.units.end(), priority,
                             [](int p, const std::unique_ptr<DspUnit>& u) { return p < u->priority; });
  s.units.insert(at, std::move(unit));
  return made;
}

bool OpenAlAudio::DspSetActive(AudioDspUnit* unit, bool active) {
  std::lock_guard<std::mutex> lock(s_->dspLock);
  DspUnit* own = s_->FindUnit(unit);
  if (!own) return false;
  own->active = active;
  return true;
}

int OpenAlAudio::DspGetBufferLength() const { return LoopbackMix::kBlockFrames; }

void OpenAlAudio::DspFree(AudioDspUnit* unit) {
  std::lock_guard<std::mutex> lock(s_->dspLock);
  std::erase_if(s_->units, [unit](const std::unique_ptr<DspUnit>& u) { return u.get() == unit; });
}

bool OpenAlAudio::ReverbSetProperties(const AudioReverbProperties& properties) {
  State& s = *s_;
  if (!s.Open() || !s.reverb.IsOpen()) return false;
  s.ForEachContext([&s, &properties] { s.ReverbHere().Set(properties); });
  // Every 3-D sound playing now feeds the reverb as it is now.
  for (const Voice& v : s.voices)
    if (v.started && v.sample) {
      s.Bind(v);
      s.SetReverbSend(v);
    }
  s.Bind();
  return true;
}

bool OpenAlAudio::Render(float* out, int frames) {
  if (!s_->Open() || s_->output != kAudioOutputOffline || frames < 0) return false;
  s_->mix.Render(out, frames);
  return true;
}

int OpenAlAudio::MixRate() const { return s_->mix.Rate(); }

bool OpenAlAudio::OnDevice() const { return s_->thread.OnDevice(); }

}  // namespace vv::platform
