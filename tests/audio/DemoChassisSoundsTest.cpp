// The demo's chassis and surface sounds files load, and every sample they
// register is a file the demo's chassis recipes make.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DemoSounds.h"
#include "SoundTestSupport.h"
#include "audio/ChassisSounds.h"
#include "audio/SoundSystem.h"
#include "audio/SurfaceSounds.h"
#include "platform/FakeAudioLibrary.h"
#include "script/ScriptState.h"

namespace vv {
namespace {

// Builds the chassis waves in memory and collects their names under "chassis/", then loads the
// chassis table and both surface tables into one sound system over a fake library. Their samples
// gather in that shared system, so a single pass at the end compares every registered name with
// the recipes' output.
TEST(DemoChassisSounds, EverySampleNamedIsMadeByARecipe) {
  std::map<std::string, std::vector<uint8_t>> files;
  std::string error;
  ASSERT_TRUE(demo::BuildDemoSounds(test::DemoSourceFile("sound/chassis.lua"), files, error)) << error;
  std::set<std::string> made;
  for (const auto& [name, bytes] : files) made.insert("chassis/" + name);

  SoundSystem sound(std::make_unique<platform::FakeAudioLibrary>());
  // Returns the script status instead of asserting, because gtest's ASSERT macros need a function
  // returning void.
  const auto run = [](ScriptState& file, const char* name) {
    const std::string text = test::DemoSourceFile(std::string("archive/data/sound/") + name);
    return file.RunBuffer(text.data(), text.size(), name);
  };
  ScriptState chassisFile("unnamed");
  ASSERT_EQ(run(chassisFile, "chassis_sounds.qed"), kScriptOk);
  ChassisSounds chassis(sound);
  // Loaded as a non-stunt event, since a stunt load leaves the water loop unregistered and so
  // unchecked.
  chassis.LoadFrom(chassisFile, ChassisSounds::kPath, false);
  EXPECT_EQ(chassis.ImpulseTypeCount(), 5);
  EXPECT_EQ(chassis.RattleCount(), 2);
  // One surface per rolling sound number of the demo's grounds.
  for (const char* name : {"surface_sounds.qed", "surface_sounds_stunt.qed"}) {
    ScriptState file("unnamed");
    ASSERT_EQ(run(file, name), kScriptOk) << name;
    SurfaceSounds surface(sound);
    surface.LoadFrom(file, name);
    EXPECT_EQ(surface.GetTable().surfaceCount, 5) << name;
    EXPECT_GT(surface.GetTable().nominalPitch, 0.0f);
  }
  // The exact total keeps the loop below from passing on an empty or partly filled list.
  ASSERT_EQ(sound.SampleCount(), 17);
  // Handles start at 1, hence the inclusive upper bound.
  for (int h = 1; h <= sound.SampleCount(); ++h) EXPECT_TRUE(made.count(sound.Entry(h)->name)) << sound.Entry(h)->name;
}

}  // namespace
}  // namespace vv
