#pragma once

// The music player: shut down with the audio output, its playlists' music
// freed last at shutdown. Program-wide (RefCounted); start-up installs the
// implementation.

#include "core/RefCounted.h"

namespace vv {

class MusicPlayer : public RefCounted<MusicPlayer> {
 public:
  static constexpr int kPlaylistCount = 3;

  virtual ~MusicPlayer() = default;
  virtual void Shutdown() = 0;
  // Frees the in-memory music of one playlist.
  virtual void FreePlaylists(int playlist) = 0;
};

}  // namespace vv
