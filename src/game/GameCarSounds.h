#pragma once

// What the race needs of the cars' sounds: a sound set per car, made when
// the participant's car is built and handed to the car as its `CarAudio`,
// then created from the car's engine table, started and stopped with the
// race and fed by the race frame. The audio subsystem implements the
// factory; start-up installs it (none installed: the cars are silent).

#include <memory>

#include "car/CarAudio.h"
#include "core/RefCounted.h"
#include "core/Vector3.h"

namespace vv {

// A wheel as its sounds hear it.
struct WheelSoundInputs {
  bool contact = false;
  int surface = 0;  // the ground's rolling sound number, 1-based; 0 none
  float load = 0.0f;
  float slip = 0.0f, side = 0.0f, speed = 0.0f;
  int impulseType = 0;  // 1-based; below 1 keeps the last
  int material = -1;    // the ground's surface id
};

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
  WheelSoundInputs wheels[4];
  float waterHeight = 1.0f;  // of the car above the water's surface
  int chassisMode = 0;       // how the views show the car: 0 inside, 1 whole (halves the chassis sounds), 2 hidden
  float suspension = 0.0f;
  float angularSpeed = 0.0f;
};

class RaceCarSound : public CarAudio {
 public:
  static constexpr float kTrafficRange = 80.0f;

  // Whether a car has full detail: its participant is a local human with a
  // view, the game is not in mode 7, and at most two participants have
  // views (or the race follows a single focus).
  static bool FullDetail(bool localHumanWithView, int gameMode, int participantsWithViews, bool singleFocus) {
    return localHumanWithView && gameMode != 7 && (participantsWithViews <= 2 || singleFocus);
  }
  // The traffic factor of the computer cars' engines: 0.5 + 0.4 x (1 + the
  // sum over the other cars within 80 m of the listener of
  // (1 - d^2 / 6400) x 0.5).
  static float TrafficFactor(const Vector3& listener, const Vector3* others, int count) {
    constexpr float range2 = kTrafficRange * kTrafficRange;
    float c = 1.0f;
    for (int i = 0; i < count; ++i) {
      const float d2 = (others[i] - listener).LengthSquared();
      if (d2 < range2) c += (1.0f - d2 / range2) * 0.5f;
    }
    return 0.4f * c + 0.5f;
  }

  // When the participant's car is built, before the sample banks load; a
  // null or empty engine table leaves the engine silent.
  virtual void Create(const char* engineTable, bool fullDetail, int gameMode) = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Update(float ms) = 0;

  CarSoundInputs inputs;
};

class GameCarSounds : public RefCounted<GameCarSounds> {
 public:
  virtual ~GameCarSounds() = default;
  // A new car's sound set, or null without a sound system.
  virtual std::unique_ptr<RaceCarSound> MakeCarSound() = 0;
  // The loaded collision sounds' 1-based type of a name ("Car", "Male",
  // "Female"), which bodies carry as their impact tag; 0 for none.
  virtual int FindSoundType(const char* name) = 0;
};

}  // namespace vv
