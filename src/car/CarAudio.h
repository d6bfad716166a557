#pragma once

// What a car needs of the audio system: the four sound records the car
// holds, set up when the car is made, and the event sounds it asks for.
// The audio system implements it; the car's owner hands it over.

#include <cstdint>

namespace vv {

struct RigidBody;

struct ChassisSound {
  int32_t msSinceBackfire = 1000;  // advanced by the sound update, reset by the car
  uint8_t forceFeedbackJolt = 0;   // 255 for one engine-sound event
};

struct EngineSound {
  uint8_t backfire = 0;  // set when a backfire played; the car clears it
  int32_t engineKind = 0;  // 3 = jet
  float exhaustStrength = 0.0f;
  float jetSize = 0.0f;
};

struct SurfaceSound {
  // The scraping sample while the local player's body slides along a
  // sparking surface, else 0; the car sets it from the sample kept beside.
  int32_t slidingContact = 0;
  int32_t slidingSample = 0;
};

struct ImpactSound {
  float lastStrength = 0.0f;
};

// The sound system's switch that silences backfires: while set, the car
// ignores the engine sound's backfire requests (no flames either).
inline bool backfiresOff = false;

// Event sound groups the car triggers.
enum CarSoundEvent : int {
  kSoundGlass = 0,
  kSoundLight = 1,
  kSoundMaleScream = 4,
  kSoundFemaleScream = 5,
};

class CarAudio {
 public:
  virtual ~CarAudio() = default;
  virtual void InitChassisState(ChassisSound& sound) = 0;
  virtual void InitEngine(EngineSound& sound) = 0;
  virtual void InitSurfaceState(SurfaceSound& sound) = 0;
  virtual void InitImpactState(ImpactSound& sound) = 0;
  virtual void PlayGearShift(EngineSound& sound, int gear) = 0;
  virtual void TriggerEvent(int group, const RigidBody& body, float volume) = 0;
};

}  // namespace vv
