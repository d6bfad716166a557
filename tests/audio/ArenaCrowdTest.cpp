// The stunt arena's crowd and announcer on the recording library: levels
// with height and under the stunt music, the cues' scenes and calls.

#include "audio/ArenaCrowd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeSoundTest.h"
#include "core/PresentationRandom.h"

namespace vv {
namespace {

// Names without folder and extension: SetUp writes each as data/sound/arena/<name>.wav, and
// Playing reports it as "arena/<name>.wav".
constexpr const char* kArenaFiles[] = {
    "audience_6",    "audience_cheer_6", "audience_boo_6", "spacewind",        "tannoy_1",
    "tannoy_2",      "tannoy_3",         "tannoy_excite_1", "tannoy_excite_2", "tannoy_4",
    "tannoy_excite_3", "tannoy_disappointment_3", "tannoy_homerun",
};

// Starts the arena over the fake library and steps it in fixed 10 ms frames, so the tests count
// time in frames: Run(140) is 1,400 ms.
class ArenaCrowdTest : public test::FakeSoundTest {
 protected:
  void SetUp() override {
    test::FakeSoundTest::SetUp();
    // A fixed seed makes the random draws repeat from run to run.
    PresentationRandom::Generator().Seed(77);
    // One tone serves for every file, as the tests tell samples apart by name and never by
    // content.
    const std::vector<uint8_t> wav = platform::EncodeWav(test::Tone(300, 0.2, 0.3, 2, test::kToneRate), 16);
    for (const char* name : kArenaFiles)
      Write(std::string("data/sound/arena/") + name + ".wav", std::string(wav.begin(), wav.end()));
    arena_.Load(*sound_);
    sound_->LoadSampleBanks();
    arena_.Start();
  }
  void Run(int frames) {
    for (int i = 0; i < frames; ++i) arena_.Update(10.0f);
  }
  // -1 means the library has no such channel, which keeps a missing channel apart from a silent
  // one at 0.
  int Volume(int channel) const {
    const auto* c = fake_->Find(channel);
    return c ? c->volume : -1;
  }
  // The file of the sample playing on a channel.
  std::string Playing(int channel) const {
    const auto* c = fake_->Find(channel);
    if (!c) return "";
    // Sample handles count from 1. The channel knows only its sample, so the name is found by
    // comparing each entry's; "?" means no entry matched.
    for (int h = 1; h <= sound_->SampleCount(); ++h)
      if (sound_->Entry(h)->sample == c->sample) return sound_->Entry(h)->name;
    return "?";
  }

  ArenaCrowd arena_;
};

TEST_F(ArenaCrowdTest, HighAboveTheArenaOnlyTheWindIsHeard) {
  EXPECT_TRUE(arena_.IsActive());
  Run(300);
  EXPECT_GT(Volume(arena_.CrowdChannel()), 100);
  EXPECT_EQ(Volume(arena_.WindChannel()), 0);
  EXPECT_EQ(arena_.AltitudeFactor(), 1.0f);
  // The wind's volume is 64 * (1 - factor): at 100 the factor is 0.5 and the wind 32, at 150 they
  // are 0 and 64. 400 gives the same as 150, so the factor stops at 0.
  for (float height : {100.0f, 150.0f, 400.0f}) {
    arena_.SetListenerHeight(height);
    Run(1);
    const bool top = height >= 150.0f;
    EXPECT_EQ(Volume(arena_.WindChannel()), top ? 64 : 32) << height;
    EXPECT_EQ(arena_.AltitudeFactor(), top ? 0.0f : 0.5f) << height;
    if (top) {
      EXPECT_EQ(Volume(arena_.CrowdChannel()), 0) << height;
    }
  }
  // A loop that was lost starts again.
  fake_->Finish(arena_.WindChannel());
  Run(1);
  EXPECT_TRUE(sound_->IsChannelPlaying(arena_.WindChannel()));
}

TEST_F(ArenaCrowdTest, TheMurmurSettlesAtItsBaseLevelFromBelowAndAbove) {
  // 15 seconds are enough to reach the base exactly, without swinging past it.
  Run(1500);
  EXPECT_EQ(arena_.CrowdLevel(), 192);
  EXPECT_EQ(Volume(arena_.CrowdChannel()), 192);
  arena_.SetBaseLevel(48);  // the stunt music plays
  Run(1500);
  EXPECT_EQ(arena_.CrowdLevel(), 48);
}

TEST_F(ArenaCrowdTest, AnExcitedCallComesAfter1400MsUnlessTheAnnouncerIsSpeaking) {
  arena_.PlayCue(2);
  Run(140);
  EXPECT_EQ(arena_.TannoyChannel(), -1);
  Run(1);  // the timer passes 1,400 ms
  const std::string call = Playing(arena_.TannoyChannel());
  EXPECT_TRUE(call == "arena/tannoy_excite_1.wav" || call == "arena/tannoy_excite_2.wav" ||
              call == "arena/tannoy_4.wav")
      << call;
  // Cue 2 turns into 3 once its call has started.
  EXPECT_EQ(arena_.Cue(), 3);
  // 140 + 1 + 459 makes 600 frames, exactly 6,000 ms, and the cue still holds; the next frame ends
  // it.
  Run(459);
  EXPECT_EQ(arena_.Cue(), 3);
  Run(1);  // 6,000 ms since the cue message
  EXPECT_EQ(arena_.Cue(), 0);

  // A call still playing keeps the next cue 2 quiet.
  const int speaking = arena_.TannoyChannel();
  // Only library calls logged from here on are checked. 200 frames run well past the 1,400 ms
  // delay, and none may start a sound.
  const size_t before = fake_->calls.size();
  arena_.PlayCue(2);
  Run(200);
  EXPECT_EQ(arena_.TannoyChannel(), speaking);
  for (size_t i = before; i < fake_->calls.size(); ++i)
    EXPECT_NE(fake_->calls[i].rfind("PlaySoundEx", 0), 0u) << fake_->calls[i];
}

TEST_F(ArenaCrowdTest, CheersAndBoosHoldUntilTheNextCue) {
  arena_.PlayCue(5);
  Run(3000);
  EXPECT_EQ(arena_.Cue(), 5);
  EXPECT_EQ(arena_.CheerLevel(), 255);
  EXPECT_EQ(Volume(arena_.CheerChannel()), 255);
  // The new cue replaces the cheer: the boos rise to full while the cheers fade to 0.
  arena_.PlayCue(7);
  Run(3000);
  EXPECT_EQ(arena_.Cue(), 7);
  EXPECT_EQ(arena_.BooLevel(), 255);
  EXPECT_EQ(arena_.CheerLevel(), 0);
  EXPECT_EQ(arena_.CheerChannel(), -1);  // faded out and stopped
  arena_.StopChannels();
  EXPECT_EQ(arena_.BooChannel(), -1);
  EXPECT_EQ(arena_.Cue(), 0);
}

TEST_F(ArenaCrowdTest, ExcitedCallsAreClampedToFullVolumeAndPlayOnce) {
  arena_.PlayCue(6);
  // Drops what was logged so far, so the loop below sees only the calls made while the frames run.
  fake_->calls.clear();
  Run(51);
  ASSERT_EQ(Playing(arena_.TannoyChannel()), "arena/tannoy_homerun.wav");
  const std::string channel = std::to_string(arena_.TannoyChannel());
  bool loudest = false;
  for (const std::string& call : fake_->calls) {
    // The comma after the channel number keeps channel 1 from matching 12. Quieter settings may
    // occur too; one at 255 is enough.
    if (call.rfind("SetVolume(" + channel + ",", 0) == 0) loudest = loudest || call == "SetVolume(" + channel + ",255)";
    // No call may end in 319, the level that would show without the clamp.
    EXPECT_EQ(call.find(",319)"), std::string::npos) << call;
  }
  EXPECT_TRUE(loudest);
  fake_->Finish(arena_.TannoyChannel());
  // The call has ended but its cue is still on, and three more seconds must not start it again.
  Run(300);
  EXPECT_EQ(arena_.TannoyChannel(), -1);  // once per cue
  Run(500);
  EXPECT_EQ(arena_.Cue(), 0);  // 8,000 ms
}

}  // namespace
}  // namespace vv
