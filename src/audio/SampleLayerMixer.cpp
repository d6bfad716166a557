/*
 * Shares a few playing channels among many looped layers. SetCounts, the layer names and Load come
 * before Start, which reads each sample's default frequency and starts the voices silent. Each
 * Update eases the levels, hands voices to audible layers through TakeVoice, then writes pitch,
 * position and volume to the channels. A layer and its voice point at each other by index, and
 * both links must change together.
 */
#include "audio/SampleLayerMixer.h"

#include <algorithm>
#include <cmath>

#include "core/FatalError.h"

namespace vv {

namespace {

constexpr float kLevelStep = 0.05f;  // largest level change per frame
constexpr int kLayerPriority = 200;

}  // namespace

void SampleLayerMixer::SetCounts(int layers, int voices) {
  if (layers < 0 || layers > kMaxLayers || voices < 0 || voices > kMaxVoices)
    FatalError("Sample layer mixer: %d layers and %d voices (at most %d layers and %d voices)", layers, voices,
               kMaxLayers, kMaxVoices);
  layerCount_ = layers;
  voiceCount_ = voices;
}

void SampleLayerMixer::Load(int kindFlag) {
  for (int i = 0; i < layerCount_; ++i) {
    Layer& layer = layers_[i];
    layer.sample = layer.name.empty() ? 0 : sound_->RegisterSample(layer.name.c_str(), kindFlag);
    sound_->SetSampleMinDistance(layer.sample, std::max(minDistance, 1.0f));
    sound_->SetSampleVolume(0, layer.sample);
    sound_->SetSamplePriority(layer.sample, kLayerPriority);
  }
}

// Starts the layer's sample paused and reserved; on `channel` when it is a
// channel number, else on a free one.
int SampleLayerMixer::StartLayerSample(int layer, int channel, int volume) {
  const SampleEntry* entry = sound_->Entry(layers_[layer].sample);
  if (!entry || !entry->sample) return -1;
  int started;
  if (channel >= 0) {
    // Only the low 12 bits of a channel value pick the channel, so 0x1005 asks for channel 5.
    started = sound_->Library().PlaySoundEx(channel & 0xFFF, entry->sample, nullptr, true);
  } else {
    started = sound_->PlaySample(layers_[layer].sample, -1, -1, true);
  }
  if (started < 0) return -1;
  sound_->ReserveChannel(started);
  sound_->Library().SetVolume(started, volume);
  return started;
}

void SampleLayerMixer::Start(bool paused, int firstChannel) {
  // Stopping first releases the old channels, whose numbers the reset below would otherwise lose.
  if (active_) Stop();
  for (int i = 0; i < layerCount_; ++i) {
    Layer& layer = layers_[i];
    layer.level = 0.0f;
    layer.target = 0.0f;
    layer.ratio = 1.0f;
    layer.voice = -1;
    layer.defaultFrequency = sound_->GetSampleDefaultFrequency(layer.sample);
  }
  for (int v = 0; v < voiceCount_; ++v) {
    Voice& voice = voices_[v];
    voice = Voice{};
    if (layerCount_ == 0) continue;
    // Voices beyond the layers hold the first layer's loop until needed.
    const int layer = v < layerCount_ ? v : 0;
    // Given channels are consecutive: a first channel of 10 with three voices uses 10, 11 and 12.
    // The voice's layer stays -1, so TakeVoice sees it as free although it already has a loop.
    voice.channel = StartLayerSample(layer, firstChannel >= 0 ? firstChannel + v : -1, 0);
    if (!paused && voice.channel >= 0) sound_->Library().SetPaused(voice.channel, false);
  }
  active_ = true;
}

void SampleLayerMixer::TakeVoice(int index) {
  Layer& layer = layers_[index];
  // A free voice first, so layers that fit the voices never steal from each
  // other; else the first voice playing more quietly than this layer would.
  int v = 0;
  while (v < voiceCount_ && voices_[v].layer >= 0) ++v;
  if (v == voiceCount_) {
    // The first quieter voice wins, not the quietest, and a tie steals nothing: at volume 60
    // against voices at 80, 60 and 40, the third is taken.
    v = 0;
    while (v < voiceCount_ && voices_[v].volume >= layer.volume) ++v;
  }
  if (v < voiceCount_) {
    Voice& voice = voices_[v];
    if (voice.channel >= 0) {
      sound_->ReleaseChannel(voice.channel);
      sound_->Library().StopSound(voice.channel);
    }
    // The robbed layer loses its link; with a higher index than this one it can seek another voice
    // later in the same frame.
    if (voice.layer >= 0) layers_[voice.layer].voice = -1;
    voice.channel = StartLayerSample(index, reuseChannel ? voice.channel : -1, layer.volume);
    if (voice.channel >= 0) sound_->Library().SetPaused(voice.channel, false);
    voice.layer = index;
    voice.volume = layer.volume;
    voice.age = 0;
    layer.voice = v;
    return;
  }
  // Every voice is louder: this layer stays silent this frame.
}

void SampleLayerMixer::Update() {
  if (!active_) return;
  for (int i = 0; i < layerCount_; ++i) {
    Layer& layer = layers_[i];
    // A step of at most 0.05 means a full rise from 0 to 1 takes about 20 frames; with master
    // volume 255 the first gives 12.75, rounded to 13.
    layer.level += std::clamp(layer.target - layer.level, -kLevelStep, kLevelStep);
    layer.volume = std::clamp(static_cast<int>(std::lround(masterVolume * layer.level)), 0, 255);
    const int frequency = static_cast<int>(std::lround(layer.ratio * layer.defaultFrequency));
    // A layer keeps its voice even at level 0, until a louder layer takes it or Stop runs.
    if (layer.voice >= 0) {
      voices_[layer.voice].volume = layer.volume;
      voices_[layer.voice].frequency = frequency;
    } else if (layer.level > 0.0f) {
      TakeVoice(i);
      if (layer.voice >= 0) voices_[layer.voice].frequency = frequency;
    }
  }
  Vector3 soundVelocity = velocity;
  if (sound_->DopplerEffects()) soundVelocity.y = 0.0f;
  for (int v = 0; v < voiceCount_; ++v) {
    Voice& voice = voices_[v];
    if (voice.layer < 0) continue;
    if (voice.age >= kRestartAge && !sound_->IsChannelPlaying(voice.channel)) {
      // Restarts at volume 0; the voice's own volume follows below in the same frame.
      voice.channel = StartLayerSample(voice.layer, reuseChannel ? voice.channel : -1, 0);
      if (voice.channel >= 0) sound_->Library().SetPaused(voice.channel, false);
    }
    sound_->SetChannelFrequency(voice.frequency, voice.channel);
    sound_->SetChannel3D(soundVelocity, voice.channel, position);
    if (voice.channel >= 0) sound_->Library().SetVolume(voice.channel, voice.volume);
    ++voice.age;
  }
}

void SampleLayerMixer::Stop() {
  for (int v = 0; v < voiceCount_; ++v) {
    Voice& voice = voices_[v];
    if (voice.channel >= 0) {
      sound_->ReleaseChannel(voice.channel);
      sound_->Library().StopSound(voice.channel);
    }
    voice.channel = -1;
    voice.layer = -1;
  }
  for (int i = 0; i < layerCount_; ++i) layers_[i].voice = -1;
  active_ = false;
}

}  // namespace vv
