// The demo's collision sounds file loads, and every sample it and the
// arena register is a file the demo recipes make; a derby's pile of crashes
// stays under full scale in the mix.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "DemoSounds.h"
#include "SoundTestSupport.h"
#include "audio/ArenaCrowd.h"
#include "audio/CollisionSoundPlayer.h"
#include "audio/SoundSystem.h"
#include "platform/FakeAudioLibrary.h"
#include "platform/LoopbackMix.h"
#include "platform/OpenAlAudio.h"
#include "script/ScriptState.h"

namespace vv {
namespace {

TEST(DemoCollisionSounds, EverySampleNamedIsMadeByARecipe) {
  // The recipe files and the folder of data/sound/ they write into.
  std::set<std::string> made;
  for (auto [recipe, folder] : {std::pair{"collisions", ""}, std::pair{"impact", "impact/"},
                                std::pair{"voices", "voices/"}, std::pair{"arena", "arena/"}}) {
    std::map<std::string, std::vector<uint8_t>> files;
    std::string error;
    ASSERT_TRUE(demo::BuildDemoSounds(test::DemoSourceFile(std::string("sound/") + recipe + ".lua"), files, error))
        << recipe << ": " << error;
    for (const auto& [name, bytes] : files) made.insert(folder + name);
  }

  ArenaSounds::Install<ArenaCrowd>();
  ArenaSounds::Acquire();
  SoundSystem sound(std::make_unique<platform::FakeAudioLibrary>());
  const std::string text = test::DemoSourceFile("archive/data/sound/collision_sounds.qed");
  ScriptState file("unnamed");
  ASSERT_EQ(file.RunBuffer(text.data(), text.size(), "=collision_sounds.qed"), kScriptOk);
  CollisionSoundPlayer sounds;
  sounds.LoadFrom(sound, file, true);
  EXPECT_EQ(sounds.TypeCount(), 5);
  EXPECT_EQ(sounds.FindType("ground"), 5);
  EXPECT_EQ(sounds.ContactGroup(0, 0).levelCount, 3);
  EXPECT_EQ(sounds.ContactGroup(0, 0).voices.size(), 1u);
  EXPECT_EQ(sounds.ContactGroup(1, 2).levelCount, 1);
  for (int group : {0, 4, 5, 6, 7, 8, 13}) EXPECT_GT(sounds.EventGroupData(group).levelCount, 0) << group;
  EXPECT_TRUE(ArenaSounds::Instance()->IsActive());
  ASSERT_GT(sound.SampleCount(), 30);
  for (int h = 1; h <= sound.SampleCount(); ++h) EXPECT_TRUE(made.count(sound.Entry(h)->name)) << sound.Entry(h)->name;
  sounds.Free();
  ArenaSounds::Release();
}

// The loudest demo crashes, many at once at full volume as in a derby
// pile-up, through the game's mix: the master limiter keeps every sample
// under full scale where their sum would pass it several times over.
TEST(DemoCollisionSounds, APileOfCrashesStaysUnderFullScale) {
  std::map<std::string, std::vector<uint8_t>> files;
  std::string error;
  ASSERT_TRUE(demo::BuildDemoSounds(test::DemoSourceFile("sound/collisions.lua"), files, error)) << error;
  constexpr int kRate = 44100;
  platform::OpenAlAudio audio;
  ASSERT_TRUE(audio.SetOutput(platform::kAudioOutputOffline));
  ASSERT_TRUE(audio.Init(kRate, platform::kAudioChannelCount, 0));
  const auto peakOf = [&](const std::vector<const char*>& names, int copies) {
    for (const char* name : names) {
      const std::vector<uint8_t>& wav = files.at(name);
      platform::AudioSample* sample = audio.SampleLoad(wav.data(), wav.size(), platform::kAudioHw2D);
      EXPECT_NE(sample, nullptr) << name;
      for (int i = 0; i < copies; ++i) {
        const int channel = audio.PlaySoundEx(platform::kAudioFree, sample, nullptr, false);
        audio.SetVolumeAbsolute(channel, 255);
      }
    }
    std::vector<float> out(2 * kRate);
    EXPECT_TRUE(audio.Render(out.data(), kRate));
    float peak = 0.0f;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    return peak;
  };
  const float one = peakOf({"hit_heavy.wav"}, 1);
  const float pile = peakOf({"hit_heavy.wav", "hit_medium.wav", "explosion.wav"}, 6);
  EXPECT_GT(one * 18.0f, 3.0f) << "the pile would not pass full scale";
  // At the ceiling but for the last bit of a float's rounding.
  EXPECT_LE(pile, platform::LoopbackMix::kCeiling + 1e-6f);
  EXPECT_LT(pile, 1.0f);
  EXPECT_GT(pile, 0.5f);
}

}  // namespace
}  // namespace vv
