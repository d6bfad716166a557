#pragma once

// The sound state every car carries: its engine model, the whoosh as it
// enters a reverb zone, the debris of its hard contacts and its scrape,
// its nitro and its engine volume among the traffic. Only the local human
// players' cars have full detail; the others get the computer variant of
// the engine and nothing else, quieter when many cars are close to the
// listener. It is the car's `CarAudio`: one per car.

#include <array>

#include "audio/ChassisSounds.h"
#include "audio/EngineSoundModel.h"
#include "audio/SurfaceSounds.h"
#include "audio/SoundSystem.h"
#include "game/GameCarSounds.h"
#include "core/Vector3.h"

namespace vv {

class CarSoundSet : public RaceCarSound {
 public:
  static constexpr float kWhooshSpeed = 16.666668f;
  static constexpr int kDebrisSamples = 5;
  static constexpr int kWhooshSamples = 4;
  static constexpr float kBurstTickMs = 200.0f;

  explicit CarSoundSet(SoundSystem& sound);

  // CarAudio: the car's records and its events.
  void InitChassisState(ChassisSound& sound) override {
    sound = {};
    chassisRecord_ = &sound;
  }
  void InitEngine(EngineSound& sound) override;
  void InitSurfaceState(SurfaceSound& sound) override { sound = {}; }
  void InitImpactState(ImpactSound& sound) override { sound = {}; }
  void PlayGearShift(EngineSound& sound, int gear) override;
  void TriggerEvent(int group, const RigidBody& body, float volume) override;

  // RaceCarSound.
  void Create(const char* engineTable, bool fullDetail, int gameMode = 0) override;
  void Start() override;
  void Stop() override;
  void Update(float ms) override;

  bool HasFullDetail() const { return fullDetail_; }
  int Zone() const { return zone_; }
  EngineSoundModel& Engine() { return engine_; }
  SurfaceSounds& Surface() { return surface_; }
  ChassisSounds& Chassis() { return chassis_; }
  const EngineSoundModel& Engine() const { return engine_; }
  int ScrapeChannel() const { return scrapeChannel_; }
  bool BurstActive() const { return burst_.active; }
  int BurstLevel() const { return burst_.level; }
  float BurstDurationMs() const { return burst_.duration; }
  // The time the set has been updated for since its creation.
  float TotalMs() const { return totalMs_; }

 private:
  struct Burst {
    bool active = false;
    int level = 0;  // 1-3
    float duration = 0.0f;
    float elapsed = 0.0f;
    float tick = 0.0f;
    float chance = 0.0f;
    Vector3 centre;
    Vector3 velocity;
  };
  void CheckWhoosh(int zone);
  void StartBurst(float speed);
  void UpdateBurst(float ms);
  void UpdateScrape();
  // The wheels into the surface sounds, and the chassis sounds.
  void UpdateWheels(float ms);
  int ZoneAt(const Vector3& position) const;

  SoundSystem& sound_;
  EngineSoundModel engine_;
  EngineSound* record_ = nullptr;
  ChassisSound* chassisRecord_ = nullptr;
  SurfaceSounds surface_;
  ChassisSounds chassis_;
  bool fullDetail_ = false;
  bool mode7_ = false;
  bool created_ = false;
  bool engineLoaded_ = false;
  int zone_ = 0;
  std::array<SoundHandle, kWhooshSamples> whoosh_{};
  std::array<SoundHandle, kDebrisSamples> debris_{};
  SoundHandle scrapeSample_ = 0;
  int scrapeChannel_ = -1;
  float scrapeLevel_ = 0.0f;
  Burst burst_;
  float totalMs_ = 0.0f;
};

}  // namespace vv
