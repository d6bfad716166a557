// The music player over the real library's offline output: songs made by
// the demo music generator, three playlists in a game folder, the fade
// timer on a clock that follows the rendered mix, and message 4011 read
// from the queue.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "AudioSignal.h"
#include "DemoMusic.h"
#include "SoundTestSupport.h"
#include "audio/ArenaSounds.h"
#include "audio/MusicPlayer.h"
#include "audio/SoundSystem.h"
#include "core/MessageIds.h"
#include "core/MersenneTwister.h"
#include "core/MessageQueue.h"
#include "core/Timer.h"
#include "platform/FakeAudioLibrary.h"
#include "platform/OpenAlAudio.h"

namespace vv {
namespace {

constexpr int kMixRate = 44100;
constexpr int kStepFrames = 512;  // whole blocks of the mix
constexpr int kStuntStartMs = 250;

uint64_t g_clockMs = 0;
uint64_t ReadClock() { return g_clockMs; }
const TimerClock kTestClock{0, &ReadClock};

class HighArena : public ArenaSounds {
 public:
  bool IsActive() const override { return true; }
  void PlayCue(int) override {}
  void StopChannels() override {}
  float AltitudeFactor() const override { return altitude; }
  static inline float altitude = 1.0f;
};

struct Heard {
  int index;
  std::string artist;
  long frame;  // when the queue delivered it
  const void* record;
};

class MusicPlayerTest : public test::SoundFolderTest {
 protected:
  void SetUp() override {
    test::SoundFolderTest::SetUp();
    settings_->musicVolume = 100;
    g_clockMs = 0;
    SetTimerClock(&kTestClock);
    HighArena::altitude = 1.0f;
    ArenaSounds::Install<HighArena>();
    ArenaSounds::Acquire();
    MusicPlayer::Install(nullptr);
    music_ = MusicPlayer::Acquire();
    queue_ = MessageQueue::Acquire();
    queue_->AddListener(&MusicPlayerTest::OnMessage, 16, this);
  }
  void TearDown() override {
    sound_.reset();
    queue_->RemoveListener(&MusicPlayerTest::OnMessage);
    MessageQueue::Release();
    MusicPlayer::Release();
    ArenaSounds::Release();
    SetTimerClock(nullptr);
    test::SoundFolderTest::TearDown();
  }

  static void OnMessage(const Message& message, void* user) {
    auto* self = static_cast<MusicPlayerTest*>(user);
    if (message.id != EVENT_MUSIC_SHOWARTIST) return;
    const auto* record = static_cast<const MusicPlayer::NowPlaying*>(message.data.AsPointer());
    self->heard_.push_back({record->index, record->artist, self->frames_, record});
  }

  // A song of the generator, written into the game folder (made once for
  // all the tests).
  std::string Song(const std::string& name, double seconds, uint32_t seed) {
    static std::map<std::string, std::vector<uint8_t>> made;
    std::vector<uint8_t>& ogg = made[name];
    if (ogg.empty()) {
      std::string error;
      ogg = demo::BuildDemoMusic(seconds, 120.0, seed, error);
      EXPECT_FALSE(ogg.empty()) << error;
    }
    const std::string path = "data/music/" + name + ".ogg";
    Write(path, std::string(ogg.begin(), ogg.end()));
    images_[path] = ogg;
    return path;
  }
  void Playlist(int kind, const std::vector<std::string>& files) {
    std::string text = "Loop = { Count = " + std::to_string(files.size()) + ",\n";
    for (size_t i = 0; i < files.size(); ++i)
      text += "  { File = '" + files[i] + "', Artist = 'Artist " + std::to_string(i) + "', Song = 'Song " +
              std::to_string(i) + "', StartPos = " + std::to_string(kStuntStartMs) + " },\n";
    Write(MusicPlayer::kPlaylistPaths[kind], text + "}\n");
  }
  // Three short title songs, two in-game ones and two stunt songs (long
  // enough for a fade and a fade-out).
  void WriteMusic(bool withStunt = true) {
    Playlist(0, {Song("t0", 0.4, 1), Song("t1", 0.4, 2), Song("t2", 0.4, 3)});
    Playlist(1, {Song("g0", 2.4, 4), Song("g1", 2.4, 5)});
    if (withStunt) Playlist(2, {Song("s0", 4.0, 6), Song("s1", 4.0, 7)});
  }

  // Starts the sound system over the offline output (or the fake, with
  // the output given).
  void Start(bool fake = false, int fakeOutput = platform::kAudioOutputOpenAl) {
    std::unique_ptr<platform::AudioLibrary> library;
    if (fake) {
      auto own = std::make_unique<platform::FakeAudioLibrary>();
      fake_ = own.get();
      library = std::move(own);
    } else {
      auto own = std::make_unique<platform::OpenAlAudio>();
      audio_ = own.get();
      library = std::move(own);
    }
    sound_ = std::make_unique<SoundSystem>(std::move(library));
    sound_->InitDevice(fake ? fakeOutput : platform::kAudioOutputOffline, 0, 4, kMixRate, false);
    ASSERT_TRUE(sound_->IsOpen());
    ASSERT_TRUE(sound_->MusicAvailable());
    sound_->LoadDefinitions();
  }

  void Send(int id, int argument = 0) {
    Message message;
    message.id = id;
    message.argument = argument;
    message.SetCategory();
    sound_->HandleMessage(message);
  }

  // Renders frames in steps, each followed by the game's frame: the clock
  // moves with the mix, the sound system updates, the queue delivers.
  std::vector<float> Run(double seconds) {
    const long steps = std::lround(seconds * kMixRate / kStepFrames);
    std::vector<float> out(2 * size_t(steps) * kStepFrames);
    for (long i = 0; i < steps; ++i) {
      if (audio_) {
        EXPECT_TRUE(audio_->Render(out.data() + 2 * i * kStepFrames, kStepFrames));
      }
      frames_ += kStepFrames;
      g_clockMs = uint64_t(frames_) * 1000 / kMixRate;
      sound_->Update();
      queue_->Process(0);
    }
    return out;
  }

  // The level of the rendered frames [from, to) against the decoded song
  // from `songFrame` on: 1 when it plays at full scale.
  double Gain(const std::vector<float>& out, size_t from, size_t to, const std::string& song, size_t songFrame) {
    const platform::PcmSound decoded = *platform::DecodeOggVorbis(images_[song].data(), images_[song].size());
    std::vector<float> reference;
    for (size_t i = from; i < to; ++i)
      for (size_t c = 0; c < 2; ++c) reference.push_back(float(decoded.samples[2 * (songFrame + i - from) + c]) / 32768.0f);
    return test::RmsPerSide(out, from, to).left / test::RmsPerSide(reference, 0, to - from).left;
  }

  MusicPlayer* music_ = nullptr;
  MessageQueue* queue_ = nullptr;
  platform::OpenAlAudio* audio_ = nullptr;
  platform::FakeAudioLibrary* fake_ = nullptr;
  std::unique_ptr<SoundSystem> sound_;
  std::map<std::string, std::vector<uint8_t>> images_;
  std::vector<Heard> heard_;
  long frames_ = 0;
};

TEST_F(MusicPlayerTest, ATitleRequestStartsASongAndShowsItsArtistOnce) {
  WriteMusic();
  Start();
  Send(4002);
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStatePlaying);
  const std::vector<float> out = Run(0.2);
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_EQ(heard_[0].record, &music_->NowPlayingRecord());
  EXPECT_EQ(heard_[0].artist, music_->CurrentArtist());
  EXPECT_EQ(music_->CurrentSong(), "Song " + music_->CurrentArtist().substr(7));
  EXPECT_GT(test::RmsPerSide(out, 0, out.size() / 2).left, 0.01);
  // A second request while it plays changes nothing.
  Send(4002);
  Run(0.05);
  EXPECT_EQ(heard_.size(), 1u);
}

// With no sound device the mix is discarded: the songs go on, one after
// the other, but no credit names music nobody hears.
TEST_F(MusicPlayerTest, WithNoSoundHeardNoCreditShows) {
  WriteMusic();
  Start(true, platform::kAudioOutputNoSound);
  EXPECT_FALSE(sound_->Audible());
  Send(4002);
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStatePlaying);
  Run(0.2);
  EXPECT_TRUE(heard_.empty());
}

// The credit panel asks the sound system for the song playing: the texts
// of the title or in-game song shown last, as UTF-16; nothing before a
// song starts and nothing for a stunt song.
TEST_F(MusicPlayerTest, TheSoundSystemNamesTheSongTheCreditPanelShows) {
  WriteMusic();
  Start(true);
  std::u16string artist = u"stale", title = u"stale";
  EXPECT_FALSE(sound_->CurrentSong(&artist, &title));
  Send(4002);
  const std::string playing = music_->CurrentArtist();
  ASSERT_FALSE(playing.empty());
  ASSERT_TRUE(sound_->CurrentSong(&artist, &title));
  EXPECT_EQ(artist, std::u16string(playing.begin(), playing.end()));
  EXPECT_EQ(title, u"Song " + artist.substr(7));
  sound_->SetStuntEvent(true);
  Send(EVENT_MUSIC_PLAY_INGAME);
  EXPECT_EQ(music_->CurrentList(), MusicPlayer::kPlaylistStunt);
  EXPECT_FALSE(sound_->CurrentSong(&artist, &title));
}

TEST_F(MusicPlayerTest, ANonAsciiArtistReachesThePanelAsUtf16) {
  Write(MusicPlayer::kPlaylistPaths[0], "Loop = { Count = 1,\n  { File = '" + Song("t0", 0.4, 1) +
                                            "', Artist = 'Zo\xC3\xAB \xE2\x99\xAB', Song = 'Caf\xC3\xA9' },\n}\n");
  Playlist(1, {Song("g0", 2.4, 4)});
  Start(true);
  Send(4002);
  std::u16string artist, title;
  ASSERT_TRUE(sound_->CurrentSong(&artist, &title));
  EXPECT_EQ(artist, u"Zo\u00EB \u266B");
  EXPECT_EQ(title, u"Caf\u00E9");
}

TEST_F(MusicPlayerTest, ShufflingThePlaylistsLeavesTheProgramGeneratorAlone) {
  MersenneTwister::Program().Seed(5);
  MersenneTwister expected;
  expected.Seed(5);
  WriteMusic();
  Start();
  Send(4002);
  Run(1.3);
  ASSERT_GE(heard_.size(), 3u);
  EXPECT_EQ(MersenneTwister::Program().Next(), expected.Next());
}

TEST_F(MusicPlayerTest, EverySongOfAListPlaysOnceBeforeAnyRepeatsChainingAtTheirEnds) {
  WriteMusic();
  Start();
  Send(4002);
  Run(1.3);
  ASSERT_GE(heard_.size(), 3u);
  EXPECT_NE(heard_[0].artist, heard_[1].artist);
  EXPECT_NE(heard_[0].artist, heard_[2].artist);
  EXPECT_NE(heard_[1].artist, heard_[2].artist);
  // Each follows the end of the one before (0.4 s songs) within a frame or two.
  for (size_t i = 1; i < 3; ++i)
    EXPECT_NEAR(double(heard_[i].frame - heard_[i - 1].frame) / kMixRate, 0.4, 0.03) << i;
}

TEST_F(MusicPlayerTest, AStuntSongFadesInFromItsStartPosition) {
  WriteMusic();
  Start();
  sound_->SetStuntEvent(true);
  Send(EVENT_MUSIC_PLAY_INGAME);
  ASSERT_EQ(music_->GetState(), MusicPlayer::kStateFadingIn);
  EXPECT_TRUE(music_->NowPlayingRecord().index == -1 && heard_.empty());
  // The first of the shuffled list.
  const std::string song = music_->Entries(3)[0].file;
  const std::vector<float> out = Run(1.5);
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStatePlaying);
  const size_t start = size_t(kStuntStartMs) * kMixRate / 1000;
  const double full = 252.0 / 255.0;
  // Half way (625 ms) at half the level ...
  const size_t half = size_t(0.625 * kMixRate);
  EXPECT_NEAR(Gain(out, half - 1000, half + 1000, song, start + half - 1000), 0.5 * full, 0.05 * 0.5 * full);
  EXPECT_LT(test::RmsPerSide(out, 0, 256).left, 1e-3);
  // ... then the decoded samples at the start position, at full level.
  const size_t late = size_t(1.3 * kMixRate);
  const platform::PcmSound decoded = *platform::DecodeOggVorbis(images_[song].data(), images_[song].size());
  double worst = 0.0;
  for (size_t i = late; i < out.size() / 2; ++i)
    for (size_t c = 0; c < 2; ++c)
      worst = std::max(worst, std::abs(double(out[2 * i + c]) - full * decoded.samples[2 * (start + i) + c] / 32768.0));
  EXPECT_LT(worst, 1e-3);
}

TEST_F(MusicPlayerTest, FadeOutTakesTwoSecondsByDefaultThenStops) {
  WriteMusic();
  Start();
  sound_->SetStuntEvent(true);
  Send(EVENT_MUSIC_PLAY_INGAME);
  const std::string song = music_->Entries(3)[0].file;
  Run(1.4);
  ASSERT_EQ(music_->GetState(), MusicPlayer::kStatePlaying);
  const size_t played = size_t(frames_) + size_t(kStuntStartMs) * kMixRate / 1000;
  Send(4010, 0);
  ASSERT_EQ(music_->GetState(), MusicPlayer::kStateFadingOut);
  const std::vector<float> out = Run(2.1);
  // Half way (1,000 ms) at half the level.
  const size_t mid = size_t(1.0 * kMixRate);
  const double full = 252.0 / 255.0;
  EXPECT_NEAR(Gain(out, mid - 1000, mid + 1000, song, played + mid - 1000), 0.5 * full, 0.05 * 0.5 * full);
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStateIdle);
  EXPECT_EQ(music_->Channel(), -1);
  EXPECT_LT(test::RmsPerSide(out, out.size() / 2 - 2000, out.size() / 2).left, 1e-4);
}

TEST_F(MusicPlayerTest, PauseHoldsOnlyAPlayingSongAndAFadeOutWhilePausedStopsAtOnce) {
  WriteMusic();
  Start();
  sound_->SetStuntEvent(true);
  Send(EVENT_MUSIC_PLAY_INGAME);
  Run(0.2);
  // Fading in: pause and unpause change nothing.
  Send(EVENT_MUSIC_PAUSE);
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStateFadingIn);
  Send(EVENT_MUSIC_UNPAUSE);
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStateFadingIn);
  Run(1.2);
  ASSERT_EQ(music_->GetState(), MusicPlayer::kStatePlaying);
  Send(EVENT_MUSIC_PAUSE);
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStatePaused);
  EXPECT_FALSE(music_->IsPlaying());
  const std::vector<float> paused = Run(0.2);
  EXPECT_LT(test::RmsPerSide(paused, 512, paused.size() / 2).left, 1e-4);
  // Loading the sounds of a mode keeps paused music, which resumes after.
  sound_->LoadSampleBanks();
  Send(EVENT_MUSIC_UNPAUSE);
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStatePlaying);
  const std::vector<float> resumed = Run(0.1);
  EXPECT_GT(test::RmsPerSide(resumed, 512, resumed.size() / 2).left, 0.01);
  // A race's start resumes paused music too.
  Send(EVENT_MUSIC_PAUSE);
  sound_->ResumeMusic();
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStatePlaying);
  Send(EVENT_MUSIC_PAUSE);
  Send(4010, 500);
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStateIdle);
  EXPECT_EQ(music_->Channel(), -1);
  // Stopped music stays stopped at the next start.
  sound_->ResumeMusic();
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStateIdle);
  EXPECT_EQ(music_->Channel(), -1);
}

TEST_F(MusicPlayerTest, VolumesFollowTheOptionAndTheStuntAltitude) {
  WriteMusic();
  Start();
  Send(EVENT_MUSIC_PLAY_INGAME);
  EXPECT_EQ(music_->GetVolume(), 224);
  // The in-game song plays at 224 of 255.
  const std::vector<float> out = Run(0.3);
  const std::string first = music_->Entries(2)[size_t(music_->NowPlayingRecord().index)].file;
  EXPECT_NEAR(Gain(out, 2048, out.size() / 2, first, 2048), 224.0 / 255.0, 0.01);
  settings_->musicVolume = 50;
  EXPECT_EQ(music_->GetVolume(), 112);
  settings_->musicVolume = 100;
  sound_->SetStuntEvent(true);
  Send(EVENT_MUSIC_PLAY_INGAME);
  EXPECT_EQ(music_->GetVolume(), 252);
  HighArena::altitude = 0.0f;
  EXPECT_EQ(music_->GetVolume(), 64);
}

TEST_F(MusicPlayerTest, WithTheMusicAtZeroATitleRequestStopsTheMusicButAStuntSongStarts) {
  WriteMusic();
  Start();
  Send(EVENT_MUSIC_PLAY_INGAME);
  Run(0.1);
  settings_->musicVolume = 0;
  music_->Play(MusicPlayer::kPlaylistTitle, true);
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStateIdle);
  const std::vector<float> out = Run(0.1);
  EXPECT_LT(test::RmsPerSide(out, 512, out.size() / 2).left, 1e-4);
  EXPECT_EQ(heard_.size(), 1u);  // the in-game song's only
  sound_->SetStuntEvent(true);
  Send(EVENT_MUSIC_PLAY_INGAME);
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStateFadingIn);
}

TEST_F(MusicPlayerTest, AMissingStuntListAndMusicThatIsNotOggPlayNothing) {
  WriteMusic(false);
  // A title song that is a WAV, not Ogg Vorbis.
  const std::vector<uint8_t> wav = platform::EncodeWav(test::Tone(440.0, 0.2, 0.5, 2, kMixRate), 16);
  Write("data/music/t0.ogg", std::string(wav.begin(), wav.end()));
  Playlist(0, {"data/music/t0.ogg"});
  Start();
  EXPECT_TRUE(music_->Entries(3).empty());
  sound_->SetStuntEvent(true);
  Send(EVENT_MUSIC_PLAY_INGAME);
  Send(4005);
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStateIdle);
  sound_->SetStuntEvent(false);
  Send(4002);
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStateIdle);
  EXPECT_EQ(music_->CurrentList(), MusicPlayer::kPlaylistNone);
  const std::vector<float> out = Run(0.1);
  EXPECT_LT(test::RmsPerSide(out, 0, out.size() / 2).left, 1e-6);
  EXPECT_TRUE(heard_.empty());
}

TEST_F(MusicPlayerTest, PlaylistsLeaveOutSongsWithoutAFile) {
  WriteMusic();
  Write(MusicPlayer::kPlaylistPaths[2],
        "Loop = { Count = 9, { File = 'data/music/s0.ogg', Artist = 'A' }, 'junk', { Artist = 'no file' } }\n");
  Start();
  ASSERT_EQ(music_->Entries(3).size(), 1u);
  EXPECT_EQ(music_->Entries(3)[0].artist, "A");
  EXPECT_FALSE(music_->Entries(3)[0].image.empty());
}

// The end of a stream stopped since must not end the song that followed
// it; and a stop closes the stream once.
TEST_F(MusicPlayerTest, OnlyTheCurrentStreamsEndStartsTheNextSong) {
  WriteMusic();
  Start(true);
  Send(4002);
  platform::AudioStream* first = fake_->LastStream();
  Send(EVENT_MUSIC_STOP);
  EXPECT_EQ(std::count(fake_->calls.begin(), fake_->calls.end(), "StreamClose(s1)"), 1);
  Send(EVENT_MUSIC_PLAY_INGAME);
  platform::AudioStream* second = fake_->LastStream();
  ASSERT_EQ(music_->GetState(), MusicPlayer::kStatePlaying);
  // A late end of the first stream is no end of the second ...
  fake_->EndStream(first);
  sound_->Update();
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStatePlaying);
  EXPECT_EQ(fake_->LastStream(), second);
  // ... its own end is: the next in-game song starts, its artist shown.
  fake_->EndStream(second);
  sound_->Update();
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStatePlaying);
  EXPECT_NE(fake_->LastStream(), second);
  EXPECT_EQ(fake_->StreamNumber(fake_->LastStream()), 3);
  queue_->Process(0);
  EXPECT_EQ(heard_.size(), 3u);
}

// After 4004 the next stunt song follows 6,550 ms later, faded in from its
// start position; 4005 starts one from its beginning; a wait that ends
// outside a stunt event goes on with the in-game list, its artist shown.
TEST_F(MusicPlayerTest, TheNextStuntSongFollowsTheWait) {
  WriteMusic();
  Start(true);
  sound_->SetStuntEvent(true);
  Send(EVENT_MUSIC_PLAY_INGAME);
  auto count = [this](const std::string& call) { return std::count(fake_->calls.begin(), fake_->calls.end(), call); };
  EXPECT_EQ(count("StreamSetTime(s1," + std::to_string(kStuntStartMs) + ")"), 1);
  Send(4004);
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStateWaiting);
  EXPECT_FALSE(music_->IsPlaying());
  g_clockMs += MusicPlayer::kStuntPauseMs;
  sound_->Update();
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStateWaiting);
  g_clockMs += 1;
  sound_->Update();
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStateFadingIn);
  EXPECT_EQ(fake_->StreamNumber(fake_->LastStream()), 2);
  EXPECT_EQ(count("StreamSetTime(s2," + std::to_string(kStuntStartMs) + ")"), 1);
  Send(4005);
  EXPECT_EQ(fake_->StreamNumber(fake_->LastStream()), 3);
  EXPECT_EQ(count("StreamSetTime(s3," + std::to_string(kStuntStartMs) + ")"), 0);
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStateFadingIn);

  Send(4004);
  sound_->SetStuntEvent(false);
  g_clockMs += MusicPlayer::kStuntPauseMs + 1;
  sound_->Update();
  EXPECT_EQ(music_->CurrentList(), MusicPlayer::kPlaylistInGame);
  EXPECT_EQ(music_->GetState(), MusicPlayer::kStatePlaying);
  queue_->Process(0);
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_EQ(heard_[0].artist, music_->CurrentArtist());
}

}  // namespace
}  // namespace vv
