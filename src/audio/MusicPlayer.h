#pragma once

// The music player: three playlists (title, in-game, stunt) streamed from
// memory, driven by the sound messages, the script table `AUDIO` and the
// sound system's frame. Shut down with the audio output, its playlists'
// music freed last at shutdown. Program-wide (RefCounted); start-up
// installs the implementation.

#include "core/RefCounted.h"

namespace vv {

class MusicPlayer : public RefCounted<MusicPlayer> {
 public:
  static constexpr int kPlaylistCount = 3;
  // Lists as Play takes them.
  enum Playlist : int { kPlaylistTitle = 1, kPlaylistInGame = 2, kPlaylistStunt = 3 };
  // States the sound system looks at.
  enum State : int { kStateIdle = 0, kStatePlaying = 1, kStatePaused = 5, kStateWaiting = 7 };

  virtual ~MusicPlayer() = default;
  virtual void Shutdown() = 0;
  // Frees the in-memory music of one playlist.
  virtual void FreePlaylists(int playlist) = 0;

  // Reads the three playlists and their music into memory.
  virtual void LoadPlaylists() = 0;
  virtual int GetState() const = 0;
  // True unless idle, paused or waiting for the next song.
  virtual bool IsPlaying() const = 0;
  // The next song of a list (kPlaylistTitle or kPlaylistInGame).
  virtual void Play(int playlist, bool showArtist) = 0;
  // The next stunt song, from its start position or its beginning.
  virtual void PlayNextStuntSong(bool useStartPos) = 0;
  // A pause, then the next song.
  virtual void WaitThenNext() = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Unpause() = 0;
  virtual void FadeOut(int ms) = 0;
  // Once per frame, from the sound system's update.
  virtual void Update() = 0;
};

}  // namespace vv
