#pragma once

// The sound layer every other audio module stands on: it starts the audio
// library at start-up, keeps the table of registered samples and loads them
// in one pass once a mode has registered what it needs, offers the small
// channel operations (play, volume, frequency within the output's range,
// 3-D placement, reservation), places the listeners, plays the six menu
// sounds, publishes the script table `AUDIO`, handles the sound messages
// (4001-4028) and runs the per-frame update. Main thread only.
//
// Program-wide (RefCounted): made over the OpenAL library unless start-up
// or a test installs one over another library.

#include <array>
#include <memory>
#include <string>

#include "audio/LibraryReverb.h"
#include "audio/MusicPlayer.h"
#include "audio/ReverbZones.h"
#include "core/Matrix4.h"
#include "core/RefCounted.h"
#include "core/Vector3.h"
#include "game/GameSound.h"
#include "platform/AudioLibrary.h"
#include "script/Lua.h"

namespace vv {

// A registered sample: bank x 512 + its 1-based number; 0 is none.
using SoundHandle = int;

// How a sample is loaded and played.
enum SampleKind : int {
  kSample2D = 0,          // menu sounds, nitro shot
  kSample2DLoop = 1,      // nitro loop
  kSample3D = 2,          // impacts, voices, gear shift, damage
  kSample3DLoop = 3,      // engine, surface, chassis
  kSampleStereo = 4,      // tannoy, stunt swooshes
  kSampleStereoLoop = 5,  // arena crowd, nitro gain
};

// The menu sounds, as `AUDIO.MENUSFX_*` numbers them.
enum MenuSound : int {
  MENUSFX_MOVE = 0,
  MENUSFX_SELECT = 1,
  MENUSFX_BACK = 2,
  MENUSFX_ERROR = 3,
  MENUSFX_CARD = 4,
  MENUSFX_SHOW_TUTORIAL_SCREEN = 5,
};

struct SampleEntry {
  platform::AudioSample* sample = nullptr;  // null until loaded
  std::string name;                          // lower-case, relative to the bank folder
  int kind = kSample2D;
  int defaultFrequency = 0;
  int length = 0;  // frames
  int priority = 1;
  int volume = 0;
  float minDistance = 0.0f;
};

// A contact the physics reported, kept until the car sounds take the
// strongest of the frame.
struct ContactEffect {
  bool valid = false;
  float impactSpeed = 0.0f;
  Vector3 position;
  Vector3 contact;
};

class SoundSystem : public RefCounted<SoundSystem>, public GameSound {
 public:
  static constexpr int kBankStride = 512;
  static constexpr int kMaxSamples = 511;
  static constexpr size_t kMaxNameLength = 47;
  static constexpr int kMenuSoundCount = 6;
  static constexpr int kContactQueueSize = 16;
  static constexpr const char* kSoundFolder = "data/sound/";
  static constexpr const char* kDefinitionsPath = "data/sound/sounds.qed";
  static constexpr const char* kTitlePlaylistPath = MusicPlayer::kPlaylistPaths[0];
  static constexpr const char* kInGamePlaylistPath = MusicPlayer::kPlaylistPaths[1];

  // Over the OpenAL library.
  SoundSystem();
  explicit SoundSystem(std::unique_ptr<platform::AudioLibrary> library);
  ~SoundSystem() override;
  SoundSystem(const SoundSystem&) = delete;
  SoundSystem& operator=(const SoundSystem&) = delete;

  platform::AudioLibrary& Library() { return *library_; }

  // Start-up. The output and driver are the library's; the speaker mode and
  // mix rate come from the device choice's tables (app/DeviceConfig.h).
  void InitDevice(int output, int driver, int speakerMode, int mixRate, bool hardware);
  // The menu sounds' names, the script table `AUDIO` (on the script host's
  // state and every state it makes later) and the playlists.
  void LoadDefinitions();
  // Frees the samples and closes the library.
  void Close();
  bool IsOpen() const { return open_; }
  int MixingRate() const { return mixRate_; }
  // Hardware sound: the library's reverb; without it the software echo.
  bool Hardware() const { return hardware_; }
  // The send unit through which effect sounds and the music reach the
  // software echo (null with hardware sound or no output).
  platform::AudioDspUnit* EffectSendUnit() const { return effectSend_; }
  // The listener's reverb zone, made by InitDevice (null before).
  ReverbZones* Zones() { return zones_.get(); }
  void SetTrackReverbType(int type) override {
    if (zones_) zones_->SetReverbType(type);
  }
  void ResetReverbZones() override {
    if (zones_) zones_->Reset();
  }
  // The countdown's start also ends a menu's hold on the zone.
  void ApplyPendingReverb() override {
    if (zones_) {
      zones_->Release();
      zones_->ApplyPending();
    }
  }
  void HoldReverbZone() override {
    if (zones_) zones_->Hold();
  }
  void ReleaseReverbZone() override {
    if (zones_) zones_->Release();
  }
  bool InGameMusicOn() const override { return inGameMusic_; }
  bool MusicPlaying() const override;
  void PlayNextSong() override;
  // The race's collision sounds (audio/CollisionSounds.h): the impact's
  // tags are the bodies' 1-based sound types.
  void LoadCollisionSounds(bool stuntEvent) override;
  void ResetCollisionSounds() override;
  void FreeCollisionSounds() override;
  void OnImpact(const ImpactEvent& impact) override;
  void SetReplayPlayback(bool playing) override;
  // The race's local players get the nitro-gain slots in the order their
  // cars are made (four at most), and the flying driver grunts.
  void AddLocalPlayer(int32_t playerNumber) override;
  void PlayNitroGain(int32_t playerNumber, int32_t ms) override;
  void PlayDriverGrunt(bool female, const Vector3& position) override;
  void StopArenaSounds() override;
  void ResumeMusic() override;
  // The queued contacts and the one published last.
  void ClearPendingEvents() override { ClearContactEffects(); }
  int SpeakerMode() const { return speakerMode_; }
  bool DefinitionsLoaded() const { return definitionsLoaded_; }
  // The Doppler option, taken once at start-up.
  void SetDopplerEffects(int value) { doppler_ = value != 0; }
  int DopplerEffects() const { return doppler_; }

  // Samples. A name is lower-cased; registering it again gives the first
  // handle (and keeps the first kind). More than 511 samples, or a name of
  // more than 47 characters, are refused with a report: 0.
  SoundHandle RegisterSample(const char* name, int kind);
  // Loads every registered sample; a missing file is fatal.
  void LoadSampleBanks() override;
  // Stops everything, frees the samples and forgets every registration.
  void FreeSampleBanks() override;
  int SampleCount() const { return count_; }
  // The entry of a handle, or null.
  const SampleEntry* Entry(SoundHandle handle) const;
  void SetSampleVolume(int volume, SoundHandle handle);
  void SetSampleMinDistance(SoundHandle handle, float distance);
  void SetSamplePriority(SoundHandle handle, int priority);
  int GetSampleDefaultFrequency(SoundHandle handle) const;
  // -1 when the handle has no sample.
  int GetSampleLengthMs(SoundHandle handle) const;

  // Channels (-1 is none and is ignored everywhere).
  int PlaySample(SoundHandle handle, int startOffset = -1, int volume = -1, bool stayPaused = false);
  int PlaySampleThroughEffects(SoundHandle handle, int startOffset = -1, int volume = -1, bool stayPaused = false);
  void ReserveChannel(int channel);
  void ReleaseChannel(int channel);
  // Clamped to the output's rate range; 0 changes nothing.
  void SetChannelFrequency(int frequency, int channel);
  void SetChannel3D(const Vector3& velocity, int channel, const Vector3& position);
  bool IsChannelPlaying(int channel) const;
  // Every channel but the voice chat's and the music's.
  void StopAllChannels();
  // The voice chat's playback channel (-1: none).
  void SetVoiceChannel(int channel) { voiceChannel_ = channel; }
  int VoiceChannel() const { return voiceChannel_; }

  // Listeners: one view with its camera, or the views of a split screen.
  void SetListener(const Vector3& velocity, const Vector3& position, const Matrix4& camera) override;
  void SetListeners(const Vector3* positions, int count) override;
  int ListenerCount() const { return listenerCount_; }
  const Vector3& Listener(int index) const { return listeners_[size_t(index)]; }
  const Vector3* ListenerPositions() const { return listeners_.data(); }
  // Whether some listener is nearer than sqrt(range x scale).
  bool IsInEarshot(const Vector3& position, float range, float scale) const;

  // Menu sounds, at the interface volume and not scaled by the master.
  void PlayMenuSound(int n) override;
  int MenuSoundChannel() const { return menuChannel_; }
  SoundHandle MenuSoundHandle(int n) const;
  void RegisterScriptTable(lua_State* L);

  // Per frame and messages.
  void HandleMessage(const Message& message) override;
  void Update() override;
  // Pushes the stored master volume to the library (unpause, title music).
  void PushMasterVolume();
  void SetEffectsMuted(bool muted) { effectsMuted_ = muted; }
  void MuteEffects(bool muted) override;
  bool CurrentSong(std::u16string* artist, std::u16string* title) override;
  int32_t StuntSoundLengthMs(int32_t message) const override;
  bool EffectsMuted() const { return effectsMuted_; }
  int MasterVolume() const { return master_; }

  // Contacts of the physics step; the strongest is published.
  void QueueContactEffect(const ContactEffect& effect);
  const ContactEffect& TakeStrongestContactEffect();
  const ContactEffect& PublishedContactEffect() const { return published_; }
  int QueuedContactEffects() const { return queued_; }

  // Set by the collision sounds' loader for a stunt event.
  void SetStuntEvent(bool stunt) { stuntEvent_ = stunt; }
  bool StuntEvent() const override { return stuntEvent_; }
  // The local player's car (or ejected driver), written by the car sounds.
  void SetPlayerPosition(const Vector3& position) { playerPosition_ = position; }
  const Vector3& PlayerPosition() const { return playerPosition_; }
  bool MusicAvailable() const { return musicAvailable_; }
  // Something is heard: the mix plays on a device or is rendered by the
  // caller, not discarded.
  bool Audible() const;

 private:
  void ClearSampleTables();
  void ClearContactEffects();
  SampleEntry* Find(SoundHandle handle);
  int Play(SoundHandle handle, int startOffset, int volume, bool stayPaused, bool throughEffects);
  void LoadSample(SampleEntry& entry);
  void RegisterMenuSounds();
  // The script host's registration of `AUDIO` (user: the sound system).
  static void RegisterAudioTable(lua_State* L, void* user);

  std::unique_ptr<platform::AudioLibrary> library_;
  bool open_ = false;
  bool definitionsLoaded_ = false;
  bool scriptRegistered_ = false;
  int speakerMode_ = 0;
  int mixRate_ = 0;
  bool hardware_ = false;
  bool doppler_ = false;
  platform::AudioDspUnit* effectSend_ = nullptr;
  std::unique_ptr<LibraryReverb> libraryReverb_;
  std::unique_ptr<ReverbZones> zones_;
  int minRate_ = platform::kAudioMinRate;
  int maxRate_ = platform::kAudioMaxRate;
  bool clampActive_ = false;

  // Bank 0: entries 1..count_ (index 0 unused). Only bank 0 is ever filled.
  std::array<SampleEntry, kMaxSamples + 1> entries_{};
  int count_ = 0;

  std::array<Vector3, platform::kAudioMaxListeners> listeners_{};
  int listenerCount_ = 0;

  int master_ = -1;  // none pushed yet
  bool effectsMuted_ = false;
  bool musicAvailable_ = false;
  bool stuntEvent_ = false;
  int localPlayers_ = 0;
  // The in-game music was asked for and not stopped since.
  bool inGameMusic_ = false;
  Vector3 playerPosition_;
  int voiceChannel_ = -1;

  std::array<std::string, kMenuSoundCount> menuNames_{};
  std::array<SoundHandle, kMenuSoundCount> menuHandles_{};
  int menuChannel_ = -1;

  std::array<ContactEffect, kContactQueueSize> contacts_{};
  int queued_ = 0;
  ContactEffect published_;
};

}  // namespace vv
