#pragma once

// What the game object needs of the sound system: the handler of the sound
// messages (4xxx), the frame's update, the loading and freeing of the
// registered samples around a mode, the effects muted while the window is
// minimised, and the current song for the music credit panel. The audio subsystem implements it and
// start-up names it in `gameSound` (null: no sound system).

#include <cstdint>
#include <string>

#include "core/Matrix4.h"
#include "core/Message.h"
#include "core/Vector3.h"

namespace vv {

struct ImpactEvent;

class GameSound {
 public:
  virtual ~GameSound() = default;
  virtual void HandleMessage(const Message& message) = 0;
  virtual void Update() = 0;
  virtual void LoadSampleBanks() = 0;
  virtual void FreeSampleBanks() = 0;
  // Muted: the effects' master volume 0; unmuted: the stored volume again.
  virtual void MuteEffects(bool muted) = 0;
  // The artist and title of the song playing; false when none.
  virtual bool CurrentSong(std::u16string* artist, std::u16string* title) = 0;
  // A local human player of the race, whose car the listener follows.
  virtual void AddLocalPlayer(int32_t /*playerNumber*/) {}
  // A local player's nitro grew: the gain sound of its car for `ms`.
  virtual void PlayNitroGain(int32_t /*playerNumber*/, int32_t /*ms*/) {}
  // A nudged flying driver's grunt at one of his bodies.
  virtual void PlayDriverGrunt(bool /*female*/, const Vector3& /*position*/) {}
  // The race screen: the loaded track's reverb type (0 off, 1-25), and at
  // the game's teardown the listener back out of every reverb zone.
  virtual void SetTrackReverbType(int /*type*/) {}
  virtual void ResetReverbZones() {}
  // The music is switched on but no song plays (the stunt rules then ask
  // for the in-game music again between rounds).
  virtual bool MusicOnButIdle() const { return false; }
  // One of the menus' sounds (0-5; 5 the stunt tutorial's page).
  virtual void PlayMenuSound(int /*n*/) {}
  // The race's collision sounds: read and registered with the level (a
  // stunt event brings the arena's too), their requests cleared at the
  // start, freed with the level.
  virtual void LoadCollisionSounds(bool /*stuntEvent*/) {}
  virtual void ResetCollisionSounds() {}
  virtual void FreeCollisionSounds() {}
  // A hard impact of the race's physics world (pairs and static contacts
  // from the world's impact threshold up), heard as a collision.
  virtual void OnImpact(const ImpactEvent& /*impact*/) {}
  // The race frame's listeners: one view's, whose orientation's third row
  // is its forward axis, or the positions of a split screen's views.
  virtual void SetListener(const Vector3& /*velocity*/, const Vector3& /*position*/, const Matrix4& /*orientation*/) {}
  virtual void SetListeners(const Vector3* /*positions*/, int /*count*/) {}
  // The game's replay flag: a replay plays no nitro gain.
  virtual void SetReplayPlayback(bool /*playing*/) {}
  // The race's end: the stunt arena's crowd stops when it plays.
  virtual void StopArenaSounds() {}
  // The game flow's music and menu sounds: the in-game music was asked for
  // (until the music stops), a song is playing, the next song, a menu
  // sound by number (PlayMenuSound above), and the reverb zone entered
  // before the countdown.
  virtual bool InGameMusicOn() const { return false; }
  virtual bool MusicPlaying() const { return false; }
  // A stunt event is loaded: the arena plays its own music.
  virtual bool StuntEvent() const { return false; }
  virtual void PlayNextSong() {}
  virtual void ApplyPendingReverb() {}
  // A menu over the race holds the listener out of its reverb zone (the
  // track's reverb off) until it is hidden.
  virtual void HoldReverbZone() {}
  virtual void ReleaseReverbZone() {}
  // The race's start: music paused meanwhile (a menu) plays on; music
  // stopped or never started stays so.
  virtual void ResumeMusic() {}
  // The race's unload: sound events queued and not yet heard are dropped,
  // so none reaches the next race.
  virtual void ClearPendingEvents() {}
  // How long the sound a stunt's sound message plays lasts (ms; the steam
  // of a cooled driver, say); 0 without one.
  virtual int32_t StuntSoundLengthMs(int32_t /*message*/) const { return 0; }
};

inline GameSound* gameSound = nullptr;

}  // namespace vv
