#pragma once

// Plays up to 26 looped layers (engine loops at several RPMs, the roll and
// slide loops of 13 surfaces) through a smaller set of voices: each frame the layers' levels
// ease towards their targets and an audible layer without a voice takes a
// free voice or one playing more quietly than it would.

#include <array>
#include <string>

#include "audio/SoundSystem.h"
#include "core/Vector3.h"

namespace vv {

class SampleLayerMixer {
 public:
  static constexpr int kMaxLayers = 26;
  static constexpr int kMaxVoices = 8;
  static constexpr int kRestartAge = 32;  // frames before a stopped voice is restarted

  struct Layer {
    std::string name;
    SoundHandle sample = 0;
    float target = 0.0f;  // 0-1
    float level = 0.0f;   // 0-1
    int volume = 0;
    float ratio = 1.0f;  // pitch against the sample's own rate
    int defaultFrequency = 0;
    int voice = -1;
  };
  struct Voice {
    int channel = -1;
    int layer = -1;
    int volume = 0;
    int frequency = 0;
    int age = 0;
  };

  explicit SampleLayerMixer(SoundSystem& sound) : sound_(&sound) {}

  // Layer and voice counts beyond the mixer's tables are fatal.
  void SetCounts(int layers, int voices);
  void SetLayerSample(int layer, const std::string& name) { layers_[layer].name = name; }

  void Load(int kindFlag);
  void Start(bool paused, int firstChannel);
  void Update();
  void Stop();

  int LayerCount() const { return layerCount_; }
  int VoiceCount() const { return voiceCount_; }
  Layer& GetLayer(int i) { return layers_[i]; }
  const Voice& GetVoice(int i) const { return voices_[i]; }
  bool Active() const { return active_; }

  int masterVolume = 255;
  float minDistance = 1.0f;
  bool reuseChannel = false;
  Vector3 position;
  Vector3 velocity;

 private:
  int StartLayerSample(int layer, int channel, int volume);
  void TakeVoice(int layer);

  SoundSystem* sound_;
  int layerCount_ = 0;
  int voiceCount_ = 0;
  bool active_ = false;
  std::array<Layer, kMaxLayers> layers_{};
  std::array<Voice, kMaxVoices> voices_{};
};

}  // namespace vv
