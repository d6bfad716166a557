#pragma once

// The car's body heard from inside: a resonance loop that follows the speed
// and the grounds under the wheels (a water loop while the car is in the
// water, with a splash as it goes in), clicks of the tyres as they cross
// from one ground to a harder or softer one, and rattles on rough
// materials, one of which also jolts the driver's wheel.

#include <array>
#include <vector>

#include "audio/SoundSystem.h"

namespace vv {

class ScriptState;
struct ChassisSound;

// What the chassis hears of its car each frame.
struct ChassisInputs {
  Vector3 position;
  Vector3 velocity;
  float speed = 0.0f;
  float angularSpeed = 0.0f;
  float waterHeight = 1.0f;  // of the car above the water's surface
  int mode = 0;              // 1 halves the resonance and the rattles
  float suspension = 0.0f;
  float resonanceInput = 0.0f;  // the wheels' grounds' share, 0-1
  std::array<int, 4> impulseType{};  // 1-based; below 1 keeps the last
  std::array<int, 4> material{-1, -1, -1, -1};
  bool replayPlayback = false;
};

class ChassisSounds {
 public:
  static constexpr int kMaxImpulses = 32;
  static constexpr int kMaxRattleWaves = 4;
  static constexpr const char* kPath = "data/sound/chassis_sounds.qed";

  struct Impulse {
    int sample = 0;  // 0-based into the impulse samples
    float hardness = 0.0f, pitchRandom = 0.0f, gainRandom = 0.0f, gainMulti = 0.0f;
  };
  struct Rattle {
    int waveCount = 0;
    std::array<SoundHandle, kMaxRattleWaves> waves{};
    int material = 0;
    float interval = 0.0f, timeRandom = 0.0f, syncSpeed = 0.0f, gain = 0.0f, gainRandom = 0.0f;
    float pitchRandom = 0.0f, suspensionWeight = 0.0f;
    bool angular = false;
    float sinceMs = 0.0f;  // since it last played
  };

  explicit ChassisSounds(SoundSystem& sound) : sound_(&sound) {}

  // Reads the file and registers its samples (the water loop not in stunt
  // events); more impulse samples or types than the tables hold, or a
  // rattle with no or more than four waves, is fatal naming the file.
  void Load(bool stuntEvent);
  void LoadFrom(ScriptState& file, const char* path, bool stuntEvent);

  // The race start: out of the water, the dry loop started silent.
  void Start();
  void Stop();
  void Update(const ChassisInputs& in, float ms, ChassisSound* record);

  bool Loaded() const { return loaded_; }
  bool InWater() const { return inWater_; }
  int ResonanceChannel() const { return resonanceChannel_; }
  SoundHandle ResonanceSample() const { return inWater_ ? waterLoop_ : dryLoop_; }
  int ImpulseTypeCount() const { return int(impulses_.size()); }
  int RattleCount() const { return int(rattles_.size()); }
  const Rattle& GetRattle(int i) const { return rattles_[size_t(i)]; }
  float SmoothedResonance() const { return smoothed_; }

  float minDistance = 0.0f;
  float resonanceMaxSpeed = 0.0f;  // full water resonance
  float waterMaxSpeed = 0.0f;      // full water-entry volume
  float impulseSyncSpeed = 0.0f;

 private:
  void StartResonance(SoundHandle loop);
  void StopResonance();
  void PlayAt(SoundHandle sample, int volume, float pitch, const Vector3& position, const Vector3& velocity);

  SoundSystem* sound_;
  bool loaded_ = false;
  SoundHandle dryLoop_ = 0, waterLoop_ = 0, waterEntry_ = 0;
  std::vector<SoundHandle> impulseSamples_;
  std::vector<Impulse> impulses_;
  std::vector<Rattle> rattles_;  // no bound in the file: as many as it lists
  int resonanceChannel_ = -1;
  bool inWater_ = false;
  float smoothed_ = 0.0f;
  std::array<int, 4> lastImpulse_{};
};

}  // namespace vv
