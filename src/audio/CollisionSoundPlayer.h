#pragma once

// The collision and event sounds: physics contacts and game events become
// one-shot 3-D sounds. Each group keeps one pending request per frame (the
// strongest, then the nearest, wins); `UpdateEffects` plays the winners
// once a frame with a random sample, pitch and gain and then holds the
// group silent for its delay. The same frame step runs the deferred
// explosion, splash and glass sounds, the stunt arena, the reverb zones and
// the nitro-gain loops. Data: "data/sound/collision_sounds.qed". The
// world's effects ask for their sounds through `effectSounds`
// (world/EffectSounds.h), which the frame plays and clears.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/CollisionSounds.h"
#include "audio/SoundSystem.h"

namespace vv {

class ScriptState;
struct RigidBody;

struct CollisionSoundLevel {
  float gain = 0.0f;
  float triggerSpeed = 0.0f;
  int sampleCount = 0;
  std::array<SoundHandle, 3> samples{};
};

struct CollisionSoundGroup {
  static constexpr int kMaxLevels = 4;
  int levelCount = 0;
  int delay = 0;  // ms
  std::array<CollisionSoundLevel, kMaxLevels> levels{};
  float pitchSpread = 0.0f;
  float gainSpread = 0.0f;
  std::vector<SoundHandle> voices;
  float voicePitchCentre = 1.0f;
  // The highest level whose trigger speed, and every lower one's, the
  // speed reaches; -1 below the first.
  int LevelFor(float speed) const;
};

class CollisionSoundPlayer : public CollisionSounds {
 public:
  static constexpr const char* kPath = "data/sound/collision_sounds.qed";
  static constexpr int kEventGroups = 16;
  static constexpr int kNitroSlots = 4;
  static constexpr int kMaxTypes = 256;
  static constexpr float kContactThreshold = 3.0f;  // the impact speed the physics reports from
  enum EventGroup : int {
    kWindshields = 0,
    kEjectMale = 4,
    kEjectFemale = 5,
    kExplosion = 6,
    kWaterSplash = 7,
  };

  // Race load, before the banks load: reads the file and registers every
  // sample; a stunt event loads the arena too.
  void Load(SoundSystem& sound, bool stuntEvent) override;
  // The same from a state that has run the file (bad tables are fatal).
  void LoadFrom(SoundSystem& sound, ScriptState& file, bool stuntEvent);
  void Free() override;
  // Race start: requests cleared, the arena started.
  void Reset() override;

  // The physics step's contact callback.
  void OnContact(const ContactSound& contact) override;
  // The car's damage and ejection: strength below 0 asks for the strongest
  // level. The body must live until the sound has played (the race keeps
  // its bodies; Free and Reset forget the request).
  void TriggerEvent(int group, const RigidBody* object, float strength) override;
  void PlayEventGroup(int group, const Vector3& position, float gain) override;
  int EventGroupLengthMs(int group) const override;
  void PlayDriverGrunt(bool female, const Vector3& position) override;
  // Nitro gain: a slot per local participant.
  void AssignNitroGainSlot(int slot, int participant) override;
  void StartNitroGain(int participant, int ms) override;
  void SetReplayPlayback(bool playback) override { replayPlayback_ = playback; }
  // Set once the car sounds exist; the frame plays nothing before.
  void SetCarSoundsCreated(bool created) override { carSoundsCreated_ = created; }

  void UpdateEffects(float ms) override;
  int FindType(const char* name) const override;

  int TypeCount() const { return int(types_.size()); }
  const CollisionSoundGroup& ContactGroup(int row, int column) const {
    return contactGroups_[size_t(row * TypeCount() + column)];
  }
  const CollisionSoundGroup& EventGroupData(int group) const { return eventGroups_[size_t(group)]; }
  int NitroGainChannel(int slot) const { return nitro_[size_t(slot)].channel; }

 private:
  struct ContactRequest {
    Vector3 position;
    float hold = 0.0f;
    int level = -1;
    float strength = 0.0f;
    float score = 0.0f;
  };
  struct EventRequest {
    const RigidBody* object = nullptr;
    float hold = 0.0f;
    int level = -1;
    float preDelay = 0.0f;
  };
  struct NitroGain {
    SoundHandle sample = 0;
    int channel = -1;
    int owner = -1;
    bool active = false;
    int hold = 0;
    float elapsed = 0.0f;
    int phase = 0;
  };

  void ReadGroup(ScriptState& file, const char* table, int kind, bool contact, CollisionSoundGroup& group);
  SoundHandle RandomWave(const CollisionSoundLevel& level) const;
  int Start(SoundHandle sample, int volume, float pitch, const Vector3& position, const Vector3& velocity);
  void PlayContacts(float ms);
  void PlayEvents(float ms);
  void UpdateNitroGain(float ms);
  void StopNitroGain(NitroGain& slot);
  bool OldVersion() const;

  SoundSystem* sound_ = nullptr;
  bool stuntEvent_ = false;
  bool carSoundsCreated_ = false;
  bool replayPlayback_ = false;
  std::vector<std::string> types_;
  std::vector<CollisionSoundGroup> contactGroups_;  // 2 x types
  std::vector<ContactRequest> contacts_;
  std::array<CollisionSoundGroup, kEventGroups> eventGroups_{};
  std::array<EventRequest, kEventGroups> events_{};
  std::array<SoundHandle, 3> bass_{};
  SoundHandle gruntMale_ = 0;
  SoundHandle gruntFemale_ = 0;
  std::array<NitroGain, kNitroSlots> nitro_{};
};

}  // namespace vv
