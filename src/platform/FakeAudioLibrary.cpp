/*
 * Stands in for the audio library without making sound: it keeps the state a real one would have
 * and writes calls as text into `calls`, so a test can check what was asked and in which order.
 * Plain queries such as IsPlaying are not recorded. Samples, streams and effect units are owned
 * here and numbered from 1, and the numbers appear in the text in place of pointers. Playing goes
 * through slots_, which picks a slot and gives the handle, while channels_ holds what that slot
 * plays. Time does not pass by itself: tests move it on with PumpStreams, Finish and EndStream.
 */
#include "platform/FakeAudioLibrary.h"

#include <algorithm>
#include <cstdio>

#include "platform/OggDecoder.h"
#include "platform/SampleImage.h"

namespace vv::platform {

// The number stays 0 until an image decodes, and 0 is also what SampleNumber gives for a pointer
// it does not know.
struct FakeAudioLibrary::Sample final : AudioSample {
  int number = 0;
};

// Channels playing a stream point at its descriptor, so they must be cleared before the stream is
// destroyed. The descriptor's address also serves to find those channels.
struct FakeAudioLibrary::Stream final : AudioStream {
  int number = 0;
  AudioSample descriptor;  // what its channel plays
  AudioStreamEndCallback callback = nullptr;
  void* user = nullptr;
  // A PCM stream's callback and its last block.
  AudioStreamFillCallback fill = nullptr;
  void* fillUser = nullptr;
  std::vector<uint8_t> block;
  // Set once the fill callback returns false; PumpStreams then asks for no more blocks.
  bool filledLast = false;
};

namespace {

std::string Text(int value) { return std::to_string(value); }

// %g keeps six significant digits and drops trailing zeros, so 0.1f is written as 0.1 and 1e9f as
// 1e+09.
std::string Text(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", double(value));
  return text;
}

// A null vector is written as "-", which lets a test tell a value left alone from one set to zero.
std::string Text(const Vector3* v) {
  if (!v) return "-";
  return "(" + Text(v->x) + "," + Text(v->y) + "," + Text(v->z) + ")";
}

}  // namespace

FakeAudioLibrary::FakeAudioLibrary() = default;
FakeAudioLibrary::~FakeAudioLibrary() = default;

// Builds one line per call with no spaces, such as SetVolume(5,200). Tests compare this text, so a
// change of format breaks their expectations.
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
  // The attempt is already recorded here, and a failed start leaves initialised and mixRate as
  // they were.
  if (initFails) return false;
  initialised = true;
  mixRate = rate;
  return true;
}

void FakeAudioLibrary::Close() {
  Record("Close", {});
  initialised = false;
  // The channels hold plain pointers into samples_ and streams_, so they are emptied before their
  // owners go. The number counters run on, so a sample loaded after Close does not reuse an
  // earlier number.
  channels_ = {};
  units_.clear();
  samples_.clear();
  streams_.clear();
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

// The call is recorded after decoding because the text includes the new number. A bad image is
// recorded as #0, uses up no number and returns null.
AudioSample* FakeAudioLibrary::SampleLoad(const void* image, size_t size, unsigned mode) {
  std::optional<PcmSound> sound = DecodeSampleImage(static_cast<const uint8_t*>(image), size);
  auto sample = std::make_unique<Sample>();
  if (sound) {
    sample->number = ++loaded_;
    sample->frames = int(sound->Frames());
    sample->rate = sound->rate;
    sample->mode = mode;
    // A stereo image keeps its two channels only when one of the 2-D bits is set; otherwise it
    // counts as mono.
    sample->channels = (mode & (kAudio2D | kAudioHw2D)) ? sound->channels : 1;
    sample->frequency = sound->rate;
  }
  Record("SampleLoad", {Text(int(size)), Text(int(mode)), "#" + Text(sample->number)});
  if (!sound) return nullptr;
  samples_.push_back(std::move(sample));
  return samples_.back().get();
}

void FakeAudioLibrary::SampleFree(AudioSample* sample) {
  // The number has to be read before the sample is erased, or the text would show #0.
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
  // The arguments are written as passed, before -1 and the limits are applied, so a volume of 300
  // is recorded as 300 and stored as 255.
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

// Takes a slot from slots_, resets that channel and fills it from the sample's defaults. A null or
// freed sample, or no slot to be had, gives -1.
int FakeAudioLibrary::PlaySoundEx(int channel, AudioSample* sample, AudioDspUnit* dsp, bool startPaused) {
  int handle = -1;
  // SampleNumber only compares addresses, so the sample is not read until it is known to be one of
  // samples_.
  if (SampleNumber(sample) > 0) {
    const int slot = slots_.Choose(channel, sample->priority, [this](int i) { return channels_[size_t(i)].playing; });
    if (slot >= 0) {
      handle = slots_.Start(slot, sample->priority);
      Channel& c = channels_[size_t(slot)];
      // The reset drops what the slot's previous sound left behind, such as its position, frame
      // and absolute volume.
      c = Channel();
      c.sample = sample;
      c.playing = true;
      c.paused = startPaused;
      c.volume = sample->volume;
      c.frequency = sample->frequency;
      c.dsp = dsp;
    }
  }
  // Recorded last because the handle is part of the text; failed plays are recorded too, with -1.
  Record("PlaySoundEx", {Text(channel), "#" + Text(SampleNumber(sample)), Text(int(startPaused)), Text(handle)});
  return handle;
}

AudioStream* FakeAudioLibrary::StreamOpen(const void* image, size_t size, unsigned mode) {
  // Only what opens as Ogg Vorbis is a stream, as for the real library.
  OggDecoder decoder;
  // The decoder serves only to check the image and read its format; it is gone when the call
  // returns, and no audio is decoded for playing.
  const bool good = decoder.Open(static_cast<const uint8_t*>(image), size);
  // The number is worked out ahead of the increment below, so a failed open shows s0 and uses up
  // no number.
  Record("StreamOpen", {Text(int(size)), Text(int(mode)), "s" + Text(good ? streamsOpened_ + 1 : 0)});
  if (!good) return nullptr;
  auto stream = std::make_unique<Stream>();
  stream->number = ++streamsOpened_;
  stream->descriptor.rate = stream->descriptor.frequency = decoder.Rate();
  stream->descriptor.channels = decoder.Channels();
  stream->descriptor.frames = int(decoder.Frames());
  // The added 2-D bit makes Is2D true, so Set3DAttributes refuses a stream's channel.
  stream->descriptor.mode = mode | kAudioHw2D;
  stream->descriptor.priority = kAudioStreamPriority;
  streams_.push_back(std::move(stream));
  lastStream_ = streams_.back().get();
  return lastStream_;
}

AudioStream* FakeAudioLibrary::StreamCreate(AudioStreamFillCallback callback, int blockBytes, unsigned mode,
                                            int rate, void* user) {
  int channels = 0, bits = 0;
  const bool good = PcmStreamFormat(callback, blockBytes, mode, rate, &channels, &bits);
  Record("StreamCreate", {Text(blockBytes), Text(int(mode)), Text(rate), "s" + Text(good ? streamsOpened_ + 1 : 0)});
  if (!good) return nullptr;
  auto stream = std::make_unique<Stream>();
  stream->number = ++streamsOpened_;
  stream->descriptor.rate = stream->descriptor.frequency = rate;
  stream->descriptor.channels = channels;
  // The descriptor's frame count stays 0 for a PCM stream, so StreamSetTime and SetCurrentPosition
  // return false for it.
  stream->descriptor.mode = mode | kAudioHw2D;
  stream->descriptor.priority = kAudioStreamPriority;
  stream->fill = callback;
  stream->fillUser = user;
  stream->block.assign(size_t(blockBytes), 0);
  streams_.push_back(std::move(stream));
  lastStream_ = streams_.back().get();
  return lastStream_;
}

// Asks each PCM stream on a playing, unpaused channel for one block per call. The block is
// overwritten each time and stays readable through LastBlock. A fill callback must not open or
// close streams, since that would change streams_ during this loop.
void FakeAudioLibrary::PumpStreams() {
  for (const auto& own : streams_) {
    if (!own->fill || own->filledLast) continue;
    const bool playing = std::any_of(channels_.begin(), channels_.end(), [&own](const Channel& c) {
      return c.sample == &own->descriptor && c.playing && !c.paused;
    });
    if (playing) own->filledLast = !own->fill(own.get(), own->block.data(), int(own->block.size()), own->fillUser);
  }
}

const std::vector<uint8_t>& FakeAudioLibrary::LastBlock(const AudioStream* stream) const {
  // The shared empty vector gives unknown streams something valid to refer to. For a known stream
  // the reference lasts until the stream is closed.
  static const std::vector<uint8_t> none;
  const Stream* own = OwnStream(stream);
  return own ? own->block : none;
}

// Compares addresses without reading through the argument, so a null or closed stream simply gives
// null.
FakeAudioLibrary::Stream* FakeAudioLibrary::OwnStream(const AudioStream* stream) const {
  for (const auto& own : streams_)
    if (own.get() == stream) return own.get();
  return nullptr;
}

int FakeAudioLibrary::StreamNumber(const AudioStream* stream) const {
  const Stream* own = OwnStream(stream);
  return own ? own->number : 0;
}

int FakeAudioLibrary::StreamPlay(int channel, AudioStream* stream) { return StreamPlayEx(channel, stream, nullptr, false); }

int FakeAudioLibrary::StreamPlayEx(int channel, AudioStream* stream, AudioDspUnit* dsp, bool startPaused) {
  int handle = -1;
  if (Stream* own = OwnStream(stream)) {
    // A stream plays on one channel at a time. Clearing its old channel first also lets Choose see
    // that slot as not playing; the old channel stays cleared even if no slot is found.
    for (Channel& c : channels_)
      if (c.sample == &own->descriptor) c = Channel();
    const int slot =
        slots_.Choose(channel, kAudioStreamPriority, [this](int i) { return channels_[size_t(i)].playing; });
    if (slot >= 0) {
      handle = slots_.Start(slot, kAudioStreamPriority);
      Channel& c = channels_[size_t(slot)];
      c = Channel();
      c.sample = &own->descriptor;
      c.playing = true;
      c.paused = startPaused;
      c.frequency = own->descriptor.rate;
      c.dsp = dsp;
    }
  }
  Record("StreamPlayEx", {Text(channel), "s" + Text(StreamNumber(stream)), Text(int(startPaused)), Text(handle)});
  return handle;
}

bool FakeAudioLibrary::StreamSetEndCallback(AudioStream* stream, AudioStreamEndCallback callback, void* user) {
  Record("StreamSetEndCallback", {"s" + Text(StreamNumber(stream))});
  Stream* own = OwnStream(stream);
  if (!own) return false;
  own->callback = callback;
  own->user = user;
  // Kept apart from the stream so that EndStream can still call it after the stream is closed.
  lastCallback_ = {callback, user};
  return true;
}

bool FakeAudioLibrary::StreamSetTime(AudioStream* stream, int ms) {
  Record("StreamSetTime", {"s" + Text(StreamNumber(stream)), Text(ms)});
  const Stream* own = OwnStream(stream);
  // The time is turned into a frame and must lie before the end: 2000 ms at 44100 Hz is frame
  // 88200, which needs at least 88201 frames. The product is 64-bit because 60000 ms at that rate
  // already exceeds an int. The position itself is not stored.
  return own && ms >= 0 && int64_t(ms) * own->descriptor.rate / 1000 < own->descriptor.frames;
}

bool FakeAudioLibrary::StreamClose(AudioStream* stream) {
  Record("StreamClose", {"s" + Text(StreamNumber(stream))});
  if (Stream* own = OwnStream(stream)) {
    // The channels go first, as the descriptor they point at is destroyed with the stream.
    for (Channel& c : channels_)
      if (c.sample == &own->descriptor) c = Channel();
    std::erase_if(streams_, [own](const auto& s) { return s.get() == own; });
  }
  return true;
}

void FakeAudioLibrary::EndStream(AudioStream* stream) {
  // As the end callback is reached: it runs whether or not the stream is
  // still open, so tests can deliver one late.
  for (const auto& own : streams_)
    if (own.get() == stream)
      for (Channel& c : channels_)
        if (c.sample == &own->descriptor) c.playing = c.paused = false;
  // This is the callback set most recently on any stream, called with the pointer passed in, which
  // may belong to a closed stream.
  if (lastCallback_.callback) lastCallback_.callback(stream, lastCallback_.user);
}

// Turns a handle or slot number into its channel, or null when it does not resolve or the channel
// has finished. The setters that need a sounding channel go through here; a paused one still
// counts.
FakeAudioLibrary::Channel* FakeAudioLibrary::Live(int channel) {
  const int slot = slots_.Resolve(channel);
  return slot >= 0 && channels_[size_t(slot)].playing ? &channels_[size_t(slot)] : nullptr;
}

const FakeAudioLibrary::Channel* FakeAudioLibrary::Find(int channel) const {
  // The cast only lets the const lookup share Live, which changes nothing in the channel.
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
  // Succeeds for a channel that resolves even if its sound has already ended, unlike the calls
  // that go through Live.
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
  // The volume is stored without the master volume; the absolute flag records which of the two
  // calls set it last.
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
  // A playing channel has a sample: both play calls set the two together, and freeing a sample or
  // closing a stream resets the whole channel.
  if (!c || frame < 0 || frame >= c->sample->frames) return false;
  c->frame = frame;
  return true;
}

bool FakeAudioLibrary::SetPriority(int channel, int priority) {
  Record("SetPriority", {Text(channel), Text(priority)});
  // Priority and reservation belong to the slot, so this uses Resolve and also works once the
  // sound has ended.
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

AudioDspUnit* FakeAudioLibrary::DspCreate(AudioDspCallback callback, int priority, void* user) {
  auto unit = std::make_unique<DspUnit>();
  unit->number = ++unitsCreated_;
  unit->callback = callback;
  unit->priority = priority;
  unit->user = user;
  // The callback is written as 1 or 0, since an address could differ from run to run.
  Record("DspCreate", {Text(int(callback != nullptr)), Text(priority), "d" + Text(unit->number)});
  units_.push_back(std::move(unit));
  return units_.back().get();
}

int FakeAudioLibrary::DspNumber(const AudioDspUnit* unit) const {
  for (const auto& own : units_)
    if (own.get() == unit) return own->number;
  return 0;
}

bool FakeAudioLibrary::DspSetActive(AudioDspUnit* unit, bool active) {
  Record("DspSetActive", {"d" + Text(DspNumber(unit)), Text(int(active))});
  for (const auto& own : units_)
    if (own.get() == unit) {
      own->active = active;
      return true;
    }
  return false;
}

void FakeAudioLibrary::DspFree(AudioDspUnit* unit) {
  Record("DspFree", {"d" + Text(DspNumber(unit))});
  std::erase_if(units_, [unit](const auto& own) { return own.get() == unit; });
}

bool FakeAudioLibrary::ReverbSetProperties(const AudioReverbProperties& properties) {
  // Three of the fields are enough for the text; the full set is kept in reverb when it is
  // accepted.
  Record("ReverbSetProperties", {Text(properties.environment), Text(properties.room), Text(properties.decayTime)});
  if (!hasReverb) return false;
  reverb = properties;
  return true;
}

bool FakeAudioLibrary::ListenerSetCurrent(int index, int count) {
  Record("ListenerSetCurrent", {Text(index), Text(count)});
  // The index must be below the count, so (3,4) passes and (2,2) does not. A refused call keeps
  // the old listener, which ListenerSetAttributes uses as an index.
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
  // Unlike the position and velocity, the facing is replaced on every call.
  l.forward = forward;
  l.up = up;
}

}  // namespace vv::platform
