#include "audio/MusicPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/SettingsStore.h"
#include "audio/ArenaSounds.h"
#include "audio/SoundSystem.h"
#include "core/File.h"
#include "core/MersenneTwister.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "core/PresentationRandom.h"
#include "platform/AudioLibrary.h"
#include "platform/OggDecoder.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

namespace {

using namespace platform;

constexpr int kTitle = MusicPlayer::kPlaylistTitle - 1;
constexpr int kInGame = MusicPlayer::kPlaylistInGame - 1;
constexpr int kStunt = MusicPlayer::kPlaylistStunt - 1;

// The music option (0-100), one value for the menus and the races.
int MusicOption() {
  const SettingsStore* settings = SettingsStore::Instance();
  return settings ? std::clamp(int(settings->musicVolume), 0, 100) : 100;
}

}  // namespace

MusicPlayer::MusicPlayer() = default;

MusicPlayer::~MusicPlayer() { Stop(); }

void MusicPlayer::Attach(SoundSystem* sound) {
  if (sound != sound_) Stop();
  sound_ = sound;
}

AudioLibrary* MusicPlayer::Library() const { return sound_ ? &sound_->Library() : nullptr; }

void MusicPlayer::Shutdown() {
  Stop();
  lists_[kTitle].clear();
  lists_[kInGame].clear();
}

void MusicPlayer::FreePlaylists(int kind) {
  if (kind < 0 || kind >= kPlaylistCount) return;
  // The stream reads its song's memory while it plays.
  if (current_ == kind + 1) Stop();
  for (PlaylistEntry& entry : lists_[size_t(kind)]) std::vector<uint8_t>().swap(entry.image);
}

void MusicPlayer::LoadPlaylists() {
  for (int kind = 0; kind < kPlaylistCount; ++kind) {
    LoadPlaylist(kind);
    LoadPlaylistFiles(kind + 1);
  }
}

void MusicPlayer::LoadPlaylist(int kind) {
  if (kind < 0 || kind >= kPlaylistCount) return;
  if (current_ == kind + 1) Stop();
  std::vector<PlaylistEntry>& list = lists_[size_t(kind)];
  list.clear();
  // Music is there when the title and in-game lists are: a missing stunt
  // list is an empty one, and stunt requests play nothing.
  if (FileExists(kPlaylistPaths[kind], 0)) {
    ScriptState state("unnamed");
    state.RunFile(kPlaylistPaths[kind], 0);
    const ScriptValue loop = state.GetGlobal("Loop");
    if (lua_istable(state.State(), loop.Index())) {
      const int count = loop.GetInt("Count");
      if (count > kMaxSongs)
        std::fprintf(stderr, "Music: %s lists %d songs; the first %d are played\n", kPlaylistPaths[kind], count,
                     kMaxSongs);
      for (int i = 1; i <= std::min(count, kMaxSongs); ++i) {
        const ScriptValue item = loop.GetIndex(i);
        const char* file = lua_istable(state.State(), item.Index()) ? item.GetString("File") : nullptr;
        if (!file || !*file) {
          std::fprintf(stderr, "Music: song %d of %s has no File; it is left out\n", i, kPlaylistPaths[kind]);
          loop.RestoreTop();
          continue;
        }
        PlaylistEntry entry;
        entry.file = file;
        const char* artist = item.GetString("Artist");
        const char* song = item.GetString("Song");
        entry.artist = artist ? artist : "";
        entry.song = song ? song : "";
        entry.startPos = std::max(0, item.GetInt("StartPos"));
        list.push_back(std::move(entry));
        loop.RestoreTop();
      }
    }
  }
  display_[kTitle] = display_[kInGame] = -2;
  next_[kTitle] = next_[kInGame] = 0;
  next_[size_t(kind)] = 0;
  Shuffle(kind);
}

void MusicPlayer::LoadPlaylistFiles(int list) {
  if (list < kPlaylistTitle || list > kPlaylistStunt) return;
  // A missing music file ends the game with the file layer's message; one
  // cut short is kept (it may still play some way) but says so once here,
  // since the song would otherwise end early or stay silent without a word.
  for (PlaylistEntry& entry : lists_[size_t(list - 1)]) {
    entry.image = ReadRequiredFile(entry.file.c_str(), 0);
    if (!entry.image.empty() && !OggDecoder::IsWhole(entry.image.data(), entry.image.size()))
      std::fprintf(stderr, "Music: %s is cut short or damaged; it may end early or not play\n", entry.file.c_str());
  }
}

void MusicPlayer::Shuffle(int kind) {
  if (kind < 0 || kind >= kPlaylistCount) return;
  std::vector<PlaylistEntry>& list = lists_[size_t(kind)];
  const size_t n = list.size();
  if (n < 2) return;
  // The order of songs is only heard: it must not move the simulation's draws.
  MersenneTwister& random = PresentationRandom::Generator();
  for (size_t i = 0; i + 1 < n; ++i) {
    size_t r = random.Next() % n;
    while (r == i) r = random.Next() % n;
    std::swap(list[i], list[r]);
  }
}

bool MusicPlayer::IsPlaying() const {
  return state_ != kStateIdle && state_ != kStatePaused && state_ != kStateWaiting;
}

int MusicPlayer::GetVolume() const {
  const int option = MusicOption();
  if (current_ == kPlaylistStunt) {
    // Stunt songs fade with the listener's height above the arena.
    const ArenaSounds* arena = ArenaSounds::Instance();
    const double altitude = arena ? std::clamp(double(arena->AltitudeFactor()), 0.0, 1.0) : 1.0;
    return int(std::lround(option * 2.55 * (0.74 * altitude + 0.25)));
  }
  return option * 224 / 100;
}

void MusicPlayer::Play(int list, bool showArtist) {
  switch (list) {
    case kPlaylistTitle:
      display_[kTitle] = -1;
      current_ = kPlaylistTitle;
      PlayNext(showArtist);
      return;
    case kPlaylistInGame:
      fadeInRequested_ = false;
      current_ = kPlaylistInGame;
      PlayNext(showArtist);
      return;
    case kPlaylistStunt:
      fadeInRequested_ = false;
      ignoreStartPos_ = false;
      current_ = kPlaylistStunt;
      PlayNext(false);
      return;
    default:
      return;
  }
}

void MusicPlayer::PlayNext(bool showArtist) {
  const int list = current_;
  if (list != kPlaylistStunt && GetVolume() == 0) {
    Stop();
    return;
  }
  if (!sound_ || !sound_->MusicAvailable() || list < kPlaylistTitle || list > kPlaylistStunt) return;
  std::vector<PlaylistEntry>& entries = lists_[size_t(list - 1)];
  if (entries.empty()) return;
  size_t& next = next_[size_t(list - 1)];
  const size_t p = next < entries.size() ? next : 0;
  Stop();
  if (list != kPlaylistStunt) {
    if (Open(list, p, false)) {
      display_[size_t(list - 1)] = int(p);
      // The record keeps its own texts: the list is reshuffled below once
      // its last song has started, before the HUD reads the message.
      nowArtist_ = entries[p].artist;
      nowSong_ = entries[p].song;
      nowPlaying_ = {int(p), nowArtist_.c_str(), nowSong_.c_str()};
      // Music that no one hears gets no credit.
      if (MessageQueue* queue = MessageQueue::Instance(); queue && showArtist && sound_->Audible()) {
        Message message;
        message.id = EVENT_MUSIC_SHOWARTIST;
        message.SetCategory();
        message.data = MessageData::Pointer(&nowPlaying_);
        queue->Post(message, false);
      }
    }
  } else {
    if (ignoreStartPos_) {
      ignoreStartPos_ = false;
    } else {
      startTimeRequested_ = true;
      startTime_ = entries[p].startPos;
    }
    fadeInRequested_ = true;
    Open(list, p, true);
    nowPlaying_ = NowPlaying();
  }
  next = p + 1;
  if (next >= entries.size()) {
    Shuffle(list - 1);
    next = 0;
  }
}

bool MusicPlayer::Open(int list, size_t entry, bool loop) {
  AudioLibrary* library = Library();
  const std::vector<uint8_t>& image = lists_[size_t(list - 1)][entry].image;
  current_ = list;
  ended_ = nullptr;
  const unsigned mode = kAudioHw2D | kAudioLoadMemory | (loop ? unsigned(kAudioLoopNormal) : 0u);
  stream_ = library && !image.empty() ? library->StreamOpen(image.data(), image.size(), mode) : nullptr;
  if (!stream_) {
    // Music that does not open plays nothing.
    std::fprintf(stderr, "Music: %s is not Ogg Vorbis music; it is not played\n",
                 lists_[size_t(list - 1)][entry].file.c_str());
    startTimeRequested_ = fadeInRequested_ = false;
    current_ = kPlaylistNone;
    state_ = kStateIdle;
    return false;
  }
  if (!loop) library->StreamSetEndCallback(stream_, &MusicPlayer::OnStreamEnd, this);
  // Started paused, so that the start time and the volume are in place
  // before the first sample is heard. Without hardware sound the music
  // passes through the software echo.
  channel_ = library->StreamPlayEx(kAudioFree, stream_, sound_ ? sound_->EffectSendUnit() : nullptr, true);
  if (startTimeRequested_) {
    library->StreamSetTime(stream_, startTime_);
    startTimeRequested_ = false;
  }
  if (fadeInRequested_) {
    state_ = kStateFadingIn;
    library->SetVolumeAbsolute(channel_, 0);
    fadeTimer_.Reset();
    fadeMs_ = float(kFadeInMs);
    fadeInRequested_ = false;
  } else {
    state_ = kStatePlaying;
    library->SetVolumeAbsolute(channel_, GetVolume());
  }
  library->SetPaused(channel_, false);
  return true;
}

void MusicPlayer::OnStreamEnd(AudioStream* stream, void* user) { static_cast<MusicPlayer*>(user)->ended_ = stream; }

void MusicPlayer::Stop() {
  if (stream_) {
    if (AudioLibrary* library = Library()) {
      library->SetReserved(channel_, false);
      // A close always succeeds, and no end callback of the stream follows.
      library->StreamClose(stream_);
    }
    stream_ = nullptr;
    channel_ = -1;
    current_ = kPlaylistNone;
    display_[kTitle] = display_[kInGame] = -2;
  }
  ended_ = nullptr;
  state_ = kStateIdle;
}

void MusicPlayer::Pause() {
  if (state_ != kStatePlaying) return;
  if (AudioLibrary* library = Library()) library->SetPaused(channel_, true);
  state_ = kStatePaused;
}

void MusicPlayer::Unpause() {
  if (state_ != kStatePaused) return;
  if (AudioLibrary* library = Library()) library->SetPaused(channel_, false);
  state_ = kStatePlaying;
}

void MusicPlayer::FadeOut(int ms) {
  if (!sound_ || !sound_->MusicAvailable()) return;
  if (state_ == kStatePlaying || state_ == kStateFadingIn) {
    fadeTimer_.Reset();
    fadeMs_ = float(ms);
    state_ = kStateFadingOut;
  } else if (state_ == kStatePaused) {
    Stop();
  }
}

void MusicPlayer::WaitThenNext() {
  fadeTimer_.Reset();
  state_ = kStateWaiting;
}

void MusicPlayer::PlayNextStuntSong(bool useStartPos) {
  if (!sound_ || !sound_->MusicAvailable()) return;
  fadeInRequested_ = false;
  if (!useStartPos) ignoreStartPos_ = true;
  display_[kStunt] = -1;
  current_ = kPlaylistStunt;
  PlayNext(false);
}

void MusicPlayer::Update() {
  // The end of the song now playing, as the mixer reported it; the end of
  // a song stopped since counts for nothing.
  if (stream_ && ended_.load() == stream_) {
    ended_ = nullptr;
    if (state_ == kStatePlaying || state_ == kStateFadingIn || state_ == kStateFadingOut) state_ = kStateEnded;
  }
  AudioLibrary* library = Library();
  const int volume = GetVolume();
  switch (state_) {
    case kStatePlaying:
      if (library) library->SetVolumeAbsolute(channel_, volume);
      return;
    case kStateFadingIn:
    case kStateFadingOut: {
      fadeTimer_.Update();
      const float t = float(fadeTimer_.GetTotal());
      if (t <= 0.0f) return;
      const float c = 1.0f - t / fadeMs_;
      const bool in = state_ == kStateFadingIn;
      if (c >= 0.0f) {
        if (library) library->SetVolumeAbsolute(channel_, int(std::lround((in ? 1.0f - c : c) * float(volume))));
      } else if (in) {
        if (library) library->SetVolumeAbsolute(channel_, volume);
        state_ = kStatePlaying;
      } else {
        Stop();
      }
      return;
    }
    case kStateEnded:
      PlayNext(!(sound_ && sound_->StuntEvent()));
      return;
    case kStateWaiting:
      fadeTimer_.Update();
      if (fadeTimer_.GetTotal() <= kStuntPauseMs) return;
      if (sound_ && sound_->StuntEvent() && sound_->MusicAvailable()) {
        display_[kStunt] = -1;
        current_ = kPlaylistStunt;
        PlayNext(false);
      } else {
        display_[kInGame] = -1;
        current_ = kPlaylistInGame;
        PlayNext(true);
      }
      return;
    default:
      return;
  }
}

const MusicPlayer::PlaylistEntry* MusicPlayer::Displayed() const {
  if (current_ != kPlaylistTitle && current_ != kPlaylistInGame) return nullptr;
  const std::vector<PlaylistEntry>& list = lists_[size_t(current_ - 1)];
  const int index = display_[size_t(current_ - 1)];
  return index >= 0 && size_t(index) < list.size() ? &list[size_t(index)] : nullptr;
}

// The texts of the song started last: a reshuffle since has moved the
// entry at its index.
std::string MusicPlayer::CurrentArtist() const { return Displayed() ? nowArtist_ : std::string(); }

std::string MusicPlayer::CurrentSong() const { return Displayed() ? nowSong_ : std::string(); }

void MusicPlayer::ClearNowPlaying() { nowPlaying_ = NowPlaying(); }

}  // namespace vv
