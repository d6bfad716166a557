/*
 * Answers the music calls without playing: requests are ignored and the state reads idle, while
 * the base class's non-virtual members, such as PlayNext and GetVolume, still run their own code.
 */
#pragma once

#include "audio/MusicPlayer.h"

namespace vv {

// Stand-in: the music player with its playlists.
class NullMusicPlayer : public MusicPlayer {
 public:
  void Shutdown() override {}
  void FreePlaylists(int) override {}
  void LoadPlaylists() override {}
  int GetState() const override { return kStateIdle; }
  bool IsPlaying() const override { return false; }
  void Play(int, bool) override {}
  void PlayNextStuntSong(bool) override {}
  void WaitThenNext() override {}
  void Stop() override {}
  void Pause() override {}
  void Unpause() override {}
  void FadeOut(int) override {}
  void Update() override {}
};

}  // namespace vv
