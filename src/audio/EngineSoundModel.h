#pragma once

// A car's engine sound: a small simulation of its own (a sound RPM chasing
// the engine's with per-gear inertia, a smoothed throttle, an engine load,
// random wobble, a misfire stutter when damaged, gear-shift dips and
// backfires) that cross-fades six recorded loops and an idle loop. Cars the
// computer drives use a cheaper pair of loops.

#include <array>
#include <string>

#include "audio/SampleLayerMixer.h"
#include "audio/SoundFader.h"
#include "audio/SoundSystem.h"
#include "car/CarAudio.h"
#include "core/Vector3.h"

namespace vv {

// What the car sound set writes before each Update.
struct EngineSoundInputs {
  float targetRPM = 0.0f;  // the car's engine RPM
  float targetThrottle = 0.0f;
  int gear = 0;  // 0-5
  Vector3 front;  // car position + 8 x forward
  Vector3 rear;   // car position - 2 x forward
  Vector3 velocity;
  bool damaged = false;  // engine damage >= 0.75
  bool airborne = false;  // no wheel on the ground
  float nitroLevel = 0.0f;
  bool replayPlayback = false;
  EngineSound* record = nullptr;    // told of backfires
  ChassisSound* chassis = nullptr;  // force-feedback jolt of the nitro
};

class EngineSoundModel {
 public:
  static constexpr int kLoops = 6;  // OnLow, OnMid, OnHigh, OffLow, OffMid, OffHigh
  static constexpr int kGears = 6;
  static constexpr int kMaxDamageSamples = 6;
  static constexpr float kMisfireMs = 120.0f;
  static constexpr float kRecoveryMs = 120.0f;
  static constexpr float kGearShiftSpacingMs = 101.0f;
  static constexpr float kBackfireWindowMs = 300.0f;

  explicit EngineSoundModel(SoundSystem& sound);

  void Init();
  void Load(const char* tablePath, bool computerCar);
  void Start();
  void Stop();
  void Update(float ms);
  void PlayGearShift();
  void SetNitro(bool on);

  EngineSoundInputs inputs;

  // Read by tests and the car sound set.
  float RPM() const { return rpm_; }
  float Throttle() const { return throttle_; }
  float EngineLoad() const { return load_; }
  float Rate() const { return rate_; }
  float VolumeFactor() const { return volumeFactor_; }
  float DriveFactor() const { return drive_; }
  int EngineVolume() const { return engineVolume_; }
  // The car sound set's volume for the engine, its layers' too.
  void SetEngineVolume(int volume) {
    engineVolume_ = volume;
    mixer_.masterVolume = volume;
  }
  bool Started() const { return started_; }
  int GearShiftChannel() const { return gearShiftChannel_; }
  int IdleChannel() const { return idleChannel_; }
  int NitroChannel() const { return nitroChannel_; }
  int ComputerLoopChannel(int i) const { return aiChannel_[i]; }
  int ComputerLoopVolume(int i) const { return aiVolume_[i]; }
  float ComputerLoopLevel(int i) const { return aiLevel_[i]; }
  int Backfires() const { return backfires_; }
  bool Misfiring() const { return misfire_; }
  const SampleLayerMixer& Mixer() const { return mixer_; }
  SampleLayerMixer& Mixer() { return mixer_; }

  // Table values, set by Load (tests may set them directly).
  struct Table {
    float engineMinDistance = 0.0f;
    float gearShiftMinDistance = 0.0f;
    float rpmSmooth = 0.0f;
    float throttleSmooth = 0.0f;
    float minRPM = 0.0f;
    float maxRPM = 0.0f;
    int wobbleRate = 768;  // in 1/32768 per frame
    float wobbleDrop = 0.0f;
    float wobbleDamageEffect = 1.0f;
    float curveLow = 0.0f;  // read; the model has no use for them
    float curveHigh = 10000.0f;
    float gearShiftGain = 0.0f;
    bool isJet = false;
    float steadyState = 0.0f;
    float throttleScale = 0.0f;
    float accelerationScale = 0.0f;
    std::array<float, kLoops> recordingRPM{};
    float idleRPM = 0.0f;
    std::array<Vector3, 4> rpmFaders{};
    std::array<Vector3, 2> loadFaders{};
    std::array<float, kGears> gearInertia{};
    std::array<float, kGears> revsClimb{};
    int damageSampleCount = 0;
    float damageGain = 0.0f;
    float damageGainRandom = 0.0f;
    float damagePitchRandom = 0.0f;
    float syncRPM = 0.0f;
    float timeStep = 0.0f;
    float timeRandom = 0.0f;
    std::array<float, 2> aiRPM{};  // OnLoadRPM, OffLoadRPM
  } table;

  // Builds the fader chains from the table (Load does it).
  void BuildFaders();

 private:
  SoundHandle Register(const char* name, int kind, float minDistance, int priority);
  void Step(float ms);
  void SetPlayerSounds();
  void SetComputerSounds();
  void CheckBackfire(float ms);
  void Backfire();
  void DamageRattles(float ms);
  void UpdateComputerLoops();
  void StopChannel(int& channel);

  SoundSystem* sound_;
  SampleLayerMixer mixer_;
  bool computerCar_ = false;
  bool started_ = false;

  std::array<SoundFader, 4> rpmFader_{};
  std::array<SoundFader, 2> loadFader_{};

  SoundHandle idleSample_ = 0;
  SoundHandle gearShiftSample_ = 0;
  SoundHandle nitroShotSample_ = 0;
  SoundHandle nitroLoopSample_ = 0;
  std::array<SoundHandle, kMaxDamageSamples> damageSample_{};
  std::array<SoundHandle, 2> aiSample_{};

  float rpm_ = 0.0f;
  float throttle_ = 0.0f;
  float load_ = 0.01f;
  float rate_ = 0.0f;
  float volumeFactor_ = 0.0f;
  float drive_ = 1.0f;
  int engineVolume_ = 255;
  float wobbleAmplitude_ = 0.0f;
  float wobblePhase_ = 0.0f;
  bool misfire_ = false;
  float misfireMs_ = 0.0f;
  bool recovery_ = false;
  float recoveryMs_ = 0.0f;
  float sinceGearShiftMs_ = 1e6f;
  float backfireWindowMs_ = 0.0f;
  float sinceBackfireMs_ = 0.0f;
  float lastRPM_ = 0.0f;
  float rattleMs_ = 0.0f;
  int backfires_ = 0;
  int idleLevel_ = 0;
  int framesSinceIdleStart_ = 0;

  int idleChannel_ = -1;
  int gearShiftChannel_ = -1;
  int nitroChannel_ = -1;
  bool nitroOn_ = false;
  std::array<int, 2> aiChannel_{-1, -1};
  std::array<int, 2> aiVolume_{};
  std::array<float, 2> aiLevel_{};
};

}  // namespace vv
