#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/SetupDialog.h"
#include "core/LittleEndian.h"

namespace vv {
namespace {

// Rates go in from index 1, so {60, 75} gives a count of 3 with 60 at index 1 and 75 at index 2.
// An empty list still leaves the default entry. Bit n of the mask offers n samples: 1u << 2 | 1u
// << 4 means 2 and 4.
DisplayMode Mode(int w, int h, int bits, std::vector<int> rates, uint32_t multisampleMask = 0) {
  DisplayMode m;
  m.width = w, m.height = h, m.colorBits = bits;
  m.refreshCount = int(rates.size()) + 1;  // entry 0: the default rate
  for (size_t i = 0; i < rates.size(); ++i) m.refreshRates[i + 1] = rates[i];
  m.multisampleMask = multisampleMask;
  return m;
}

// Taking the texts out lets a test compare a whole list at once, including its order and length.
std::vector<std::u16string> Texts(const SetupControl& c) {
  std::vector<std::u16string> out;
  for (const SetupItem& i : c.items) out.push_back(i.text);
  return out;
}

// Two adapters, two sound outputs and two languages; phrases are "L<language>
// #<number>" so that a reapplied text shows which table it came from.
class SetupDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same variable describes both adapters: push_back copies it, so the later changes do not
    // touch the first. The identifiers differ in all bytes, so a saved one can match just one of
    // them.
    AdapterChoice a;
    a.description = "First display";
    a.identifier.fill(0x11);
    a.maxAnisotropy = 16;
    a.modes = {Mode(800, 600, 16, {60}), Mode(1024, 768, 32, {60, 75}, 1u << 2 | 1u << 4)};
    adapters.push_back(a);
    a.description = "Second display";
    a.identifier.fill(0x22);
    a.maxAnisotropy = 1;
    a.modes = {Mode(640, 480, 32, {})};
    adapters.push_back(a);

    sound.outputs = {{kSoundOutputOpenAl, {"Speakers", "Headset"}}, {kSoundOutputNone, {"NoSound"}}};
    // The defaults come first, since they would overwrite the fields set below.
    config.SetDefaults(sound, 0);
    config.adapterId.fill(0x11);
    config.width = 1024, config.height = 768, config.colorBits = 32;
    config.refreshRate = 75, config.multisample = 4, config.anisotropy = 8;
    // Runs after the configuration is complete, because each adapter keeps its own mode, rate,
    // samples and anisotropy. This is what lets a test switch adapters and find the earlier choice
    // again.
    for (AdapterChoice& c : adapters) c.TakeConfig(config);
  }

  SetupDialog::Services Services() {
    SetupDialog::Services s;
    // Records each request and changes the language that the phrase service answers in, so a test
    // can see both that a table was loaded and that its texts were used.
    s.loadPhrases = [this](int language) {
      loaded.push_back(language);
      current = language;
    };
    s.phrase = [this](int n) {
      std::string t = "L" + std::to_string(current) + " #" + std::to_string(n);
      return std::u16string(t.begin(), t.end());
    };
    s.languageName = [](int file) { return file == 0 ? std::u16string(u"English") : std::u16string(u"Deutsch"); };
    s.openWebPage = [this] { ++webOpened; };
    return s;
  }

  // Builds the dialog from the fixture's present state, so changes to the configuration, sound or
  // chosen index belong before this call. C() needs it to have run.
  SetupDialog& Open(std::vector<int> languages = {0, 1}) {
    dialog = std::make_unique<SetupDialog>(config, adapters, chosen, sound, languages, Services());
    dialog->Init();
    return *dialog;
  }
  SetupControl& C(int id) { return *dialog->Control(id); }

  AdapterList adapters;
  SoundOutputs sound;
  DeviceConfig config;
  // Starts with no adapter chosen; Init has to find the index from the saved identifier.
  int chosen = -1;
  int current = 0;  // the start-up loads the configured language first
  std::vector<int> loaded;
  int webOpened = 0;
  // Declared last and so destroyed first, while the data it works on and the fixture captured by
  // its services still exist.
  std::unique_ptr<SetupDialog> dialog;
};

// The saved choice is the second mode at 75 Hz with 4 samples, so most boxes must show something
// other than their first entry. The rate and antialias items carry their real value as data, with
// a phrase as entry 0 for the default rate and for no multisampling.
TEST_F(SetupDialogTest, InitFillsEveryListFromTheConfiguration) {
  Open();
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(Texts(C(kSetupAdapter)), (std::vector<std::u16string>{u"First display", u"Second display"}));
  EXPECT_EQ(C(kSetupAdapter).selection, 0);
  EXPECT_EQ(Texts(C(kSetupMode)), (std::vector<std::u16string>{u"800 x 600 x 16", u"1024 x 768 x 32"}));
  EXPECT_EQ(C(kSetupMode).selection, 1);
  EXPECT_EQ(Texts(C(kSetupRefresh)), (std::vector<std::u16string>{u"L0 #859", u"60 Hz", u"75 Hz"}));
  EXPECT_EQ(C(kSetupRefresh).Selected()->data, 75);
  EXPECT_EQ(Texts(C(kSetupAntialias)), (std::vector<std::u16string>{u"L0 #853", u"2 L0 #854", u"4 L0 #854"}));
  EXPECT_EQ(C(kSetupAntialias).Selected()->data, 4);
  EXPECT_EQ(C(kSetupAnisotropy).rangeMax, 16);
  EXPECT_EQ(C(kSetupAnisotropy).position, 8);
  EXPECT_EQ(Texts(C(kSetupAspect)), (std::vector<std::u16string>{u"4:3", u"16:10", u"16:9", u"5:4"}));
  EXPECT_EQ(Texts(C(kSetupMixingRate)),
            (std::vector<std::u16string>{u"11 khz", u"22 khz", u"44 khz", u"48 khz"}));
  EXPECT_EQ(C(kSetupMixingRate).selection, 2);
  EXPECT_EQ(Texts(C(kSetupSpeaker)).front(), u"L0 #866");
  EXPECT_EQ(Texts(C(kSetupSpeaker)).back(), u"L0 #871");
  EXPECT_EQ(C(kSetupSpeaker).selection, 1);
  EXPECT_EQ(Texts(C(kSetupOutput)), (std::vector<std::u16string>{u"OpenAL", u"NoSound"}));
  EXPECT_EQ(C(kSetupOutput).Selected()->data, kSoundOutputOpenAl);
  EXPECT_EQ(Texts(C(kSetupDriver)), (std::vector<std::u16string>{u"Speakers", u"Headset"}));
  EXPECT_EQ(Texts(C(kSetupLanguage)), (std::vector<std::u16string>{u"English", u"Deutsch"}));
  EXPECT_TRUE(C(kSetupLanguage).enabled);
  EXPECT_TRUE(C(kSetupTripleBuffer).checked);
  EXPECT_TRUE(C(kSetupPostProcessing).checked);
  EXPECT_FALSE(C(kSetupHardware3d).checked);
  // Init loads the phrases of the configured language once, even though the table already starts
  // with that language.
  EXPECT_EQ(loaded, std::vector<int>{0});
  // Every text of a phrase comes from the table.
  const std::pair<int, const char16_t*> texts[] = {
      {kSetupPlay, u"L0 #875"},          {kSetupQuit, u"L0 #876"},         {kSetupLanguageGroup, u"L0 #847"},
      {kSetupVideoGroup, u"L0 #848"},    {kSetupAdapterGroup, u"L0 #849"}, {kSetupModeGroup, u"L0 #850"},
      {kSetupAnisotropyGroup, u"L0 #851"}, {kSetupAntialiasGroup, u"L0 #852"}, {kSetupRefreshGroup, u"L0 #858"},
      {kSetupAspectGroup, u"L0 #2223"},  {kSetupTripleBuffer, u"L0 #860"}, {kSetupPostProcessing, u"L0 #2202"},
      {kSetupAudioGroup, u"L0 #862"},    {kSetupOutputGroup, u"L0 #863"},  {kSetupDriverGroup, u"L0 #873"},
      {kSetupSpeakerGroup, u"L0 #865"},  {kSetupMixingRateGroup, u"L0 #872"}, {kSetupHardware3d, u"L0 #874"},
  };
  for (const auto& [id, text] : texts) EXPECT_EQ(C(id).text, text) << id;
}

// The first output loses its drivers and must vanish from the list, so the configuration is moved
// to the output that remains. With a single language there is nothing to choose, and both the
// combo and its group are disabled.
TEST_F(SetupDialogTest, OutputsWithoutDriversAreLeftOutAndOneLanguageDisablesItsCombo) {
  sound.outputs[0].drivers.clear();
  config.soundOutput = kSoundOutputNone;
  config.driverName = "NoSound";
  Open({0});
  EXPECT_EQ(Texts(C(kSetupOutput)), std::vector<std::u16string>{u"NoSound"});
  EXPECT_EQ(Texts(C(kSetupDriver)), std::vector<std::u16string>{u"NoSound"});
  EXPECT_FALSE(C(kSetupLanguage).enabled);
  EXPECT_FALSE(C(kSetupLanguageGroup).enabled);
}

TEST_F(SetupDialogTest, AnUnknownSavedAdapterShowsTheChosenOne) {
  // No saved identifier matches (first run): the start-up has chosen the
  // first adapter, and the list must show what PLAY will keep.
  config.adapterId.fill(0x33);
  chosen = 0;
  Open();
  EXPECT_EQ(C(kSetupAdapter).selection, 0);
  EXPECT_EQ(Texts(C(kSetupMode)), (std::vector<std::u16string>{u"800 x 600 x 16", u"1024 x 768 x 32"}));
  // PLAY replaces the unknown identifier with that of the adapter shown, so the next start finds a
  // match.
  dialog->Press(kSetupPlay);
  EXPECT_EQ(config.adapterId, adapters[0].identifier);
}

// The second adapter allows an anisotropy of 1 at most, so the trackbar shrinks to 1..1 and the
// saved 8 drops to 1. The configuration follows immediately, without PLAY.
TEST_F(SetupDialogTest, AnotherAdapterRefillsModesAndTheTrackbar) {
  Open();
  dialog->Select(kSetupAdapter, 1);
  EXPECT_EQ(chosen, 1);
  EXPECT_EQ(Texts(C(kSetupMode)), std::vector<std::u16string>{u"640 x 480 x 32"});
  EXPECT_EQ(C(kSetupAnisotropy).rangeMin, 1);
  EXPECT_EQ(C(kSetupAnisotropy).rangeMax, 1);
  EXPECT_EQ(C(kSetupAnisotropy).position, 1);
  EXPECT_EQ(config.anisotropy, 1);
  // Its only mode offers the default rate and no multisampling.
  EXPECT_EQ(Texts(C(kSetupRefresh)), std::vector<std::u16string>{u"L0 #859"});
  EXPECT_EQ(config.refreshRate, 0);
  EXPECT_EQ(config.multisample, 0);
  // Back on the first adapter its own choice returns.
  dialog->Select(kSetupAdapter, 0);
  EXPECT_EQ(C(kSetupMode).selection, 1);
  EXPECT_EQ(C(kSetupAnisotropy).rangeMax, 16);
}

// The first mode offers 60 Hz and no multisampling. The saved 75 Hz falls back to entry 0, the
// default rate, and not to the nearest rate; the 4 samples fall back to none. Both the
// configuration and the adapter's own record must follow, or returning to the adapter would
// restore a rate the mode lacks.
TEST_F(SetupDialogTest, AModeWithoutTheRateFallsBackToTheFirstEntry) {
  Open();
  dialog->Select(kSetupMode, 0);
  EXPECT_EQ(adapters[0].modeIndex, 0);
  EXPECT_EQ(C(kSetupRefresh).selection, 0);
  EXPECT_EQ(Texts(C(kSetupRefresh)), (std::vector<std::u16string>{u"L0 #859", u"60 Hz"}));
  EXPECT_EQ(config.refreshRate, 0);
  EXPECT_EQ(adapters[0].refreshRate, 0);
  EXPECT_EQ(Texts(C(kSetupAntialias)), std::vector<std::u16string>{u"L0 #853"});
  EXPECT_EQ(config.multisample, 0);
}

// Rate and antialias store the data of the item, so index 1 gives 60 and 2. Speaker, mixing rate
// and aspect store the index itself, and the driver stores both its index and its name.
TEST_F(SetupDialogTest, SelectionsStoreTheirValues) {
  Open();
  dialog->Select(kSetupRefresh, 1);
  EXPECT_EQ(config.refreshRate, 60);
  EXPECT_EQ(adapters[0].refreshRate, 60);
  dialog->Select(kSetupAntialias, 1);
  EXPECT_EQ(config.multisample, 2);
  EXPECT_EQ(adapters[0].multisample, 2);
  dialog->Select(kSetupSpeaker, 5);
  EXPECT_EQ(config.speakerIndex, 5);
  dialog->Select(kSetupMixingRate, 3);
  EXPECT_EQ(config.mixingRateIndex, 3);
  dialog->Select(kSetupAspect, 2);
  EXPECT_EQ(config.aspect, 2);
  dialog->Select(kSetupDriver, 1);
  EXPECT_EQ(config.soundDriver, 1);
  EXPECT_EQ(config.driverName, "Headset");
  // An item that does not exist changes nothing.
  dialog->Select(kSetupAspect, 4);
  dialog->Select(kSetupAspect, -1);
  EXPECT_EQ(config.aspect, 2);
  // The release position is limited to the range of the current adapter: 40 becomes 16.
  dialog->ReleaseTrackbar(40);
  EXPECT_EQ(config.anisotropy, 16);
  EXPECT_EQ(adapters[0].anisotropy, 16);
}

// Selecting the output that is already active must not reset the driver. A different output has
// its own driver list, so the old index and name are replaced by those of its first entry.
TEST_F(SetupDialogTest, AnotherOutputTakesItsFirstDriver) {
  Open();
  dialog->Select(kSetupDriver, 1);
  dialog->Select(kSetupOutput, 0);  // the same output keeps the driver
  EXPECT_EQ(config.driverName, "Headset");
  dialog->Select(kSetupOutput, 1);
  EXPECT_EQ(config.soundOutput, kSoundOutputNone);
  EXPECT_EQ(config.soundDriver, 0);
  EXPECT_EQ(config.driverName, "NoSound");
  EXPECT_EQ(Texts(C(kSetupDriver)), std::vector<std::u16string>{u"NoSound"});
  EXPECT_EQ(C(kSetupDriver).selection, 0);
}

// Changing the language rebuilds the texts but keeps each selection and its data. Speaker texts
// count up from phrase 866, so item 4 shows 870, and the antialias entry keeps its number in front
// of the new phrase.
TEST_F(SetupDialogTest, AnotherLanguageReappliesEveryText) {
  Open();
  dialog->Select(kSetupSpeaker, 4);
  dialog->Select(kSetupLanguage, 1);
  EXPECT_EQ(config.language, 1);
  EXPECT_EQ(loaded, (std::vector<int>{0, 1}));
  EXPECT_EQ(C(kSetupPlay).text, u"L1 #875");
  EXPECT_EQ(C(kSetupSpeaker).items[4].text, u"L1 #870");
  EXPECT_EQ(C(kSetupSpeaker).selection, 4);
  EXPECT_EQ(C(kSetupRefresh).items[0].text, u"L1 #859");
  EXPECT_EQ(C(kSetupRefresh).Selected()->data, 75);
  EXPECT_EQ(C(kSetupAntialias).items[1].text, u"2 L1 #854");
}

TEST_F(SetupDialogTest, PlayTakesTheChecksAndTheChosenMode) {
  Open();
  dialog->SetChecked(kSetupTripleBuffer, false);
  dialog->SetChecked(kSetupHardware3d, true);
  dialog->Select(kSetupAdapter, 1);
  // The result stays open through selections and the web link; PLAY and QUIT are the buttons that
  // set it.
  EXPECT_EQ(dialog->result(), SetupDialog::kOpen);
  dialog->Press(kSetupWebLink);
  EXPECT_EQ(webOpened, 1);
  EXPECT_EQ(dialog->result(), SetupDialog::kOpen);
  dialog->Press(kSetupPlay);
  EXPECT_EQ(dialog->result(), SetupDialog::kPlay);
  EXPECT_EQ(config.tripleBuffer, 0);
  EXPECT_EQ(config.postProcessing, 1);
  EXPECT_EQ(config.hardware3d, 1);
  // The identifier and the screen size come from the adapter selected last and its one mode, not
  // from the 1024 x 768 that the configuration started with.
  EXPECT_EQ(config.adapterId, adapters[1].identifier);
  EXPECT_EQ(config.width, 640);
  EXPECT_EQ(config.height, 480);
  EXPECT_EQ(config.colorBits, 32);
  // What PLAY stores fits the machine.
  int checked = -1;
  // Check also reports which adapter the configuration belongs to. Starting from -1 shows that the
  // index 1 was really written.
  EXPECT_TRUE(config.Check({0, 1}, sound, adapters, &checked));
  EXPECT_EQ(checked, 1);
}

// A saved block with a good header and fields outside every list: each box
// shows a choice, and PLAY writes a block that reads back as it is.
TEST_F(SetupDialogTest, ABlockWithBadFieldsShowsAChoiceInEveryBox) {
  std::vector<uint8_t> bytes = config.Serialize();
  // The header is left alone, so Parse accepts the block even though these fields hold a number
  // far outside any list. Bringing them back into range is left to the dialog.
  for (size_t offset : {4, 8, 92, 100, 136, 140, 144}) StoreLE32(bytes.data() + offset, 0x7FFFFFFFu);
  ASSERT_TRUE(config.Parse(bytes.data(), bytes.size()));
  Open();
  // A selection of -1 would mean an empty box, so each list must have settled on an existing item.
  for (int id : {kSetupLanguage, kSetupAdapter, kSetupMode, kSetupRefresh, kSetupAntialias, kSetupAspect, kSetupOutput,
                 kSetupDriver, kSetupSpeaker, kSetupMixingRate})
    EXPECT_GE(C(id).selection, 0) << id;
  EXPECT_EQ(C(kSetupOutput).Selected()->data, kSoundOutputOpenAl);
  EXPECT_EQ(C(kSetupDriver).Selected()->text, u"Speakers");
  dialog->Press(kSetupPlay);
  const std::vector<uint8_t> saved = config.Serialize();
  DeviceConfig again;
  ASSERT_TRUE(again.Parse(saved.data(), saved.size()));
  // Comparing the bytes of a second round trip shows that the repaired values are stable, and
  // Check below confirms that they also fit the machine. The adapter index is not wanted there, so
  // null is passed.
  EXPECT_EQ(again.Serialize(), saved);
  EXPECT_TRUE(config.Check({0, 1}, sound, adapters, nullptr));
}

TEST_F(SetupDialogTest, QuitLeavesTheConfigurationAlone) {
  Open();
  // Taken after Init, so adjustments made while opening do not count; the comparison covers the
  // changed check box and QUIT.
  const std::vector<uint8_t> before = config.Serialize();
  dialog->SetChecked(kSetupPostProcessing, false);
  dialog->Press(kSetupQuit);
  EXPECT_EQ(dialog->result(), SetupDialog::kQuit);
  EXPECT_EQ(config.Serialize(), before);
}

}  // namespace
}  // namespace vv
