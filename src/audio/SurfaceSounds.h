#pragma once

// The tyres on the ground: every sound surface has a roll and a slide loop,
// faded in by how much the wheels on it roll and cross-faded by how much
// they slide, all pitched together by the wheels' roll. The 26 loops share
// two voices of a layer mixer, so only the two loudest are heard.

#include <array>

#include "audio/SampleLayerMixer.h"
#include "audio/SoundSystem.h"

namespace vv {

class ScriptState;

class SurfaceSounds {
 public:
  static constexpr int kMaxSurfaces = 13;
  static constexpr int kWheels = 4;
  static constexpr int kVoices = 2;
  static constexpr const char* kPath = "data/sound/surface_sounds.qed";
  static constexpr const char* kStuntPath = "data/sound/surface_sounds_stunt.qed";

  struct Surface {
    float smooth = 0.0f;  // per frame, 0-1
    float fadeStart = 0.0f, fadeEnd = 0.0f;    // roll measure from silent to full
    float slideStart = 0.0f, slideEnd = 0.0f;  // slide measure of the roll-to-slide cross-fade
    float gainRoll = 0.0f, gainSlide = 0.0f;
    float resonance = 0.0f;  // its share of the chassis resonance
  };
  struct Table {
    float minDistance = 5.0f;
    float nominalPitch = 0.0f;
    float minPitch = 1.0f, maxPitch = 1.0f;
    float pitchScale = 0.0f;
    int surfaceCount = 0;
    std::array<Surface, kMaxSurfaces> surfaces{};
  };

  explicit SurfaceSounds(SoundSystem& sound) : mixer_(sound) {}

  // Reads the file (the stunt events' own in a stunt event) and registers
  // its loops; more surfaces than the tables hold is fatal naming the file.
  void Load(bool stuntEvent);
  void LoadFrom(ScriptState& file, const char* path);

  // The race start: smoothed values cleared, the mixer started.
  void Start();
  void Stop();

  // The frame's wheels: on a sound surface (0-based) with its load and its
  // slip, side and speed values, or on none.
  void SetWheel(int wheel, int surface, float load, float slip, float side, float speed);
  void ClearWheel(int wheel);
  // The layers' targets and the common pitch from the wheels, then the
  // mixer at the car.
  void Update(const Vector3& position, const Vector3& velocity, int masterVolume);

  const Table& GetTable() const { return table_; }
  Table& GetTable() { return table_; }
  bool Loaded() const { return table_.surfaceCount > 0; }
  SampleLayerMixer& Mixer() { return mixer_; }
  float PitchRatio() const { return pitch_; }
  float SmoothedWeight(int surface) const { return smoothedWeight_[size_t(surface)]; }

 private:
  struct Wheel {
    int surface = -1;
    float load = 0.0f, slip = 0.0f, side = 0.0f, speed = 0.0f;
  };

  Table table_;
  SampleLayerMixer mixer_;
  std::array<Wheel, kWheels> wheels_{};
  std::array<float, kMaxSurfaces> smoothedSlide_{}, smoothedRoll_{}, smoothedWeight_{};
  float pitch_ = 1.0f;
};

}  // namespace vv
