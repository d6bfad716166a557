/*
 * Checks how the game's options are formatted, saved, read back, clamped, upgraded and refused,
 * using a real Lua state and real files in a temporary folder. The fixture registers a settings
 * store in that state, so a test can change a value through script text, a C++ field or the file
 * on disk and then look for it in the others. Saved files are compared whole with one reference
 * text, patched where a test expects a difference, so an unexpected change in another line fails
 * too. The last tests cover the rules shared with the property database and the quoting of text
 * values.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "TempDir.h"
#include "app/SettingsStore.h"
#include "core/PropertyDb.h"
#include "core/PropertyDbFile.h"
#include "core/PropertyDbSource.h"
#include "script/ScriptHost.h"

namespace vv {
namespace {

// options.cfg as the game writes it for the default settings.
const char kDefaultOptions[] =
    "\n\n"
    "Settings.Version.Settings = 15 \t\t\t--[0 .. 1000000]\n"
    "Settings.Game.ImperialUnits = FALSE\n"
    "Settings.Game.OverlayGauges = TRUE\n"
    "Settings.Game.IngameMap = TRUE\n"
    "Settings.Game.Ragdoll = TRUE\n"
    "Settings.Game.ManualTransmission = FALSE\n"
    "Settings.Game.DefaultPlayerName = \"PLAYER\"\n"
    "Settings.Game.Camera = 0 \t\t\t--[0 .. 9]\n"
    "Settings.Game.Hud = 0 \t\t\t--[0 .. 4]\n"
    "Settings.Game.ShowBonus = TRUE\n"
    "Settings.Game.ShowTutorials = TRUE\n"
    "Settings.Control.ControllerGuid = \"00000000000000000000000000000000\"\n"
    "Settings.Control.Controller = 0 \t\t\t--[0 .. 2]\n"
    "Settings.Control.ForceFeedback = TRUE\n"
    "Settings.Control.ForceMagnitude = 100 \t\t\t--[0 .. 100]\n"
    "Settings.Control.ControllerSensitivity = 90 \t\t\t--[0 .. 100]\n"
    "Settings.Control.ControllerDeadzone = 0 \t\t\t--[0 .. 100]\n"
    "Settings.Control.ControllerSaturation = 90 \t\t\t--[0 .. 100]\n"
    "Settings.Control.ControllerLayout = 0 \t\t\t--[0 .. 10]\n"
    "Settings.Control.DigitalCenteringSpeed = 0.9990 \t\t\t--[ 0.0 .. 100.0]\n"
    "Settings.Control.DigitalSteeringMaxSpeed = 1.8500 \t\t\t--[ 0.0 .. 100.0]\n"
    "Settings.Control.DigitalSteeringMinSpeed = 1.2500 \t\t\t--[ 0.0 .. 100.0]\n"
    "Settings.Visual.AlphaBlend = TRUE\n"
    "Settings.Visual.SunFlare = TRUE\n"
    "Settings.Visual.TextureQuality = 2 \t\t\t--[0 .. 4]\n"
    "Settings.Visual.TrackDetail = 2 \t\t\t--[0 .. 2]\n"
    "Settings.Visual.PS2MotionBlurIngame = 32 \t\t\t--[0 .. 255]\n"
    "Settings.Visual.Visibility = 100 \t\t\t--[0 .. 100]\n"
    "Settings.Audio.InterfaceMusicVolume = 50 \t\t\t--[0 .. 100]\n"
    "Settings.Audio.InterfaceSfxVolume = 80 \t\t\t--[0 .. 100]\n"
    "Settings.Audio.IngameMusicVolume = 50 \t\t\t--[0 .. 100]\n"
    "Settings.Audio.IngameSfxVolume = 80 \t\t\t--[0 .. 100]\n"
    "Settings.Audio.DopplerEffects = FALSE\n"
    "Settings.Audio.ChannelMode = 0 \t\t\t--[0 .. 2]\n"
    "Settings.Network.Port = 23756 \t\t\t--[0 .. 65536]\n"
    "Settings.Network.BroadcastPort = 23757 \t\t\t--[0 .. 65536]\n"
    "Settings.Network.MutePlayerVoice = TRUE\n"
    "Settings.Network.MuteVoiceIngame = FALSE\n"
    "Settings.Network.VoiceOutputVolume = 80 \t\t\t--[0 .. 100]\n"
    "Settings.Network.VoiceTalkingLevel = 15.0000 \t\t\t--[ 0.0 .. 90.0]\n"
    "Settings.Network.VoiceJitterMaxDelay = 10 \t\t\t--[0 .. 100]\n"
    "Settings.Network.VoiceJitterMaxVariation = 10 \t\t\t--[0 .. 100]\n"
    "Settings.Network.VoiceJitterInitialVariation = 2 \t\t\t--[0 .. 100]\n";

// The same file's text with some lines replaced.
std::string DefaultsWith(std::initializer_list<std::pair<std::string, std::string>> lines) {
  // Each pair is applied to the text left by the pairs before it, and just the first match is
  // replaced. The search text therefore has to name its key: "= TRUE" alone would hit
  // OverlayGauges, the first line that contains it.
  std::string text = kDefaultOptions;
  for (const auto& [from, to] : lines) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // A pattern that is not found fails the test above but does not stop it. The guard is needed
    // because replace() throws when the position is npos.
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

// Gives each test a restarted Lua state with store_ behind its `Settings` table, and a file path
// in a fresh temporary folder. The members are destroyed after TearDown, so store_ and dir_ still
// exist while the host is released.
class SettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    host_ = ScriptHost::Acquire();
    // Restarting drops globals and changed tables that an earlier test left in the shared host.
    // The state pointer is fetched afterwards, and the table is registered in that state. If the
    // restart fails, the test body does not run.
    ASSERT_TRUE(host_->Restart());
    L = host_->State();
    store_.RegisterScriptTable(L);
    path_ = dir_ / "SaveGame/options.cfg";
  }
  void TearDown() override { ScriptHost::Release(); }

  // The chunk name "=test" makes Lua begin its messages with "test:1:", which the error texts
  // expected further down rely on. A failed ASSERT here leaves this helper but not the test that
  // called it.
  void Run(const std::string& text) {
    ASSERT_EQ(host_->RunBuffer(text.data(), text.size(), "=test"), 0) << text;
  }
  // The value travels through the global `result`, because Run hands back no values. tostring()
  // turns nil and booleans into text that can be compared, such as "nil" and "true". The C string
  // belongs to Lua, so it is copied before the pop.
  std::string Eval(const std::string& expression) {
    Run("result = tostring(" + expression + ")");
    lua_getglobal(L, "result");
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    return text;
  }

  ScriptHost* host_ = nullptr;
  lua_State* L = nullptr;
  SettingsStore store_;
  test::TempDir dir_;
  std::string path_;
};

// Loading a missing file is no error: the defaults are taken and nothing is written to disk. The
// save that follows must match the reference text byte for byte, including tabs and range notes.
TEST_F(SettingsTest, FirstRunTakesTheDefaultsAndTheFirstSaveWritesThem) {
  store_.LoadOptions(path_.c_str(), L);
  EXPECT_EQ(store_.version, 15);
  EXPECT_FALSE(std::filesystem::exists(path_));
  store_.SaveOptions(path_.c_str());  // makes the missing folder too
  EXPECT_EQ(test::ReadWholeFile(path_), kDefaultOptions);
}

TEST_F(SettingsTest, ASaveOfUnchangedOptionsLeavesTheFileAndAnyDifferenceIsSaved) {
  // A save replaces the file by renaming a new one over it: a kept file
  // keeps its inode.
  auto inode = [this] {
    // Zero stands for a file that cannot be examined. The ASSERT below rules it out for the first
    // save, so the later comparison cannot succeed on two missing files.
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  store_.LoadOptions(path_.c_str(), L);
  store_.SaveOptions(path_.c_str());
  const ino_t first = inode();
  ASSERT_NE(first, ino_t(0));
  // A save that finds nothing to change still reports success.
  EXPECT_TRUE(store_.SaveOptions(path_.c_str()));
  EXPECT_EQ(inode(), first);

  // A file of the same length that differs in one byte, and one that is
  // only the options' beginning, are both written again.
  std::string edited = kDefaultOptions;
  // "Camera = 0" has its digit at index 9, so the line becomes "Camera = 7" and the file keeps its
  // length. Comparing sizes alone would miss this change.
  edited[edited.find("Camera = 0") + 9] = '7';
  // Neither text is loaded, so the store still holds the defaults, and the save has to put them
  // back over what is on disk. The 100-byte prefix catches a comparison that stops at the end of
  // the shorter text.
  for (const std::string& onDisk : {edited, std::string(kDefaultOptions).substr(0, 100)}) {
    dir_.Write("SaveGame/options.cfg", onDisk);
    EXPECT_TRUE(store_.SaveOptions(path_.c_str()));
    EXPECT_EQ(test::ReadWholeFile(path_), kDefaultOptions);
  }
  // Setting the C++ field is enough: the saved text is made from the store's current fields, with
  // no script involved.
  store_.camera = 4;
  store_.SaveOptions(path_.c_str());
  EXPECT_EQ(test::ReadWholeFile(path_), DefaultsWith({{"Camera = 0 ", "Camera = 4 "}}));
}

// Sends good, out-of-range and wrongly typed values through the script table, checks the fields,
// then the saved file, then a second store that loads that file.
TEST_F(SettingsTest, ScriptAssignmentsAreClampedAndTheFileReadsBack) {
  store_.LoadOptions(path_.c_str(), L);
  // Numbers outside a range move to its nearest end: 12 becomes 9 for the camera, -5 becomes 0, 95
  // becomes 90 and 70000.7 becomes 65536. TRUE and FALSE are globals, not Lua keywords, and work
  // beside true and false. The string "3" is accepted as a number. The unknown key and the Dev
  // entry raise no error, and neither appears in the saved file.
  Run(R"(
    Settings.Game.Camera = 12
    Settings.Audio.IngameSfxVolume = -5
    Settings.Game.Ragdoll = false
    Settings.Game.ManualTransmission = true
    Settings.Audio.DopplerEffects = TRUE
    Settings.Visual.SunFlare = FALSE
    Settings.Game.Hud = "3"
    Settings.Visual.TrackDetail = true
    Settings.Control.DigitalCenteringSpeed = 2.5
    Settings.Network.VoiceTalkingLevel = 95
    Settings.Network.Port = 70000.7
    Settings.Game.DefaultPlayerName = 'Ann "Ace" \\ Smith-Jones'
    Settings.Control.ControllerGuid = "000102030405060708090a0b0c0d0e0f"
    Settings.Game.NoSuchKey = 5
    Settings.Dev.Anything = 1
  )");
  EXPECT_EQ(store_.camera, 9);
  EXPECT_EQ(store_.sfxVolume, 0);
  EXPECT_EQ(store_.ragdoll, 0);
  EXPECT_EQ(store_.manualTransmission, 1);  // Lua's true counts as true
  EXPECT_EQ(store_.hud, 3);
  EXPECT_EQ(store_.trackDetail, 0);  // a boolean is no number
  EXPECT_EQ(store_.port, 65536);
  // Lua reads the doubled backslash as one. Fifteen characters up to "Smi" fit, and the
  // terminating zero takes the sixteenth byte.
  EXPECT_STREQ(store_.defaultPlayerName, "Ann \"Ace\" \\ Smi");  // cut to its 16 bytes
  // The text lists the bytes in reverse order: its last pair, 0f, is stored at index 0 and its
  // first pair, 00, at index 15.
  EXPECT_EQ(store_.Control().guid[0], 0x0F);
  EXPECT_EQ(store_.Control().guid[15], 0x00);

  store_.SaveOptions(path_.c_str());
  // One assignment to IngameSfxVolume changes two lines, as both volume keys are written from the
  // same field. Quotes and the backslash in the name are escaped in the file, so the cut name
  // appears longer there than in memory.
  std::string expected = DefaultsWith({
      {"Ragdoll = TRUE", "Ragdoll = FALSE"},
      {"ManualTransmission = FALSE", "ManualTransmission = TRUE"},
      {"\"PLAYER\"", "\"Ann \\\"Ace\\\" \\\\ Smi\""},
      {"Camera = 0 ", "Camera = 9 "},
      {"Hud = 0 ", "Hud = 3 "},
      {"00000000000000000000000000000000", "000102030405060708090a0b0c0d0e0f"},
      {"DigitalCenteringSpeed = 0.9990", "DigitalCenteringSpeed = 2.5000"},
      {"SunFlare = TRUE", "SunFlare = FALSE"},
      {"TrackDetail = 2 ", "TrackDetail = 0 "},
      {"InterfaceSfxVolume = 80", "InterfaceSfxVolume = 0"},
      {"IngameSfxVolume = 80", "IngameSfxVolume = 0"},
      {"DopplerEffects = FALSE", "DopplerEffects = TRUE"},
      {"Port = 23756 ", "Port = 65536 "},
      {"VoiceTalkingLevel = 15.0000", "VoiceTalkingLevel = 90.0000"},
  });
  EXPECT_EQ(test::ReadWholeFile(path_), expected);

  // A new record reads back what was written, through the same script table.
  SettingsStore reread;
  // Registering the second store in the same Lua state directs the file's assignments to it.
  // Without this step the load could not fill its fields.
  reread.RegisterScriptTable(L);
  reread.LoadOptions(path_.c_str(), L);
  // FormatOptions gives the text a save would write, so one comparison covers all the saved
  // options without another file.
  EXPECT_EQ(reread.FormatOptions(), expected);
  EXPECT_STREQ(reread.defaultPlayerName, "Ann \"Ace\" \\ Smi");
  EXPECT_EQ(reread.Control().guid[1], 0x0E);
}

// Covers what scripts see when they read: booleans as Lua booleans, whole floats without decimals,
// and nil for an unknown key. The range functions take "Category.Key" without the leading
// "Settings." and answer 0 for a name they do not find, so 'Port' without its category gives 0
// instead of 65536.
TEST_F(SettingsTest, ReadingSettingsAndTheirRanges) {
  store_.LoadOptions(path_.c_str(), L);
  EXPECT_EQ(Eval("Settings.Game.Camera"), "0");
  EXPECT_EQ(Eval("Settings.Game.Ragdoll"), "true");
  EXPECT_EQ(Eval("Settings.Game.DefaultPlayerName"), "PLAYER");
  EXPECT_EQ(Eval("Settings.Network.VoiceTalkingLevel"), "15");
  EXPECT_EQ(Eval("Settings.Game.Nothing"), "nil");
  EXPECT_EQ(Eval("Settings.Game.Category"), "Game");
  EXPECT_EQ(Eval("Settings.GetValueMax('Network.Port')"), "65536");
  EXPECT_EQ(Eval("Settings.GetValueMin('Control.DigitalCenteringSpeed')"), "0");
  EXPECT_EQ(Eval("Settings.GetValueMax('Network.VoiceTalkingLevel')"), "90");
  EXPECT_EQ(Eval("Settings.GetValueMin('Network.Nothing')"), "0");
  EXPECT_EQ(Eval("Settings.GetValueMax('Port')"), "0");
  // A table used as a key cannot become a name, so the read must raise an error. pcall returns
  // false and the message, and select(2, ...) keeps the message.
  EXPECT_EQ(Eval("select(2, pcall(function() return Settings.Game[{}] end))"),
            "test:1: Settings::index or table not stringable");
  // Here the key is good but the table is not: an empty table that borrows the category's
  // metatable reaches the same assignment handler. It has to be refused with an error instead of
  // being taken for a category.
  EXPECT_EQ(Eval("select(2, pcall(function() local t = setmetatable({}, getmetatable(Settings.Game)); t.Camera = 1 end))"),
            "test:1: Settings::index or table not stringable");
}

// The file gives the two music keys different values. Its lines run in order, so the later 70
// replaces the 10, and the next save writes 70 under both keys.
TEST_F(SettingsTest, TheTwoVolumeKeysShareOneValue) {
  const std::string text =
      "Settings.Version.Settings = 15\n"
      "Settings.Audio.InterfaceMusicVolume = 10\n"
      "Settings.Audio.IngameMusicVolume = 70\n";
  dir_.Write("SaveGame/options.cfg", text);
  store_.LoadOptions(path_.c_str(), L);
  EXPECT_EQ(store_.musicVolume, 70);
  EXPECT_EQ(test::ReadWholeFile(path_), text);  // the version is current: not rewritten
  store_.SaveOptions(path_.c_str());
  EXPECT_EQ(test::ReadWholeFile(path_), DefaultsWith({{"InterfaceMusicVolume = 50", "InterfaceMusicVolume = 70"},
                                                      {"IngameMusicVolume = 50", "IngameMusicVolume = 70"}}));
}

// Version 14 is below the current 15, so loading alone rewrites the file. Hud keeps the 2 it was
// given, and the keys missing from the old file appear with their defaults.
TEST_F(SettingsTest, AnOlderFileIsUpgradedAndRewritten) {
  dir_.Write("savegame/options.cfg",  // another case: the same folder
             "Settings.Version.Settings = 14\nSettings.Game.Hud = 2\n");
  store_.LoadOptions(path_.c_str(), L);
  EXPECT_EQ(store_.version, 15);
  EXPECT_EQ(test::ReadWholeFile(dir_ / "savegame/options.cfg"), DefaultsWith({{"Hud = 0 ", "Hud = 2 "}}));
}

// Each text sets the camera to 3 before its fault. The camera must be 0 afterwards, which shows
// that a file failing halfway leaves none of its earlier assignments behind. The refused text has
// to survive unchanged under the name given in the message.
TEST_F(SettingsTest, AFileThatDoesNotLoadIsMovedAsideAndTheDefaultsAreTaken) {
  struct Case {
    std::string text;
    const char* says;
  };
  // The oversized text has 25 bytes in its first line, 70000 dashes and a newline, 70026 in all.
  // The dashes form a Lua comment, so the script itself is valid and its size is the sole reason
  // to refuse it.
  const Case cases[] = {
      {"Settings.Game.Camera = 3\nSettings.Game.Hud = = 2\n", "unexpected symbol"},
      {"Settings.Game.Camera = 3\nSettings.Nothing.Key = 1\n", "attempt to index"},
      // A file that never ends or fills the script memory must not hang or
      // stop the start, nor leave the memory taken.
      {"Settings.Game.Camera = 3\nwhile true do end\n", "instruction budget exceeded"},
      {"Settings.Game.Camera = 3\nlocal t, i = {}, 0\nwhile true do i = i + 1 t[i] = 'setting ' .. i end\n",
       "more script memory"},
      // Nor may it read other files (a missing one is fatal) or load itself.
      {"Settings.Game.Camera = 3\ndofile('elsewhere.lua')\n", "attempt to call global 'dofile'"},
      {"Settings.Game.Camera = 3\nSettings.LoadSettings()\n", "attempt to call field 'LoadSettings'"},
      // Nor save: a loop of saves would rewrite the player's file and flush
      // the disk hundreds of thousands of times before the game starts.
      {"Settings.Game.Camera = 3\nfor i = 1, 100000 do Settings.SaveSettings() end\n",
       "attempt to call field 'SaveSettings'"},
      // A file far larger than the game writes is not run at all.
      {"Settings.Game.Camera = 3\n" + std::string(70000, '-') + "\n", "70026 bytes, more than the 65536"},
      // Pattern matching would run long uncounted: strings have no methods.
      {"Settings.Game.Camera = 3\nlocal s = ('a'):rep(100000)\n", "attempt to index a string value"},
  };
  const int memoryBefore = lua_gc(L, LUA_GCCOUNT, 0);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Written anew on each turn, because the load before it moved the file away.
    dir_.Write("SaveGame/options.cfg", c.text);
    testing::internal::CaptureStderr();
    store_.LoadOptions(path_.c_str(), L);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    ++n;
    // The set-aside files pile up in one folder: the first is "options.cfg.bad", the next
    // "options.cfg.bad2", then "options.cfg.bad3".
    std::string aside = path_ + ".bad" + (n == 1 ? "" : std::to_string(n));  // an earlier one is kept
    EXPECT_NE(said.find(aside), std::string::npos) << said;
    EXPECT_EQ(test::ReadWholeFile(aside), c.text);
    EXPECT_FALSE(std::filesystem::exists(path_));
    EXPECT_EQ(store_.camera, 0);
    EXPECT_EQ(store_.version, 15);
  }
  // LUA_GCCOUNT is in kilobytes. The margin of 256 allows for small leftovers, but not for the
  // table that the endless loop filled.
  EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0), memoryBefore + 256);  // kilobytes
  // The shared state still runs scripts after all the failures, and the camera reads as the number
  // 0.
  EXPECT_EQ(Eval("Settings.Game.Camera + 1"), "1");
  EXPECT_EQ(Eval("('ab'):rep(2)"), "abab");  // the methods are back afterwards
}

// A settings file of terabytes (sparse on disk) is refused by its size
// before any of it is read: reading it whole first would take the memory
// and the time of its size.
TEST_F(SettingsTest, AHugeFileIsRefusedByItsSizeUnread) {
  dir_.Write("SaveGame/options.cfg", "Settings.Game.Camera = 3\n");
  // 1 << 41 is 2199023255552, the size quoted in the message. The file still begins with a valid
  // line, so running even that much of it would leave the camera at 3.
  std::filesystem::resize_file(path_, uint64_t(1) << 41);
  testing::internal::CaptureStderr();
  store_.LoadOptions(path_.c_str(), L);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("2199023255552 bytes, more than the 65536"), std::string::npos) << said;
  EXPECT_EQ(std::filesystem::file_size(path_ + ".bad"), uint64_t(1) << 41);
  EXPECT_EQ(store_.camera, 0);
}

// What the file does to its `Settings` and `math` stays with it: the game's
// scripts keep theirs whole, and the race's random sequence is not moved.
TEST_F(SettingsTest, TheOptionsFileChangesNothingTheScriptsShare) {
  // The assignment to the camera comes before the file destroys its own tables, so the 3 must be
  // kept. The empty error output shows that the whole text ran, including the last lines.
  dir_.Write("SaveGame/options.cfg",
             "Settings.Version.Settings = 15\nSettings.Game.Camera = 3\nmath.floor = nil\nmath = nil\n"
             "Settings.SaveSettings = nil\nSettings.Game = nil\nSettings = nil\n");
  testing::internal::CaptureStderr();
  store_.LoadOptions(path_.c_str(), L);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(store_.camera, 3);
  EXPECT_EQ(Eval("math.floor(2.5)"), "2");
  EXPECT_EQ(Eval("Settings.Game.Camera"), "3");
  EXPECT_EQ(Eval("type(Settings.SaveSettings)"), "function");

  dir_.Write("SaveGame/options.cfg", "Settings.Version.Settings = 15\nSettings.Game.Hud = math.random(1, 4)\n");
  testing::internal::CaptureStderr();
  store_.LoadOptions(path_.c_str(), L);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("attempt to call field 'random'"), std::string::npos);
}

TEST_F(SettingsTest, ScriptsLoadAndSaveTheOptionsFile) {
  std::filesystem::path previous = std::filesystem::current_path();
  // Scripts pass no path to SaveSettings and LoadSettings, so the file is found from the working
  // directory. That directory belongs to the whole process and is put back before the checks.
  std::filesystem::current_path(dir_.Path());
  // The save happens while the camera is 4, and the 1 is set afterwards. Loading must therefore
  // bring back 4 from the file; a load that did nothing would leave 1.
  Run("Settings.Game.Camera = 4 Settings.SaveSettings() Settings.Game.Camera = 1");
  EXPECT_EQ(store_.camera, 1);
  Run("Settings.LoadSettings()");
  std::filesystem::current_path(previous);
  EXPECT_EQ(store_.camera, 4);
  EXPECT_TRUE(std::filesystem::exists(path_));
}

// The database is built from source text, turned into its binary form and loaded before
// LoadOptions, after which the rules show its values. The link works both ways: a number written
// to a rule field is read back through the database.
TEST_F(SettingsTest, TheGameRulesShareTheirStorageWithTheDatabase) {
  DbTable root;
  std::string error;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ParsePropertyDbSource("Settings = { GlobalRules = { GhostTimeMs = int(2500), "
                                    "ResetSpeed = float(4.5), TireContactSwitchTimeMs = int(80) } }",
                                    &root, &error))
      << error;
  ASSERT_TRUE(WritePropertyDb(root, &bytes, &error)) << error;
  ASSERT_TRUE(LoadPropertyDbImage(bytes, &error)) << error;
  store_.LoadOptions(path_.c_str(), L);
  EXPECT_EQ(store_.rules.GhostTimeMs, 2500);
  // 4.5 has an exact float representation, so plain equality is sound here.
  EXPECT_EQ(store_.rules.ResetSpeed, 4.5f);
  EXPECT_EQ(store_.rules.TireContactSwitchTimeMs, 80);
  store_.rules.GhostTimeMs = 1200;
  EXPECT_EQ(GetPropertyDb()->GetTable("Settings.GlobalRules")->GetInt("GhostTimeMs"), 1200);
  // The database is global to the process and would otherwise stay loaded for the tests that
  // follow.
  FreePropertyDb();
}

TEST(QuoteOptionText, EscapesWhatWouldNotReadBack) {
  EXPECT_EQ(QuoteOptionText("PLAYER"), "\"PLAYER\"");
  // Lua's numeric escapes are decimal, so the newline, code 10, becomes \010 and code 1 becomes
  // \001. Writing three digits keeps a digit that follows in the text from being read as part of
  // the escape.
  EXPECT_EQ(QuoteOptionText("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\010d\\001\"");
}

}  // namespace
}  // namespace vv
