#pragma once

// The sound state every car carries: its engine model, the whoosh as it
// enters a reverb zone, the debris of its hard contacts and its scrape,
// its nitro and its engine volume among the traffic. Only the local human
// players' cars have full detail; the others get the computer variant of
// the engine and nothing else, quieter when many cars are close to the
// listener. It is the car's `CarAudio`: one per car.

#include <array>

#include "audio/EngineSoundModel.h"
#include "audio/SoundSystem.h"
#include "car/CarAudio.h"
#include "core/Vector3.h"

namespace vv {

// What the race frame writes before each Update (roles of the car).
struct CarSoundInputs {
  Vector3 position;
  Vector3 forward{0.0f, 0.0f, 1.0f};
  Vector3 velocity;
  float engineRPM = 0.0f;
  float throttle = 0.0f;
  int gear = 0;
  float engineDamage = 0.0f;
  bool airborne = false;
  float nitroInput = 0.0f;
  float nitroLeft = 0.0f;
  float nitroCapacity = 0.0f;
  bool driverEjected = false;
  Vector3 driverPosition;  // the thrown driver's body
  float scrape = 0.0f;     // the car's scrape input, 0-1
  float trafficFactor = 0.9f;
  int zone = -1;  // the car's reverb zone; -1 looks it up in the track's effect map
  bool replayPlayback = false;
  bool replayOverlay = false;
};

class CarSoundSet : public CarAudio {
 public:
  static constexpr float kWhooshSpeed = 16.666668f;
  static constexpr int kDebrisSamples = 5;
  static constexpr int kWhooshSamples = 4;
  static constexpr float kBurstTickMs = 200.0f;

  explicit CarSoundSet(SoundSystem& sound);

  // Whether a car has full detail: its participant is a local human with a
  // view, the game is not in mode 7, and at most two participants have
  // views (or the race follows a single focus).
  static bool FullDetail(bool localHumanWithView, int gameMode, int participantsWithViews, bool singleFocus);
  // The traffic factor of a car's engine: 0.5 + 0.4 x (1 + the sum over
  // the other cars within 80 m of the listener of (1 - d^2 / 6400) x 0.5).
  static float TrafficFactor(const Vector3& listener, const Vector3* others, int count);

  // CarAudio: the car's records and its events.
  void InitChassisState(ChassisSound& sound) override { sound = {}; }
  void InitEngine(EngineSound& sound) override;
  void InitSurfaceState(SurfaceSound& sound) override { sound = {}; }
  void InitImpactState(ImpactSound& sound) override { sound = {}; }
  void PlayGearShift(EngineSound& sound, int gear) override;
  void TriggerEvent(int group, const RigidBody& body, float volume) override;

  // When the participant's car is built, before the banks load.
  void Create(const char* engineTable, bool fullDetail, int gameMode = 0);
  void Start();
  void Stop();
  void Update(float ms);

  CarSoundInputs inputs;

  bool HasFullDetail() const { return fullDetail_; }
  int Zone() const { return zone_; }
  EngineSoundModel& Engine() { return engine_; }
  const EngineSoundModel& Engine() const { return engine_; }
  int ScrapeChannel() const { return scrapeChannel_; }
  bool BurstActive() const { return burst_.active; }
  int BurstLevel() const { return burst_.level; }
  float BurstDurationMs() const { return burst_.duration; }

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
  int ZoneAt(const Vector3& position) const;

  SoundSystem& sound_;
  EngineSoundModel engine_;
  EngineSound* record_ = nullptr;
  bool fullDetail_ = false;
  bool mode7_ = false;
  bool created_ = false;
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
