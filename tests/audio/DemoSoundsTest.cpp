// The demo sound generator: the same bytes on every run, loops that join
// without a click, and recipes that are refused with a reason.

#include "DemoSounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv::demo {
namespace {

// The path is taken below VELVANE_SOURCE_DIR, or below the working directory when that is unset. A
// file that does not open gives an empty string rather than an error.
std::string SourceFile(const std::string& relative) {
  const char* root = std::getenv("VELVANE_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/" + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DemoSounds, TheMenuSoundsAreTheFilesSoundsQedNames) {
  const std::string recipes = SourceFile("demo/sound/menu.lua");
  ASSERT_FALSE(recipes.empty());
  std::map<std::string, std::vector<uint8_t>> files, again;
  std::string error;
  // Two runs fill two separate maps, so comparing the maps checks the file names as well as the
  // bytes.
  ASSERT_TRUE(BuildDemoSounds(recipes, files, error)) << error;
  ASSERT_TRUE(BuildDemoSounds(recipes, again, error)) << error;
  EXPECT_EQ(files, again);

  const std::string definitions = SourceFile("demo/archive/data/sound/sounds.qed");
  ScriptState state("unnamed");
  ASSERT_EQ(state.RunBuffer(definitions.data(), definitions.size(), "=sounds.qed"), kScriptOk);
  ScriptValue table = state.GetGlobal("MenuSfx");
  // The recipes and sounds.qed are edited apart. Looking each MenuSfx field up among the generated
  // files makes a rename on one side only fail here.
  for (const char* field : {"Move", "Select", "Back", "Error", "Card", "TutorialScreen"}) {
    const char* name = table.GetString(field);
    ASSERT_NE(name, nullptr) << field;
    // This check has to come before files[name], which would insert an empty entry for a missing
    // name and hide the real cause.
    ASSERT_TRUE(files.count(name)) << name;
    const std::vector<uint8_t>& wav = files[name];
    const std::optional<platform::PcmSound> sound = platform::DecodeWav(wav.data(), wav.size());
    ASSERT_TRUE(sound) << name;
    EXPECT_EQ(sound->rate, kDemoSoundRate);
    EXPECT_EQ(sound->channels, 1);
    // Short, and not silent.
    EXPECT_LT(sound->Frames(), size_t(kDemoSoundRate / 2)) << name;
    // Samples are widened to int before abs, so -32768 gives 32768 instead of overflowing 16 bits.
    // The bound of 8000 is about a quarter of full scale.
    int peak = 0;
    for (int16_t s : sound->samples) peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 8000) << name;
  }
}

TEST(DemoSounds, LoopsJoinTheirEndToTheirStart) {
  std::vector<SoundRecipe> recipes;
  std::string error;
  // The hum's length is awkward on purpose of the test: 0.37 s of 97 Hz is 35.89 cycles, so a
  // plain tone cut there would stop mid-cycle and jump at the join.
  ASSERT_TRUE(ParseSoundRecipes(
      "Sounds = {"
      " { File = 'hum.wav', Kind = 3, Type = 'harmonics', Seconds = 0.37, Frequency = 97,"
      "   Harmonics = {1, 0.5, 0.25}, VibratoHz = 3, VibratoDepth = 0.02, Amplitude = 0.8 },"
      " { File = 'crowd.wav', Kind = 5, Type = 'noise', Seconds = 0.5, Cutoff = 900, Seed = 4, Amplitude = 0.8 },"
      "}",
      recipes, error))
      << error;
  for (const SoundRecipe& recipe : recipes) {
    const platform::PcmSound sound = SynthesizeSound(recipe);
    // Of the two recipes, the one of kind 5 must come out in stereo and the other in mono.
    const int channels = recipe.kind == 5 ? 2 : 1;
    ASSERT_EQ(sound.channels, channels);
    const size_t frames = sound.Frames();
    // The step from the last frame to the first is no larger than the
    // largest step inside the sound.
    for (int c = 0; c < channels; ++c) {
      // Samples are interleaved, so each side is measured against its own neighbours. On side 1 of
      // the stereo sound, frame 1 is sample 3 and frame 0 is sample 1.
      int largest = 0;
      for (size_t i = 1; i < frames; ++i)
        largest = std::max(largest, std::abs(sound.samples[i * size_t(channels) + size_t(c)] -
                                             sound.samples[(i - 1) * size_t(channels) + size_t(c)]));
      // This is the step a looping player makes, from the last frame back to frame 0 of the same
      // side.
      const int wrap = std::abs(sound.samples[size_t(c)] - sound.samples[(frames - 1) * size_t(channels) + size_t(c)]);
      EXPECT_LE(wrap, largest) << recipe.file;
    }
    // Samples 100 and 101 are the two sides of frame 50.
    if (channels == 2) {
      EXPECT_NE(sound.samples[100], sound.samples[101]);  // noise differs between sides
    }
  }
}

TEST(DemoSounds, BadRecipesAreRefusedWithTheirFault) {
  struct Case {
    const char* text;
    const char* says;
  };
  // The expected texts are only parts of the messages. Entries are counted from 1. Six harmonics
  // of 2,000 Hz reach 12,000 Hz, and in the last case both entries are alike, so it is the
  // repeated name that is refused.
  const Case cases[] = {
      {"Sounds = 3", "'Sounds' must be a list"},
      {"Sounds = {{File = '../x.wav', Kind = 0, Type = 'sweep', Seconds = 1, From = 100, To = 200}}",
       "entry 1: File must be a plain"},
      {"Sounds = {{File = 'A.wav', Kind = 0, Type = 'sweep', Seconds = 1, From = 100, To = 200}}", "File must be"},
      {"Sounds = {{File = 'a.wav', Kind = 7, Type = 'sweep', Seconds = 1, From = 100, To = 200}}", "Kind is out"},
      {"Sounds = {{File = 'a.wav', Kind = 0, Type = 'sweep', Seconds = 100, From = 100, To = 200}}",
       "Seconds is out"},
      {"Sounds = {{File = 'a.wav', Kind = 0, Type = 'sweep', Seconds = 1, From = 100}}", "To must be a number"},
      {"Sounds = {{File = 'a.wav', Kind = 0, Type = 'hiss', Seconds = 1}}", "Type must be"},
      {"Sounds = {{File = 'a.wav', Kind = 0, Type = 'harmonics', Seconds = 1, Frequency = 2000,"
       " Harmonics = {1, 1, 1, 1, 1, 1}}}",
       "reach past half the sample rate"},
      {"Sounds = {{File = 'a.wav', Kind = 0, Type = 'notes', Notes = {{440}}}}", "Notes holds an entry"},
      {"Sounds = {{File = 'a.wav', Kind = 0, Type = 'burst', Seconds = 1, Decay = 0.1, Cutoff = 500},"
       " {File = 'a.wav', Kind = 0, Type = 'burst', Seconds = 1, Decay = 0.1, Cutoff = 500}}",
       "entry 2: File names a file of an earlier entry"},
  };
  for (const Case& c : cases) {
    // Both are new for each case, so a message left by an earlier one cannot satisfy the search
    // below.
    std::vector<SoundRecipe> recipes;
    std::string error;
    EXPECT_FALSE(ParseSoundRecipes(c.text, recipes, error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
  }
}

}  // namespace
}  // namespace vv::demo
