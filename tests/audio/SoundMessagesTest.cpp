// Where the sound messages 4001-4028 go: the music player, the arena and
// the collision sounds, under the stunt-event and music-available flags.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SoundTestSupport.h"
#include "audio/ArenaSounds.h"
#include "audio/CollisionSounds.h"
#include "audio/MusicPlayer.h"
#include "audio/SoundSystem.h"
#include "platform/FakeAudioLibrary.h"

namespace vv {
namespace {

// One log shared by the three recorders. They are installed by type and the tests hold no
// instance, so a global is how the calls get out; clear it before each step that is checked.
std::vector<std::string> g_heard;

// Shutdown, FreePlaylists and Update record nothing, so housekeeping adds no lines to the log.
// GetState and IsPlaying both follow the one flag and cannot disagree.
class RecordingMusic : public MusicPlayer {
 public:
  void Shutdown() override {}
  void FreePlaylists(int) override {}
  void LoadPlaylists() override { g_heard.push_back("music:LoadPlaylists"); }
  int GetState() const override { return playing ? kStatePlaying : kStateIdle; }
  bool IsPlaying() const override { return playing; }
  void Play(int list, bool artist) override { Say("Play(" + std::to_string(list) + "," + std::to_string(artist) + ")"); }
  void PlayNextStuntSong(bool start) override { Say("PlayNextStuntSong(" + std::to_string(start) + ")"); }
  void WaitThenNext() override { Say("WaitThenNext"); }
  void Stop() override { Say("Stop"); }
  void Pause() override { Say("Pause"); }
  void Unpause() override { Say("Unpause"); }
  void FadeOut(int ms) override { Say("FadeOut(" + std::to_string(ms) + ")"); }
  void Update() override {}
  static void Say(const std::string& what) { g_heard.push_back("music:" + what); }
  // Static, so a test can set it without an instance. It also outlives the test, which is why it
  // is put back to false at the end.
  static inline bool playing = false;
};

class RecordingArena : public ArenaSounds {
 public:
  bool IsActive() const override { return active; }
  void PlayCue(int cue) override { g_heard.push_back("arena:PlayCue(" + std::to_string(cue) + ")"); }
  void StopChannels() override { g_heard.push_back("arena:StopChannels"); }
  static inline bool active = true;
};

class RecordingCollisions : public CollisionSounds {
 public:
  void PlayEventGroup(int group, const Vector3& at, float gain) override {
    char text[96];
    // %g drops trailing zeros, so a gain of 1.0f is logged as 1 and 0.5f as 0.5, matching the
    // strings in the table.
    std::snprintf(text, sizeof text, "collisions:PlayEventGroup(%d,(%g,%g,%g),%g)", group, double(at.x), double(at.y),
                  double(at.z), double(gain));
    g_heard.push_back(text);
  }
};

class SoundMessagesTest : public test::SoundFolderTest {
 protected:
  void SetUp() override {
    test::SoundFolderTest::SetUp();
    // Installing comes before acquiring, so that the instances acquired below are the recorders.
    MusicPlayer::Install<RecordingMusic>();
    ArenaSounds::Install<RecordingArena>();
    CollisionSounds::Install<RecordingCollisions>();
    MusicPlayer::Acquire();
    ArenaSounds::Acquire();
    CollisionSounds::Acquire();
  }
  void TearDown() override {
    // Released in the reverse order of acquiring, before the base class tears down its folder.
    CollisionSounds::Release();
    ArenaSounds::Release();
    MusicPlayer::Release();
    test::SoundFolderTest::TearDown();
  }

  static Message Make(int id, int argument = 0) {
    Message m;
    m.id = id;
    m.argument = argument;
    // SetCategory takes no argument and works on the message itself, so it is called once the id
    // is filled in.
    m.SetCategory();
    return m;
  }
};

TEST_F(SoundMessagesTest, EachMessageReachesItsModule) {
  struct Case {
    int id;
    bool stunt, music, playing;
    int argument;
    const char* heard;  // "" for nothing
  };
  // The columns are the message, the stunt flag, whether music is available, whether a song plays,
  // the argument and the one call expected. Some pairs differ in a single flag: 4003 plays list 2
  // normally and list 3 in a stunt event. Stop, pause and unpause (4006-4008) go through even
  // without music, and 4010 fades over 2000 ms when its argument is 0.
  const Case cases[] = {
      {4001, false, true, false, 0, "music:Play(1,1)"},
      {4002, false, true, false, 0, "music:Play(1,1)"},
      {4002, false, true, true, 0, ""},   // a song plays already
      {4002, false, false, false, 0, ""},  // no music
      {4003, false, true, false, 0, "music:Play(2,1)"},
      {4003, true, true, false, 0, "music:Play(3,0)"},
      {4003, true, false, false, 0, ""},
      {4004, false, true, false, 0, ""},
      {4004, true, true, false, 0, "music:WaitThenNext"},
      {4005, false, true, false, 0, "music:PlayNextStuntSong(0)"},
      {4005, false, false, false, 0, ""},
      {4006, false, false, false, 0, "music:Stop"},
      {4007, false, false, false, 0, "music:Pause"},
      {4008, false, false, false, 0, "music:Unpause"},
      {4009, false, true, false, 0, ""},
      {4010, false, true, false, 0, "music:FadeOut(2000)"},
      {4010, false, true, false, 750, "music:FadeOut(750)"},
      {4011, false, true, false, 0, ""},
      {4012, true, true, false, 0, "arena:PlayCue(1)"},
      {4013, true, true, false, 0, "arena:PlayCue(2)"},
      {4014, true, true, false, 0, "arena:PlayCue(4)"},
      {4015, true, true, false, 0, "arena:PlayCue(7)"},
      {4016, true, true, false, 0, "arena:PlayCue(5)"},
      {4017, true, true, false, 0, "arena:PlayCue(6)"},
      {4018, true, true, false, 0, "arena:PlayCue(0)"},
      {4019, true, true, false, 0, "arena:PlayCue(8)"},
      {4012, false, true, false, 0, ""},  // not a stunt event
      {4020, true, true, false, 0, "arena:StopChannels"},
      {4020, false, true, false, 0, ""},
      {4021, false, true, false, 0, "collisions:PlayEventGroup(8,(1,2,3),1)"},
      {4026, true, true, false, 0, "collisions:PlayEventGroup(13,(1,2,3),1)"},
      {4027, false, true, false, 0, "collisions:PlayEventGroup(14,(1,2,3),0.5)"},
      {4028, false, true, false, 0, "collisions:PlayEventGroup(15,(1,2,3),1)"},
      {4029, true, true, false, 0, ""},
  };
  // Whether music is available depends on the playlist files present when the device is opened, so
  // each setting needs its own sound system. The pass without music has to come first, because the
  // files written for the second pass stay in the folder.
  for (const bool music : {false, true}) {
    if (music) {
      Write("data/music/playlist_title.qed", "Loop = {Count = 0}");
      Write("data/music/playlist_ingame.qed", "Loop = {Count = 0}");
    }
    SoundSystem sound(std::make_unique<platform::FakeAudioLibrary>());
    sound.InitDevice(platform::kAudioOutputOpenAl, 0, 4, 22050, false);
    // The messages carry no position; the collision sounds are expected at the player's, which is
    // the (1,2,3) in the table.
    sound.SetPlayerPosition(Vector3(1, 2, 3));
    for (const Case& c : cases) {
      if (c.music != music) continue;
      g_heard.clear();
      sound.SetStuntEvent(c.stunt);
      RecordingMusic::playing = c.playing;
      sound.HandleMessage(Make(c.id, c.argument));
      // Builds a list of one string, or of none when the expected text is empty, so an unexpected
      // extra call fails as well as a missing one.
      EXPECT_EQ(g_heard, std::vector<std::string>(*c.heard ? 1 : 0, c.heard)) << c.id << " stunt " << c.stunt;
    }
  }
  // An arena that does not run this race hears no cues.
  RecordingArena::active = false;
  SoundSystem sound(std::make_unique<platform::FakeAudioLibrary>());
  // The stunt flag is on, so the inactive arena is the only thing left that can hold the cue back.
  sound.SetStuntEvent(true);
  g_heard.clear();
  sound.HandleMessage(Make(4012));
  EXPECT_TRUE(g_heard.empty());
  // The flag is static and would otherwise stay off for later tests.
  RecordingArena::active = true;
}

TEST_F(SoundMessagesTest, LoadingTheBanksStopsMusicThatIsPlaying) {
  SoundSystem sound(std::make_unique<platform::FakeAudioLibrary>());
  sound.InitDevice(platform::kAudioOutputOpenAl, 0, 4, 22050, false);
  // Drops whatever opening the device logged, so that only the bank loads are judged.
  g_heard.clear();
  RecordingMusic::playing = false;
  // With no song playing, no Stop is sent at all; the load asks first.
  sound.LoadSampleBanks();
  EXPECT_TRUE(g_heard.empty());
  RecordingMusic::playing = true;
  sound.LoadSampleBanks();
  EXPECT_EQ(g_heard, std::vector<std::string>{"music:Stop"});
  RecordingMusic::playing = false;
}

}  // namespace
}  // namespace vv
