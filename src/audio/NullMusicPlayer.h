#pragma once

#include "audio/MusicPlayer.h"

namespace vv {

// Stand-in: the music player with its playlists.
class NullMusicPlayer : public MusicPlayer {
 public:
  void Shutdown() override {}
  void FreePlaylists(int) override {}
};

}  // namespace vv
