// A player file through the save device: a fresh profile's file byte for
// byte, a played one out and back, and the files a load refuses whole.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "CareerTestData.h"
#include "HostTestUtil.h"
#include "TempDir.h"
#include "career/PcSaveDevice.h"
#include "career/PlayerSave.h"
#include "core/LittleEndian.h"

namespace vv {
namespace {

using SD = SaveDevice;

// Class C: two cups and an event; the finals one cup. 4 progress bytes.
constexpr const char* kClasses = R"(
  ClassC = { Cups = { {}, {} }, Events = { {} }, InitialGarage = { 0 }, SubClasses = { { Cups = { 1, 2 } } } }
  Finals = { Cups = { {} } })";

class PlayerSaveTest : public test::HostTest, test::CareerCars {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    profile = std::make_unique<PlayerProfile>();
    test::ReadStructure(*profile, kClasses);
    device.Refresh();
  }
  void TearDown() override {
    profile.reset();
    HostTest::TearDown();
  }
  // Writes the profile to slot 0 and returns the file.
  std::string Save() {
    SaveRecord* record = device.OpenForWrite(SD::kPlayer, 0, profile->Career().name);
    EXPECT_NE(record, nullptr);
    if (!record) return {};
    EXPECT_TRUE(FillPlayerSave(*profile, *record));
    EXPECT_TRUE(record->Commit());
    record->Close();
    return test::ReadWholeFile(dir / "Savegame/player001.sav");
  }
  bool Load() {
    SaveRecord* record = device.OpenForRead(SD::kPlayer, 0);
    const bool loaded = record && LoadPlayerSave(*profile, *record);
    if (record) record->Close();
    return loaded;
  }

  test::WorkInTempDir work;
  const test::TempDir& dir = work.dir;
  PcSaveDevice device;
  std::unique_ptr<PlayerProfile> profile;
};

TEST_F(PlayerSaveTest, AFreshProfileFileByHand) {
  const std::string file = Save();
  std::string expected(16384, '\0');
  auto put = [&](size_t at, std::string_view bytes) { expected.replace(at, bytes.size(), bytes); };
  // The header: format 146, the name, the fixed values.
  put(0, std::string_view("\x92\0\0\0P\0L\0A\0Y\0E\0R\0", 16));
  put(68, std::string_view("\0\0\x01\x01\xD0\x07\0\0", 8));
  // The profile block: version, name, money 5000, the finals locked,
  // autosave on, 4 progress bytes and 10 cars.
  const size_t p = 96;
  put(p, std::string_view("\x18", 1));
  put(p + 4, std::string_view("P\0L\0A\0Y\0E\0R\0", 12));
  put(p + 40, std::string_view("\x88\x13\0\0", 4));
  put(p + 44, "\x08");
  put(p + 172, "\x01");
  put(p + 240, std::string_view("\x04\0\x0A\0", 4));
  put(p + 600, "\xFE\xFE\xFF\xFF");
  for (size_t car = 0; car < 10; ++car) {
    expected[p + 604 + 32 * car] = car == 0 ? '\0' : '\x01';
    expected[p + 604 + 32 * car + 8] = '\x01';
  }
  put(p + 604 + 320 + 8, "\x01");  // one car unlocked
  // The record table: 80 empty records, position 255, time 0x7FFFFFFF.
  const size_t table = p + 604 + 320 + 12;
  for (size_t r = 0; r < 80; ++r) {
    expected[table + 52 * r + 32] = '\xFF';
    put(table + 52 * r + 36, "\xFF\xFF\xFF\x7F");
  }
  ASSERT_EQ(file.size(), expected.size());
  for (size_t i = 0; i < file.size(); ++i) ASSERT_EQ(int(uint8_t(file[i])), int(uint8_t(expected[i]))) << "byte " << i;

  // Read and written again, the same bytes.
  profile->Career().money = 1;
  ASSERT_TRUE(Load());
  EXPECT_EQ(profile->Career().money, 5000);
  EXPECT_EQ(Save(), file);
}

TEST_F(PlayerSaveTest, APlayedProfileAndItsRecordTableGoOutAndBack) {
  profile->Career().money = 123456;
  profile->SetCupPosition(1, 2, 1);
  ProfileRecordTable::Record& r = profile->RecordTable(0).At(79);
  r.name = {u'L', u'A', u'P'};
  r.position = 3;
  r.time = 61234;
  r.values = {1, -2, 3};
  const std::string file = Save();
  profile->ResetRecordTables();
  profile->Reset();
  ASSERT_TRUE(Load());
  EXPECT_EQ(profile->Career().money, 123456);
  EXPECT_EQ(profile->GetCupPosition(1, 2), 1);
  EXPECT_EQ(profile->RecordTable(0).At(79).time, 61234);
  EXPECT_EQ(profile->RecordTable(0).At(79).values[1], -2);
  EXPECT_EQ(Save(), file);
}

TEST_F(PlayerSaveTest, ARefusedFileLoadsNothing) {
  profile->Career().money = 777;
  const std::string good = Save();
  profile->Career().money = 42;
  profile->RecordTable(0).At(0).time = 5;
  struct Case {
    const char* what;
    size_t at;
    char byte;
  } const cases[] = {
      {"another format id", 0, '\x93'},
      {"another version", 96, '\x17'},
      {"another progress count", 96 + 240, '\x05'},
      {"an active car outside the garage", 96 + 46, '\x0C'},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    bad[c.at] = c.byte;
    dir.Write("Savegame/player001.sav", bad);
    EXPECT_FALSE(Load()) << c.what;
    EXPECT_EQ(profile->Career().money, 42) << c.what;
    EXPECT_EQ(profile->RecordTable(0).At(0).time, 5) << c.what;
  }
}

TEST_F(PlayerSaveTest, TheSummaryCountsCupsEventsAndCars) {
  profile->SetCupPosition(1, 1, 1);
  profile->SetCupPosition(1, 2, 3);
  profile->Garage().SetCarLocked(8, false);  // a stunt car is not counted
  profile->Garage().SetCarLocked(5, false);
  Save();
  SaveRecord* record = device.OpenForRead(SD::kPlayer, 0);
  ASSERT_NE(record, nullptr);
  PlayerProfile::SaveSummary s;
  ASSERT_TRUE(profile->Summarize(record->payload, record->payloadSize, &s));
  EXPECT_EQ(s.money, 5000);
  EXPECT_EQ(s.currentCar, -1);
  EXPECT_EQ(s.cupsCompleted, 2);
  EXPECT_EQ(s.carsTotal, 8);
  EXPECT_EQ(s.carsUnlocked, 2);
  // Cups 10 and 8 of 30, with the unplayed event worth 5 of 35.
  EXPECT_EQ(s.progress, 18 * 100 / 35);
  record->payload[0] = 0;
  EXPECT_FALSE(profile->Summarize(record->payload, record->payloadSize, &s));
  record->Close();
}

}  // namespace
}  // namespace vv
