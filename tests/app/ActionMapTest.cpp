/*
 * Checks the table that binds twenty actions to keys, axes and buttons: its defaults, the binding
 * names, axis scaling, duplicate removal and the 336-byte file it is stored in. A file image built
 * from literal bytes is the reference: Write has to reproduce it, Read has to accept it, and the
 * refusal test feeds Read altered copies of it. The later tests go through the disk, where Save
 * and Load derive the file name from a guid, and end with KeyboardController starting on a map it
 * cannot read.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "InputTestUtil.h"
#include "app/ActionMap.h"
#include "app/KeyboardController.h"

namespace vv {
namespace {

using test::ReadWholeFile;

const uint8_t kZeroGuid[kGuidBytes] = {};
constexpr const char* kKeyboardFile = "Savegame/am00000000000000000000000000000000.dat";

// The default keyboard map's keys by action, as the file stores them.
constexpr char kDefaultKeys[kActionCount] = {0x20, 0x11, 0x2E, 'C', 0x22, 'R', 0x23, 'L', 0x0D, 0x1B,
                                             0x26, 0x28, 0x25, 0x27, 0,    0,   0,    0,   'Z', 'A'};

// The bytes of the default keyboard map with row 12 bound to the Rx axis
// from 0 to -10000, written out by hand.
std::string HandMadeFile() {
  // Four little-endian words: version 0x00010002 (65538), sensitivity 50, dead zone 0, saturation
  // 100. The length 16 is passed because the literal holds zero bytes, and a plain C string would
  // end at the first of them.
  std::string bytes("\x02\x00\x01\x00" "\x32\x00\x00\x00" "\x00\x00\x00\x00" "\x64\x00\x00\x00", 16);
  // A row is 16 bytes: action, code and kind as 32-bit words, then the axis range as two signed
  // 16-bit values, from and to. In row 12 the bytes F0 D8 read as 0xD8F0, which is -10000. Twenty
  // rows after the header give 16 + 20 * 16 = 336 bytes.
  for (int i = 0; i < kActionCount; ++i) {
    if (i == 12) {
      bytes += std::string("\x0C\0\0\0" "\x03\0\0\0" "\x01\0\0\0" "\x00\x00" "\xF0\xD8", 16);
    } else {
      const char row[16] = {char(i), 0, 0, 0, kDefaultKeys[i], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      bytes.append(row, 16);
    }
  }
  return bytes;
}

std::string Bytes(const ActionMap::FileBytes& b) { return std::string(b.begin(), b.end()); }

bool Read(ActionMap& map, const std::string& bytes) {
  return map.Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(ActionMap, DefaultKeyboardMapAndItsNames) {
  ActionMap map;
  EXPECT_EQ(map.sensitivity, 50);
  EXPECT_EQ(map.deadZone, 0);
  EXPECT_EQ(map.saturation, 100);
  // Rows 14 to 17 have no default key: they keep the key kind with code 0 and show as "---".
  const char* names[kActionCount] = {"SPACE", "CONTROL", "DELETE", "C",    "PAGE DOWN", "R",   "END",
                                     "L",     "RETURN",  "ESCAPE", "UP",   "DOWN",      "LEFT", "RIGHT",
                                     "---",   "---",     "---",    "---",  "Z",         "A"};
  for (int i = 0; i < kActionCount; ++i) {
    EXPECT_STREQ(map.Name(i), names[i]) << i;
    EXPECT_EQ(map.Row(i).action, i);
    EXPECT_EQ(map.Row(i).kind, kBindingKey);
  }
}

// An axis is named by its code and by the sign of the range's to end, so -10000 to 10000 is still
// RIGHT. Buttons count from 0 in the code and from 1 in the name.
TEST(ActionMap, BindingNames) {
  struct Case {
    ActionBinding binding;
    const char* name;
  } cases[] = {
      {{0, 'Q', kBindingKey, 0, 0}, "Q"},
      {{0, '7', kBindingKey, 0, 0}, "7"},
      {{0, 0x6F, kBindingKey, 0, 0}, "%"},
      {{0, 0x6E, kBindingKey, 0, 0}, ","},
      {{0, 0x69, kBindingKey, 0, 0}, "NUMPAD 9"},
      {{0, 0x21, kBindingKey, 0, 0}, "PAGE UP"},
      {{0, 0x70, kBindingKey, 0, 0}, "---"},  // F1 has no name
      {{0, 0x61, kBindingKey, 0, 0}, "NUMPAD 1"},
      {{0, 0xBA, kBindingKey, 0, 0}, "---"},
      {{0, 2, kBindingAxis, 0, -10000}, "Z-AXIS LEFT"},
      {{0, 7, kBindingAxis, -10000, 10000}, "V-AXIS RIGHT"},
      {{0, 4, kBindingButton, 0, 0}, "BUTTON 5"},
  };
  ActionMap map;
  for (const Case& c : cases) {
    map.Row(3) = c.binding;
    map.UpdateBindingName(3);
    EXPECT_STREQ(map.Name(3), c.name) << c.binding.code;
  }
}

// The value is (position - from) / (to - from). For the pedal, (5000 - 10000) / (-10000 - 10000) =
// 0.25; for the left binding, 5000 lies on the far side of from and gives -0.5.
TEST(ActionMap, AxisValuesRunFromTheFromEndToTheToEndUnclamped) {
  ActionBinding left{12, 0, kBindingAxis, 0, -10000};
  EXPECT_FLOAT_EQ(left.AxisValue(-5000), 0.5f);
  EXPECT_FLOAT_EQ(left.AxisValue(5000), -0.5f);
  ActionBinding pedal{10, 1, kBindingAxis, 10000, -10000};
  EXPECT_FLOAT_EQ(pedal.AxisValue(5000), 0.25f);
  EXPECT_FLOAT_EQ(pedal.AxisValue(-10000), 1.0f);
}

// The row passed in wins and the others on its input are emptied, keeping their action number. Row
// 11 shows "UP" without a call to UpdateBindingName here, so resolving refreshes its name as well.
TEST(ActionMap, ResolvingDuplicatesEmptiesEveryOtherRowOnTheSameInput) {
  ActionMap map;
  map.Row(11) = {11, 0x26, kBindingKey, 0, 0};  // brake on the accelerator's key
  map.Row(5) = {5, 0x26, kBindingAxis, 0, 0};   // same code, other kind: kept
  map.ResolveDuplicates(11);
  EXPECT_TRUE(map.Row(10).IsEmpty());
  EXPECT_EQ(map.Row(10).action, 10);
  EXPECT_STREQ(map.Name(10), "---");
  EXPECT_STREQ(map.Name(11), "UP");
  EXPECT_EQ(map.Row(5).code, 0x26);

  // Axis bindings match on their range too.
  map.Row(12) = {12, 0, kBindingAxis, 0, -10000};
  // Rows 13 and 0 share axis 0 and the range 0 to 10000, so row 13 goes; row 12 uses the other
  // half of the same axis and stays.
  map.Row(13) = {13, 0, kBindingAxis, 0, 10000};
  map.Row(0) = {0, 0, kBindingAxis, 0, 10000};
  map.ResolveDuplicates(0);
  EXPECT_EQ(map.Row(12).kind, kBindingAxis);
  EXPECT_TRUE(map.Row(13).IsEmpty());
}

TEST(ActionMap, FileBytesMatchTheHandMadeLayoutAndReadBack) {
  ActionMap map;
  map.Row(12) = {12, 3, kBindingAxis, 0, -10000};
  const std::string expected = HandMadeFile();
  ASSERT_EQ(expected.size(), ActionMap::kFileSize);
  EXPECT_EQ(Bytes(map.Write()), expected);

  ActionMap read;
  ASSERT_TRUE(Read(read, expected));
  EXPECT_EQ(Bytes(read.Write()), expected);
  EXPECT_STREQ(read.Name(12), "RX-AXIS LEFT");
}

TEST(ActionMap, AnInvalidFileLeavesTheMapUnchanged) {
  const std::string good = HandMadeFile();
  struct Case {
    const char* what;
    size_t offset;  // where the bad little-endian word goes
    uint32_t value;
  } cases[] = {
      {"older version", 0, 0x10001},
      {"sensitivity above 100", 4, 101},
      {"negative dead zone", 8, 0xFFFFFFFF},
      {"row for another action", 16 + 16 * 3, 4},
      {"key code beyond the key tables", 16 + 16 * 2 + 4, 256},
      {"negative key code", 16 + 16 * 2 + 4, 0xFFFFFFFF},
      {"unknown kind", 16 + 16 * 2 + 8, 3},
      {"axis beyond the eighth", 16 + 16 * 12 + 4, 8},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    // Overwrites one whole word, low byte first. Offset 16 + 16 * row is that row's action; its
    // code follows at + 4 and its kind at + 8.
    for (int i = 0; i < 4; ++i) bad[c.offset + i] = char(c.value >> (8 * i));
    ActionMap map;
    // Values no case's file holds, one in the rows and one in the header. The bad rows come after
    // a good header, so a Read that stored fields before checking the whole file would lose the 7.
    map.Row(0).code = 'Q';
    map.sensitivity = 7;
    EXPECT_FALSE(Read(map, bad)) << c.what;
    EXPECT_EQ(map.Row(0).code, 'Q') << c.what;
    EXPECT_EQ(map.sensitivity, 7) << c.what;
  }

  std::string button = good;
  button[16 + 16 * 2 + 8] = 2;      // row 2 a button ...
  button[16 + 16 * 2 + 4] = char(128);  // ... number 128
  ActionMap map;
  EXPECT_FALSE(Read(map, button));
  std::string emptyRange = good;
  emptyRange[16 + 16 * 12 + 14] = 0;  // axis from 0 to 0
  emptyRange[16 + 16 * 12 + 15] = 0;
  EXPECT_FALSE(Read(map, emptyRange));
  // The size has to match exactly: one byte short and one byte over are both refused.
  EXPECT_FALSE(Read(map, good.substr(0, 335)));
  EXPECT_FALSE(Read(map, good + '\0'));
}

// Several positions may lead to one action, as 10 and 11 do here; a position outside 0 to 14 gives
// -1.
TEST(ActionMap, LayoutPositions) {
  const int expected[ControlLayout::kPositions] = {12, 13, 10, 11, 0, 18, 19, 4, 1, 3, 5, 9, 10, 11, 7};
  for (int p = 0; p < ControlLayout::kPositions; ++p) EXPECT_EQ(ControlLayout::ActionAt(0, p), expected[p]);
  EXPECT_EQ(ControlLayout::ActionAt(0, 15), -1);
  EXPECT_EQ(ControlLayout::ActionAt(0, -1), -1);
}

class ActionMapFile : public test::InGameFolder {};

TEST_F(ActionMapFile, SavesUnderTheSaveFolderAndLoadsBack) {
  EXPECT_EQ(ActionMap::FileName(kZeroGuid), kKeyboardFile);
  // The guid's bytes are printed last to first in lower-case hex, so guid[15] leads the name and
  // guid[0] ends it.
  uint8_t guid[kGuidBytes] = {};
  guid[0] = 0xAB;
  guid[15] = 0x01;
  EXPECT_EQ(ActionMap::FileName(guid), "Savegame/am010000000000000000000000000000ab.dat");

  ActionMap map;
  map.Row(12) = {12, 3, kBindingAxis, 0, -10000};
  ASSERT_TRUE(map.Save(kZeroGuid));  // creates the folder
  EXPECT_EQ(ReadWholeFile(kKeyboardFile), HandMadeFile());

  ActionMap loaded;
  EXPECT_FALSE(loaded.Load(guid));
  ASSERT_TRUE(loaded.Load(kZeroGuid));
  EXPECT_EQ(loaded.Row(12).kind, kBindingAxis);
}

TEST_F(ActionMapFile, OneSaveFolderWhateverItsCase) {
  // A folder that differs only in case is used as it is, with no second one made beside it.
  std::filesystem::create_directory("SaveGame");
  ActionMap map;
  map.sensitivity = 77;
  ASSERT_TRUE(map.Save(kZeroGuid));
  EXPECT_FALSE(std::filesystem::exists("Savegame"));
  EXPECT_EQ(std::filesystem::file_size("SaveGame/am00000000000000000000000000000000.dat"), ActionMap::kFileSize);
  ActionMap loaded;
  ASSERT_TRUE(loaded.Load(kZeroGuid));
  EXPECT_EQ(loaded.sensitivity, 77);
}

// A map that does not read is kept as ".bad" before the keyboard saves its
// defaults in its place; the message names the file and what is wrong.
TEST_F(ActionMapFile, ADamagedMapIsMovedAsideBeforeTheDefaultsAreSaved) {
  std::string wrongRow = HandMadeFile();
  wrongRow[16 + 16 * 3] = 7;  // row 3 says it is action 7
  struct Case {
    std::string bytes;
    const char* says;
  } cases[] = {
      {HandMadeFile().substr(0, 100), "is 100 bytes, not 336"},
      {std::string(ActionMap::kFileSize, '\0'), "version 0, not 65538"},
      {wrongRow, "row 3: action 7"},
  };
  // The files set aside in earlier rounds stay in the folder, so the names run ".bad", ".bad2",
  // ".bad3".
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::filesystem::create_directories("Savegame");
    {
      // Replaces the defaults saved by the round before; the file is closed before Init so that
      // the keyboard finds all of its bytes.
      std::FILE* f = std::fopen(kKeyboardFile, "wb");
      ASSERT_TRUE(f);
      std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
      std::fclose(f);
    }
    KeyboardController keyboard;
    testing::internal::CaptureStderr();
    // Init has to succeed even though the map is unreadable, since the defaults take over.
    ASSERT_TRUE(keyboard.Init(0));
    const std::string said = testing::internal::GetCapturedStderr();
    keyboard.Shutdown();
    ++n;
    const std::string aside = std::string(kKeyboardFile) + ".bad" + (n == 1 ? "" : std::to_string(n));
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_NE(said.find(aside), std::string::npos) << said;
    // The damaged bytes survive unchanged under the new name, while the usual name now holds a
    // default map.
    EXPECT_EQ(ReadWholeFile(aside), c.bytes);
    EXPECT_EQ(ReadWholeFile(kKeyboardFile), Bytes(ActionMap().Write()));
  }
}

}  // namespace
}  // namespace vv
