/*
 * Exercises the fixed 172-byte little-endian block that holds the sound, display and language
 * settings. Parse turns bytes into fields and mends values it cannot accept, Serialize writes them
 * back, and Save and Load do the same through a file, with Load falling back to defaults. Check
 * then compares the fields with the languages, sound outputs and adapters at hand, reports the
 * chosen adapter and resets the sound part when it no longer matches. Most tests start from one
 * hand-laid block, so that offsets are checked independently of the code that writes them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"
#include "app/DeviceConfig.h"
#include "core/LittleEndian.h"

namespace vv {
namespace {

SoundOutputs TwoOutputs() {
  SoundOutputs s;
  s.outputs = {{kSoundOutputOpenAl, {"Speakers", "Headset"}}, {kSoundOutputNone, {"NoSound"}}};
  return s;
}

// A block laid out by hand, offset by offset.
std::vector<uint8_t> HandMadeBlock() {
  // The zero fill matters: it ends the driver name, pads the rest of its field and leaves the word
  // at 160 at zero, which is what Serialize writes there.
  std::vector<uint8_t> b(DeviceConfig::kSize, 0);
  auto put = [&b](size_t at, uint32_t v) { StoreLE32(b.data() + at, v); };
  put(0, 0x20060814u);
  put(4, 2);
  put(8, 1);
  std::memcpy(b.data() + 12, "Headset", 7);
  put(92, 3);
  put(96, 1);
  put(100, 1);
  // The sixteen bytes all differ, so a shifted or reversed copy of the identifier would show up in
  // the checks of its first and last byte.
  for (int i = 0; i < 16; ++i) b[104 + size_t(i)] = uint8_t(0xA0 + i);
  put(120, 1280);
  put(124, 1024);
  put(128, 32);
  put(132, 75);
  put(136, 2);
  put(140, 4);
  put(144, 8);
  put(148, 2);
  put(152, 1);
  put(156, 0);
  put(164, 3);
  // No field check covers this last word. Only the comparison of the whole block shows that Parse
  // keeps it and Serialize writes it back.
  put(168, 0xDEADBEEFu);
  return b;
}

TEST(DeviceConfig, ReadsAndWritesTheBlockFieldByField) {
  const std::vector<uint8_t> bytes = HandMadeBlock();
  DeviceConfig c;
  ASSERT_TRUE(c.Parse(bytes.data(), bytes.size()));
  EXPECT_EQ(c.soundOutput, 2);
  EXPECT_EQ(c.soundDriver, 1);
  EXPECT_EQ(c.driverName, "Headset");
  EXPECT_EQ(c.speakerIndex, 3);
  EXPECT_EQ(c.hardware3d, 1);
  EXPECT_EQ(c.mixingRateIndex, 1);
  EXPECT_EQ(c.adapterId[0], 0xA0);
  EXPECT_EQ(c.adapterId[15], 0xAF);
  EXPECT_EQ(c.width, 1280);
  EXPECT_EQ(c.height, 1024);
  EXPECT_EQ(c.colorBits, 32);
  EXPECT_EQ(c.refreshRate, 75);
  EXPECT_EQ(c.aspect, 2);
  EXPECT_EQ(c.multisample, 4);
  EXPECT_EQ(c.anisotropy, 8);
  EXPECT_EQ(c.mipFilter, 2);
  EXPECT_EQ(c.tripleBuffer, 1);
  EXPECT_EQ(c.postProcessing, 0);
  EXPECT_EQ(c.language, 3);
  EXPECT_EQ(c.Serialize(), bytes);
}

TEST(DeviceConfig, ReservedWordAt160IsWrittenZero) {
  std::vector<uint8_t> bytes = HandMadeBlock();
  StoreLE32(bytes.data() + 160, 77);
  DeviceConfig c;
  ASSERT_TRUE(c.Parse(bytes.data(), bytes.size()));
  EXPECT_EQ(LoadLE32(c.Serialize().data() + 160), 0u);
}

// The name field spans offsets 12 to 91. Filled without a zero, it is cut to 79 characters so that
// byte 91 can hold the terminator. A speaker index outside 0 to 5 becomes 1 and a rate index
// outside 0 to 3 becomes 2, while both ends of each range are kept.
TEST(DeviceConfig, MendsUnterminatedNameAndOutOfRangeIndexes) {
  struct Case {
    int speaker, rate;
    int wantSpeaker, wantRate;
  } cases[] = {{6, 4, 1, 2}, {-1, -7, 1, 2}, {1000000, 0x7FFFFFFF, 1, 2}, {5, 3, 5, 3}, {0, 0, 0, 0}};
  for (const Case& k : cases) {
    std::vector<uint8_t> bytes = HandMadeBlock();
    std::memset(bytes.data() + 12, 'x', DeviceConfig::kDriverNameSize);  // no zero at all
    StoreLE32(bytes.data() + 92, uint32_t(k.speaker));
    StoreLE32(bytes.data() + 100, uint32_t(k.rate));
    DeviceConfig c;
    ASSERT_TRUE(c.Parse(bytes.data(), bytes.size()));
    EXPECT_EQ(c.driverName, std::string(79, 'x'));
    EXPECT_EQ(c.speakerIndex, k.wantSpeaker) << k.speaker;
    EXPECT_EQ(c.mixingRateIndex, k.wantRate) << k.rate;
    // Written back, the name keeps its terminating zero.
    const std::vector<uint8_t> out = c.Serialize();
    EXPECT_EQ(out[12 + 78], 'x');
    EXPECT_EQ(out[12 + 79], 0);
  }
}

// Each row spoils one word of a good block and names the field it lands in through a pointer to
// member. Parse still returns true, because a bad value costs only its own field. The replacement
// is not always zero: anisotropy falls back to 1 and mipFilter to 2.
TEST(DeviceConfig, FieldsOutsideTheirValuesTakeTheirDefaults) {
  struct Case {
    size_t offset;
    int32_t value;
    int DeviceConfig::*field;
    int want;
  } cases[] = {
      {136, 0x7FFFFFFF, &DeviceConfig::aspect, 0},     {136, 4, &DeviceConfig::aspect, 0},
      {136, 3, &DeviceConfig::aspect, 3},              {140, 1, &DeviceConfig::multisample, 0},
      {140, 17, &DeviceConfig::multisample, 0},        {140, 16, &DeviceConfig::multisample, 16},
      {144, 0, &DeviceConfig::anisotropy, 1},          {144, 1 << 20, &DeviceConfig::anisotropy, 1},
      {148, -1, &DeviceConfig::mipFilter, 2},          {148, 1, &DeviceConfig::mipFilter, 1},
      {152, 7, &DeviceConfig::tripleBuffer, 1},        {152, 0, &DeviceConfig::tripleBuffer, 0},
      {156, -3, &DeviceConfig::postProcessing, 1},     {96, 2, &DeviceConfig::hardware3d, 0},
      {8, -5, &DeviceConfig::soundDriver, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << k.offset << " value " << k.value);
    std::vector<uint8_t> bytes = HandMadeBlock();
    StoreLE32(bytes.data() + k.offset, uint32_t(k.value));
    DeviceConfig c;
    ASSERT_TRUE(c.Parse(bytes.data(), bytes.size()));
    EXPECT_EQ(c.*k.field, k.want);
  }
}

TEST(DeviceConfig, SaveAndLoadRoundTripThroughEitherSpellingOfTheFolder) {
  test::TempDir dir;
  DeviceConfig saved;
  // The temporary vector lives until the end of the full expression, so its data pointer stays
  // valid throughout the Parse call.
  ASSERT_TRUE(saved.Parse(HandMadeBlock().data(), DeviceConfig::kSize));
  EXPECT_EQ(saved.Save((dir / "SaveGame/device.cfg").c_str()), 1);
  EXPECT_EQ(test::ReadWholeFile(dir / "SaveGame/device.cfg").size(), DeviceConfig::kSize);
  DeviceConfig loaded;
  // The file was saved under "SaveGame" and is asked for under "Savegame". Where the file system
  // tells case apart, Load has to find the other spelling itself.
  ASSERT_TRUE(loaded.Load((dir / "Savegame/device.cfg").c_str(), TwoOutputs(), 0));
  EXPECT_EQ(loaded.Serialize(), saved.Serialize());
}

TEST(DeviceConfig, MissingOrMisshapenFileGivesTheDefaults) {
  test::TempDir dir;
  const std::vector<uint8_t> block = HandMadeBlock();
  const std::string good(block.begin(), block.end());
  std::string badMark = good;
  // The mark is stored low byte first, so byte 0 is 0x14. Changing it to 0x15 breaks the mark
  // while the size stays right, which separates this case from the wrong sizes.
  badMark[0] = 0x15;
  // A damaged block is kept as ".bad" for the player, so that the dialog's
  // choice saved in its place loses nothing.
  const struct {
    std::string bytes;
    const char* says;
  } files[] = {{good.substr(0, 171), "is 171 bytes, not 172"},
               {good + '\0', "is 173 bytes, not 172"},
               {badMark, "format mark"},
               {"", "is 0 bytes"}};
  int n = 0;
  for (const auto& file : files) {
    const std::string path = dir.Write("Savegame/device.cfg", file.bytes);
    DeviceConfig c;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.Load(path.c_str(), TwoOutputs(), 4)) << file.bytes.size();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.width, 1024);
    EXPECT_EQ(c.language, 4);
    // The four damaged files are set aside as ".bad", ".bad2", ".bad3" and ".bad4". An earlier
    // copy is never overwritten, and the message names the one just made.
    const std::string aside = path + ".bad" + (++n == 1 ? "" : std::to_string(n));
    EXPECT_NE(said.find(file.says), std::string::npos) << said;
    EXPECT_NE(said.find(aside), std::string::npos) << said;
    EXPECT_EQ(test::ReadWholeFile(aside), file.bytes);
    // The damaged file is moved, not copied, so its own path is free for the next save.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  DeviceConfig c;
  // With no file at all, Load also returns false and fills in the defaults. The language is the
  // one passed in, and the driver name is the first driver of the first output.
  EXPECT_FALSE(c.Load((dir / "nowhere/device.cfg").c_str(), TwoOutputs(), 1));
  EXPECT_EQ(c.formatMark, DeviceConfig::kFormatMark);
  EXPECT_EQ(c.width, 1024);
  EXPECT_EQ(c.height, 768);
  EXPECT_EQ(c.colorBits, 16);
  EXPECT_EQ(c.tripleBuffer, 1);
  EXPECT_EQ(c.postProcessing, 1);
  EXPECT_EQ(c.anisotropy, 1);
  EXPECT_EQ(c.mipFilter, 2);
  EXPECT_EQ(c.language, 1);
  EXPECT_EQ(c.soundOutput, kSoundOutputOpenAl);
  EXPECT_EQ(c.soundDriver, 0);
  EXPECT_EQ(c.driverName, "Speakers");
  EXPECT_EQ(c.mixingRateIndex, 2);
  EXPECT_EQ(c.hardware3d, 0);
  EXPECT_EQ(c.speakerIndex, 1);
  EXPECT_EQ(c.refreshRate, 0);
  EXPECT_EQ(c.multisample, 0);
}

// An output that lists no drivers cannot be chosen, so the defaults pass over it to the next one
// that has a driver.
TEST(DeviceConfig, DefaultsWithoutSoundDevicesChooseNoSound) {
  SoundOutputs s;
  s.outputs = {{kSoundOutputOpenAl, {}}, {kSoundOutputNone, {"NoSound"}}};
  DeviceConfig c;
  c.SetDefaults(s, 0);
  EXPECT_EQ(c.soundOutput, kSoundOutputNone);
  EXPECT_EQ(c.driverName, "NoSound");
}

// Two adapters offer the same modes and differ only in their identifier, filled with 1 or 2. The
// configuration asks for the second, so a chosen index of 1 proves that the identifier was
// compared and not just the first adapter taken.
class DeviceConfigCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    AdapterChoice a;
    a.identifier.fill(1);
    a.modes.resize(2);
    a.modes[0].width = 800, a.modes[0].height = 600, a.modes[0].colorBits = 16;
    a.modes[0].refreshCount = 1;
    a.modes[1].width = 1024, a.modes[1].height = 768, a.modes[1].colorBits = 32;
    a.modes[1].refreshCount = 3;
    a.modes[1].refreshRates[1] = 60;
    a.modes[1].refreshRates[2] = 75;
    // Bit n of the mask stands for n samples, so this mode accepts 4 and refuses 2.
    a.modes[1].multisampleMask = 1u << 4;
    adapters.push_back(a);
    a.identifier.fill(2);
    adapters.push_back(a);
    config.SetDefaults(sound, 2);
    config.adapterId.fill(2);
    // The default depth is 16 bits, but 1024x768 is offered here only at 32. Without this line the
    // starting configuration would fail its check.
    config.colorBits = 32;
  }
  bool Check() { return config.Check(languages, sound, adapters, &chosen); }

  SoundOutputs sound = TwoOutputs();
  AdapterList adapters;
  std::vector<int> languages = {0, 2};
  DeviceConfig config;
  int chosen = -1;
};

TEST_F(DeviceConfigCheck, PassesAndSelectsTheAdapterOfTheIdentifier) {
  EXPECT_TRUE(Check());
  EXPECT_EQ(chosen, 1);
}

TEST_F(DeviceConfigCheck, FailsWhenTheModeDoesNotFit) {
  struct Case {
    int width, height, bits, refresh, multisample;
    bool pass;
  } cases[] = {
      {1024, 768, 32, 75, 4, true},  {1024, 768, 32, 60, 0, true}, {1024, 768, 16, 0, 0, false},
      {1024, 768, 32, 85, 0, false}, {1024, 768, 32, 0, 2, false}, {2048, 1536, 32, 0, 0, false},
      {800, 600, 16, 0, 0, true},    {800, 600, 16, 0, 4, false},  {1024, 768, 32, 0, 99, false},
  };
  // Each row sets all five fields, because config keeps the values of the row before. A sample
  // count of 99 has no bit in a mask of ordinary integer width and must fail instead of wrapping
  // round to a lower bit.
  for (const Case& k : cases) {
    config.width = k.width, config.height = k.height, config.colorBits = k.bits;
    config.refreshRate = k.refresh, config.multisample = k.multisample;
    EXPECT_EQ(Check(), k.pass) << k.width << "x" << k.height << "x" << k.bits << " " << k.refresh << " Hz, "
                               << k.multisample;
  }
}

TEST_F(DeviceConfigCheck, FailsForAnUnknownLanguageOrAdapter) {
  config.language = 1;
  EXPECT_FALSE(Check());
  config.language = 0;
  config.adapterId.fill(3);
  EXPECT_FALSE(Check());
  // The language and the adapter are both valid again by this check, so the empty language list is
  // the only reason left to fail.
  languages.clear();
  config.adapterId.fill(2);
  EXPECT_FALSE(Check());
}

// The output, the driver index and the name must all agree with the list. The rows break this with
// a wrong name, an index one past the two drivers, another output and a negative index. Check
// returns false but has already put the first driver in place, so the fields must be set afresh
// for each row.
TEST_F(DeviceConfigCheck, AnotherSoundCardResetsTheSoundPart) {
  const struct {
    int output, driver;
    const char* name;
  } cases[] = {{2, 1, "Other card"}, {2, 2, "Headset"}, {1, 0, "Speakers"}, {2, -1, "Speakers"}};
  for (const auto& k : cases) {
    config.soundOutput = k.output, config.soundDriver = k.driver, config.driverName = k.name;
    EXPECT_FALSE(Check()) << k.name;
    EXPECT_EQ(config.soundOutput, kSoundOutputOpenAl);
    EXPECT_EQ(config.soundDriver, 0);
    EXPECT_EQ(config.driverName, "Speakers");
  }
  // The output still holds the value from the last reset, so only the driver and its name need
  // setting for a full match.
  config.soundDriver = 1, config.driverName = "Headset";
  EXPECT_TRUE(Check());
}

// The listed name has 120 characters, but the block returns at most 79 of them. Check must compare
// the shortened form, or a device with a long name would look like another card on every start.
TEST_F(DeviceConfigCheck, LongDriverNamesMatchAsTheFileHoldsThem) {
  const std::string longName(120, 'n');
  sound.outputs[0].drivers[1] = longName;
  config.soundDriver = 1;
  config.SetDriverName(longName);
  std::vector<uint8_t> bytes = config.Serialize();
  DeviceConfig reread;
  ASSERT_TRUE(reread.Parse(bytes.data(), bytes.size()));
  EXPECT_TRUE(reread.Check(languages, sound, adapters, &chosen));
}

}  // namespace
}  // namespace vv
