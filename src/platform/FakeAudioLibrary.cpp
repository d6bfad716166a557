#include "platform/FakeAudioLibrary.h"

#include <algorithm>
#include <cstdio>

#include "platform/SampleImage.h"

namespace vv::platform {

struct FakeAudioLibrary::Sample final : AudioSample {
  int number = 0;
};

namespace {

std::string Text(int value) { return std::to_string(value); }

std::string Text(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", double(value));
  return text;
}

std::string Text(const Vector3* v) {
  if (!v) return "-";
  return "(" + Text(v->x) + "," + Text(v->y) + "," + Text(v->z) + ")";
}

}  // namespace

FakeAudioLibrary::FakeAudioLibrary() = default;
FakeAudioLibrary::~FakeAudioLibrary() = default;

void FakeAudioLibrary::Record(const std::string& name, const std::vector<std::string>& args) {
  std::string call = name + "(";
  for (size_t i = 0; i < args.size(); ++i) call += (i ? "," : "") + args[i];
  calls.push_back(call + ")");
}

bool FakeAudioLibrary::SetOutput(int value) {
  Record("SetOutput", {Text(value)});
  output = value;
  return true;
}

bool FakeAudioLibrary::SetDriver(int value) {
  Record("SetDriver", {Text(value)});
  driver = value;
  return true;
}

bool FakeAudioLibrary::SetSpeakerMode(int mode) {
  Record("SetSpeakerMode", {Text(mode)});
  speakerMode = mode;
  return true;
}

bool FakeAudioLibrary::SetMinHardwareChannels(int count) {
  Record("SetMinHardwareChannels", {Text(count)});
  return true;
}

bool FakeAudioLibrary::SetMaxHardwareChannels(int count) {
  Record("SetMaxHardwareChannels", {Text(count)});
  return true;
}

bool FakeAudioLibrary::SetHWND(void*) {
  Record("SetHWND", {});
  return true;
}

bool FakeAudioLibrary::Init(int rate, int maxSoftwareChannels, unsigned flags) {
  Record("Init", {Text(rate), Text(maxSoftwareChannels), Text(int(flags))});
  if (initFails) return false;
  initialised = true;
  mixRate = rate;
  return true;
}

void FakeAudioLibrary::Close() {
  Record("Close", {});
  initialised = false;
  channels_ = {};
  samples_.clear();
}

bool FakeAudioLibrary::StreamSetBufferSize(int ms) {
  Record("StreamSetBufferSize", {Text(ms)});
  return true;
}

bool FakeAudioLibrary::Set3DDopplerFactor(float scale) {
  Record("Set3DDopplerFactor", {Text(scale)});
  dopplerFactor = scale;
  return true;
}

void FakeAudioLibrary::Update() { Record("Update", {}); }

void FakeAudioLibrary::SetSFXMasterVolume(int volume) {
  Record("SetSFXMasterVolume", {Text(volume)});
  master = std::clamp(volume, 0, 255);
}

AudioSample* FakeAudioLibrary::SampleLoad(const void* image, size_t size, unsigned mode) {
  std::optional<PcmSound> sound = DecodeSampleImage(static_cast<const uint8_t*>(image), size);
  auto sample = std::make_unique<Sample>();
  if (sound) {
    sample->number = ++loaded_;
    sample->frames = int(sound->Frames());
    sample->rate = sound->rate;
    sample->mode = mode;
    sample->channels = (mode & (kAudio2D | kAudioHw2D)) ? sound->channels : 1;
    sample->frequency = sound->rate;
  }
  Record("SampleLoad", {Text(int(size)), Text(int(mode)), "#" + Text(sample->number)});
  if (!sound) return nullptr;
  samples_.push_back(std::move(sample));
  return samples_.back().get();
}

void FakeAudioLibrary::SampleFree(AudioSample* sample) {
  Record("SampleFree", {"#" + Text(SampleNumber(sample))});
  for (Channel& c : channels_)
    if (c.sample == sample) c = Channel();
  std::erase_if(samples_, [sample](const auto& own) { return own.get() == sample; });
}

int FakeAudioLibrary::SampleGetLength(const AudioSample* sample) const { return sample ? sample->frames : 0; }

bool FakeAudioLibrary::SampleGetDefaults(const AudioSample* sample, int* frequency, int* volume, int* pan,
                                         int* priority) const {
  if (!sample) return false;
  sample->GetDefaults(frequency, volume, pan, priority);
  return true;
}

bool FakeAudioLibrary::SampleSetDefaults(AudioSample* sample, int frequency, int volume, int pan, int priority) {
  Record("SampleSetDefaults",
         {"#" + Text(SampleNumber(sample)), Text(frequency), Text(volume), Text(pan), Text(priority)});
  if (!sample) return false;
  sample->SetDefaults(frequency, volume, pan, priority);
  return true;
}

bool FakeAudioLibrary::SampleSetMinMaxDistance(AudioSample* sample, float minDistance, float maxDistance) {
  Record("SampleSetMinMaxDistance", {"#" + Text(SampleNumber(sample)), Text(minDistance), Text(maxDistance)});
  return sample && sample->SetMinMaxDistance(minDistance, maxDistance);
}

int FakeAudioLibrary::PlaySoundEx(int channel, AudioSample* sample, AudioDspUnit*, bool startPaused) {
  int handle = -1;
  if (SampleNumber(sample) > 0) {
    const int slot = slots_.Choose(channel, sample->priority, [this](int i) { return channels_[size_t(i)].playing; });
    if (slot >= 0) {
      handle = slots_.Start(slot, sample->priority);
      Channel& c = channels_[size_t(slot)];
      c = Channel();
      c.sample = sample;
      c.playing = true;
      c.paused = startPaused;
      c.volume = sample->volume;
      c.frequency = sample->frequency;
    }
  }
  Record("PlaySoundEx", {Text(channel), "#" + Text(SampleNumber(sample)), Text(int(startPaused)), Text(handle)});
  return handle;
}

FakeAudioLibrary::Channel* FakeAudioLibrary::Live(int channel) {
  const int slot = slots_.Resolve(channel);
  return slot >= 0 && channels_[size_t(slot)].playing ? &channels_[size_t(slot)] : nullptr;
}

const FakeAudioLibrary::Channel* FakeAudioLibrary::Find(int channel) const {
  return const_cast<FakeAudioLibrary*>(this)->Live(channel);
}

void FakeAudioLibrary::Finish(int channel) {
  if (Channel* c = Live(channel)) c->playing = c->paused = false;
}

int FakeAudioLibrary::SampleNumber(const AudioSample* sample) const {
  for (const auto& own : samples_)
    if (own.get() == sample) return own->number;
  return 0;
}

bool FakeAudioLibrary::StopSound(int channel) {
  Record("StopSound", {Text(channel)});
  if (slots_.Resolve(channel) < 0) return false;
  Finish(channel);
  return true;
}

bool FakeAudioLibrary::SetPaused(int channel, bool paused) {
  Record("SetPaused", {Text(channel), Text(int(paused))});
  Channel* c = Live(channel);
  if (c) c->paused = paused;
  return c != nullptr;
}

bool FakeAudioLibrary::SetVolume(int channel, int volume) {
  Record("SetVolume", {Text(channel), Text(volume)});
  Channel* c = Live(channel);
  if (c) c->volume = std::clamp(volume, 0, 255), c->absolute = false;
  return c != nullptr;
}

bool FakeAudioLibrary::SetVolumeAbsolute(int channel, int volume) {
  Record("SetVolumeAbsolute", {Text(channel), Text(volume)});
  Channel* c = Live(channel);
  if (c) c->volume = std::clamp(volume, 0, 255), c->absolute = true;
  return c != nullptr;
}

bool FakeAudioLibrary::SetFrequency(int channel, int frequency) {
  Record("SetFrequency", {Text(channel), Text(frequency)});
  Channel* c = Live(channel);
  if (!c || frequency <= 0) return false;
  c->frequency = frequency;
  return true;
}

bool FakeAudioLibrary::SetCurrentPosition(int channel, int frame) {
  Record("SetCurrentPosition", {Text(channel), Text(frame)});
  Channel* c = Live(channel);
  if (!c || frame < 0 || frame >= c->sample->frames) return false;
  c->frame = frame;
  return true;
}

bool FakeAudioLibrary::SetPriority(int channel, int priority) {
  Record("SetPriority", {Text(channel), Text(priority)});
  const int slot = slots_.Resolve(channel);
  if (slot < 0) return false;
  slots_[slot].priority = priority;
  return true;
}

bool FakeAudioLibrary::SetReserved(int channel, bool reserved) {
  Record("SetReserved", {Text(channel), Text(int(reserved))});
  const int slot = slots_.Resolve(channel);
  if (slot < 0) return false;
  slots_[slot].reserved = reserved;
  return true;
}

bool FakeAudioLibrary::IsPlaying(int channel) const { return Find(channel) != nullptr; }

bool FakeAudioLibrary::Set3DAttributes(int channel, const Vector3* position, const Vector3* velocity) {
  Record("Set3DAttributes", {Text(channel), Text(position), Text(velocity)});
  Channel* c = Live(channel);
  if (!c || c->sample->Is2D()) return false;
  if (position) c->position = *position;
  if (velocity) c->velocity = *velocity;
  return true;
}

bool FakeAudioLibrary::ListenerSetCurrent(int index, int count) {
  Record("ListenerSetCurrent", {Text(index), Text(count)});
  if (count < 1 || count > kAudioMaxListeners || index < 0 || index >= count) return false;
  listener = index;
  listenerCount = count;
  return true;
}

void FakeAudioLibrary::ListenerSetAttributes(const Vector3* position, const Vector3* velocity,
                                             const Vector3& forward, const Vector3& up) {
  Record("ListenerSetAttributes", {Text(position), Text(velocity), Text(&forward), Text(&up)});
  AudioListener& l = listeners[size_t(listener)];
  if (position) l.position = *position;
  if (velocity) l.velocity = *velocity;
  l.forward = forward;
  l.up = up;
}

}  // namespace vv::platform
