#pragma once

// The music player: three shuffled playlists (title, in-game, stunt) whose
// music is read whole into memory at start-up and streamed from there one
// song at a time. Title and in-game songs chain through the stream's end;
// stunt songs loop, fade in from their start position and wait between
// songs on request. It publishes a now-playing record with message 4011
// for the HUD. Driven by the sound messages, the script table `AUDIO` and
// the sound system's frame; everything runs on the game thread except the
// stream's end callback, which only records which stream ended.
//
// Program-wide (RefCounted); the sound system it plays through attaches
// itself when it starts its device. The methods the sound system calls are
// virtual so that tests can record them.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/RefCounted.h"
#include "core/Timer.h"

namespace vv {

namespace platform {
class AudioLibrary;
class AudioStream;
}  // namespace platform

class SoundSystem;

class MusicPlayer : public RefCounted<MusicPlayer> {
 public:
  static constexpr int kPlaylistCount = 3;
  // Lists by number; the playlist files by kind (list - 1).
  enum Playlist : int { kPlaylistNone = 0, kPlaylistTitle = 1, kPlaylistInGame = 2, kPlaylistStunt = 3 };
  enum State : int {
    kStateIdle = 0,
    kStatePlaying = 1,
    kStateFadingIn = 2,
    kStateFadingOut = 3,
    kStatePaused = 5,
    kStateEnded = 6,
    kStateWaiting = 7,
  };
  static constexpr int kFadeInMs = 1250;
  static constexpr int kStuntPauseMs = 6550;
  // More songs than this in one list are not read.
  static constexpr int kMaxSongs = 1000;
  static constexpr const char* kPlaylistPaths[kPlaylistCount] = {
      "data/music/playlist_title.qed", "data/music/playlist_ingame.qed", "data/music/playlist_stunt.qed"};

  struct PlaylistEntry {
    std::string file;
    std::string artist;
    std::string song;
    int startPos = 0;  // ms into the file where a stunt song starts
    std::vector<uint8_t> image;
  };
  // What message 4011 points at: the song's index in its list and its texts
  // (-1 and empty texts for stunt songs).
  struct NowPlaying {
    int index = -1;
    const char* artist = "";
    const char* song = "";
  };

  MusicPlayer();
  virtual ~MusicPlayer();
  MusicPlayer(const MusicPlayer&) = delete;
  MusicPlayer& operator=(const MusicPlayer&) = delete;

  // The sound system whose library plays the music (null: none).
  void Attach(SoundSystem* sound);

  // At exit: stops, and empties the title and in-game lists.
  virtual void Shutdown();
  // Frees the in-memory music of one list by kind (0-2).
  virtual void FreePlaylists(int kind);

  // The three playlists and their music (a missing music file is fatal).
  virtual void LoadPlaylists();
  // One playlist file by kind; a missing file gives an empty list.
  void LoadPlaylist(int kind);
  void LoadPlaylistFiles(int list);
  void Shuffle(int kind);

  virtual int GetState() const { return state_; }
  // True unless idle, paused or waiting for the next song.
  virtual bool IsPlaying() const;
  // A start request: the next song of the list (title, in-game or stunt).
  virtual void Play(int list, bool showArtist);
  // The next song of the current list.
  void PlayNext(bool showArtist);
  // The next stunt song, from its start position or from its beginning.
  virtual void PlayNextStuntSong(bool useStartPos);
  // The next song after 6,550 ms.
  virtual void WaitThenNext();
  virtual void Stop();
  virtual void Pause();
  virtual void Unpause();
  virtual void FadeOut(int ms);
  // Once per frame, from the sound system's update.
  virtual void Update();

  // The library's absolute volume, 0-255.
  int GetVolume() const;
  // Texts of the song last started of the title or in-game list; empty
  // otherwise.
  std::string CurrentArtist() const;
  std::string CurrentSong() const;
  const NowPlaying& NowPlayingRecord() const { return nowPlaying_; }
  void ClearNowPlaying();
  int CurrentList() const { return current_; }
  int Channel() const { return channel_; }
  const std::vector<PlaylistEntry>& Entries(int list) const { return lists_[size_t(list - 1)]; }

 private:
  platform::AudioLibrary* Library() const;
  bool Open(int list, size_t entry, bool loop);
  const PlaylistEntry* Displayed() const;
  static void OnStreamEnd(platform::AudioStream* stream, void* user);

  SoundSystem* sound_ = nullptr;
  std::array<std::vector<PlaylistEntry>, kPlaylistCount> lists_;
  std::array<size_t, kPlaylistCount> next_{};
  std::array<int, kPlaylistCount> display_{-2, -2, -2};
  int current_ = kPlaylistNone;
  platform::AudioStream* stream_ = nullptr;
  int channel_ = -1;
  int state_ = kStateIdle;
  Timer fadeTimer_;
  float fadeMs_ = 0.0f;
  bool fadeInRequested_ = false;
  bool startTimeRequested_ = false;
  int startTime_ = 0;
  bool ignoreStartPos_ = false;
  NowPlaying nowPlaying_;
  std::string nowArtist_;
  std::string nowSong_;
  // Written by the end callback on the mixer's thread: the stream that
  // ended. Only the current stream's end counts.
  std::atomic<platform::AudioStream*> ended_{nullptr};
};

}  // namespace vv
