// The demo's collision sounds file loads, and every sample it and the
// arena register is a file the demo recipes make.

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "DemoSounds.h"
#include "SoundTestSupport.h"
#include "audio/ArenaCrowd.h"
#include "audio/CollisionSoundPlayer.h"
#include "audio/SoundSystem.h"
#include "platform/FakeAudioLibrary.h"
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

}  // namespace
}  // namespace vv
