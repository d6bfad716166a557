// The save flow: profile saves and loads with their options file on the
// PC's device in a folder of its own, the prompts of a memory card by the
// controller's buttons, the slot list, the data requests and the script
// table `Save`.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CareerTestData.h"
#include "FakeSaveDevice.h"
#include "HostTestUtil.h"
#include "TempDir.h"
#include "career/HighScoreManager.h"
#include "career/PcSaveDevice.h"
#include "career/PlayerSave.h"
#include "career/SaveFlow.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"

namespace vv {
namespace {

using SD = SaveDevice;
using SF = SaveFlow;

// Six cups and three events over two classes.
constexpr const char* kClasses = R"(
  ClassC = { Cups = { {}, {}, {} }, Events = { {}, {} }, InitialGarage = { 0 }, SubClasses = { { Cups = { 1, 2, 3 } } } }
  ClassB = { Cups = { {}, {}, {} }, Events = { {} } })";

class SaveFlowTest : public test::HostTest, test::CareerCars {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    profile = std::make_unique<PlayerProfile>();
    test::ReadStructure(*profile, kClasses);
    queue->AddListener(&SaveFlowTest::Heard, 0xFFFFFFFFu, &heard);
  }
  void TearDown() override {
    queue->RemoveListener(&SaveFlowTest::Heard);
    flow.reset();
    profile.reset();
    HostTest::TearDown();
  }
  static void Heard(const Message& m, void* user) {
    if (m.id == EVENT_SAVEFLOW_SAVEPLAYERPROFILE_END || m.id == EVENT_SAVEFLOW_LOADPLAYERPROFILE_END)
      static_cast<std::vector<std::pair<int32_t, int32_t>>*>(user)->push_back({m.id, m.argument});
  }
  // A flow over the given device (the PC's in the folder when none).
  SaveFlow& Make(SD* on = nullptr) {
    device = on ? on : &pc;
    SF::Services s;
    s.device = [this] { return device; };
    s.profile = [this] { return profile.get(); };
    s.scores = [this] { return &scores; };
    s.loadSettings = [this] { ++settingsLoads; };
    s.saveSettings = [this] { ++settingsSaves; };
    s.buttonPressed = [this](int32_t b) { return pressed.count(b) != 0; };
    s.clock = [this] { return now; };
    s.unreadableName = [] { return std::u16string(u"EMPTY SLOT"); };
    flow = std::make_unique<SaveFlow>(s);
    return *flow;
  }
  // Ticks until the flow ends (at most `limit` ticks); the ticks it took.
  int Tick(int limit = 100) {
    int ticks = 0;
    while (ticks < limit && flow->Update()) ++ticks;
    queue->Process(0);
    return ticks;
  }
  // Ticks once with the button held, then lets it go.
  void Press(int32_t button) {
    pressed = {button};
    flow->Update();
    pressed.clear();
  }
  bool Exists(const char* name) const { return std::filesystem::exists(dir / (std::string("Savegame/") + name)); }
  std::vector<std::pair<int32_t, int32_t>> TakeEnds() {
    queue->Process(0);
    auto out = heard;
    heard.clear();
    return out;
  }

  test::WorkInTempDir work;
  const test::TempDir& dir = work.dir;
  Acquired<MessageQueue> queue;
  PcSaveDevice pc;
  SD* device = nullptr;
  HighScoreManager scores;
  std::unique_ptr<PlayerProfile> profile;
  std::unique_ptr<SaveFlow> flow;
  std::set<int32_t> pressed;
  int32_t now = 0;
  int settingsLoads = 0, settingsSaves = 0;
  std::vector<std::pair<int32_t, int32_t>> heard;
};

using Ends = std::vector<std::pair<int32_t, int32_t>>;
constexpr int32_t kSaved = EVENT_SAVEFLOW_SAVEPLAYERPROFILE_END, kLoaded = EVENT_SAVEFLOW_LOADPLAYERPROFILE_END;

TEST_F(SaveFlowTest, SavingToAnEmptySlotWritesTheProfileAndTheOptions) {
  Make();
  profile->Career().money = 4321;
  scores.InsertRaceTime(0, 61000, 2, u"ANNA", true);
  flow->StartSaveProfile(3);
  EXPECT_EQ(flow->GetState(), SF::kSaveProfile);
  Tick();
  EXPECT_EQ(TakeEnds(), (Ends{{kSaved, SF::kOk}}));
  EXPECT_TRUE(Exists("player004.sav"));
  EXPECT_TRUE(Exists("options.sav"));
  EXPECT_EQ(profile->Career().autosaveSlot, 3);
  EXPECT_EQ(flow->LastSlotUsed(), 3);
  EXPECT_GT(settingsSaves, 0) << "the settings file goes with the options";

  // Loaded back: the profile, its autosave slot and the high scores.
  profile->Reset();
  profile->Career().autosaveSlot = 0;
  scores.Reset();
  flow->StartLoadProfile(3);
  Tick();
  EXPECT_EQ(TakeEnds(), (Ends{{kLoaded, SF::kOk}}));
  EXPECT_EQ(profile->Career().money, 4321);
  EXPECT_EQ(profile->Career().autosaveSlot, 3);
  EXPECT_EQ(scores.Race(0, 0).time, 61000);
  EXPECT_GT(settingsLoads, 0);
}

TEST_F(SaveFlowTest, FailedLoadsEndWithUserBackAndLeaveTheProfile) {
  Make();
  pc.Refresh();
  // A file of another format, then one whose profile does not fit.
  SaveRecord* record = pc.OpenForWrite(SD::kPlayer, 1, u"OTHER");
  ASSERT_TRUE(FillPlayerSave(*profile, *record));
  record->buffer[0] = 0x93;
  ASSERT_TRUE(record->Commit());
  record = pc.OpenForWrite(SD::kPlayer, 2, u"BROKEN");
  ASSERT_TRUE(FillPlayerSave(*profile, *record));
  record->payload[0] = 99;
  ASSERT_TRUE(record->Commit());
  profile->Career().money = 77;
  for (const int32_t slot : {0, 1, 2, 9}) {
    flow->StartLoadProfile(slot);
    Tick();
    EXPECT_EQ(TakeEnds(), (Ends{{kLoaded, SF::kUserBack}})) << slot;
    EXPECT_EQ(profile->Career().money, 77) << slot;
    if (slot == 1 || slot == 2) {
      EXPECT_EQ(pc.LastError(), SD::kFailed) << "a refused file is a failed read";
    }
  }
}

TEST_F(SaveFlowTest, ALoadWithoutOptionsKeepsTheHighScores) {
  Make();
  // A load asked for while a save runs changes nothing, and the other way
  // round.
  flow->StartSaveProfile(0);
  flow->Update();
  flow->StartLoadProfile(0);
  Tick();
  EXPECT_EQ(TakeEnds(), (Ends{{kSaved, SF::kOk}}));
  std::filesystem::remove(dir / "Savegame/options.sav");
  // As after a restart: a new device and flow.
  PcSaveDevice rescanned;
  Make(&rescanned);
  scores.InsertRaceTime(1, 50000, 1, u"KEPT", true);
  flow->StartLoadProfile(0);
  flow->Update();
  flow->StartSaveProfile(5);
  Tick();
  EXPECT_EQ(TakeEnds(), (Ends{{kLoaded, SF::kOk}}));
  EXPECT_EQ(scores.Race(1, 0).time, 50000);
  EXPECT_FALSE(Exists("player006.sav"));
  // The options saved on their own afterwards end as themselves, not as
  // a profile save.
  flow->StartSaveOptions(false);
  Tick();
  EXPECT_EQ(TakeEnds(), Ends{});
  EXPECT_TRUE(Exists("options.sav"));
}

TEST_F(SaveFlowTest, DeviceErrorsEndSavesAndOptionsWithAnError) {
  test::FakeSaveDevice card;
  card.busyTicks = 2;
  Make(&card);
  card.commitFails = true;
  flow->StartSaveProfile(0);
  Tick();
  EXPECT_EQ(TakeEnds(), (Ends{{kSaved, SF::kError}}));
  EXPECT_EQ(card.LastError(), SD::kFailed);
  flow->StartSaveOptions(false);
  Tick();
  EXPECT_EQ(flow->GetResult(), SF::kError);
  // A card that is gone.
  card.commitFails = false;
  card.state = SD::kNotAvailable;
  card.Put(SD::kOptions, 0);
  flow->StartLoadOptions(false);
  Tick();
  EXPECT_EQ(flow->GetResult(), SF::kError);
  flow->StartCheckDevice();
  EXPECT_LT(Tick(), 100) << "the device check does not wait for ever";
  EXPECT_EQ(flow->GetResult(), SF::kError);
  flow->StartSaveProfile(0);
  Tick();
  EXPECT_EQ(TakeEnds(), (Ends{{kSaved, SF::kError}}));
  // A slow card that works: everything written, one tick at a time.
  card.state = SD::kReady;
  card.files.clear();
  flow->StartSaveProfile(2);
  EXPECT_GT(Tick(), 10);
  EXPECT_EQ(TakeEnds(), (Ends{{kSaved, SF::kOk}}));
  EXPECT_TRUE(card.Has(SD::kPlayer, 2));
  EXPECT_TRUE(card.Has(SD::kOptions, 0));
}

TEST_F(SaveFlowTest, AnInvalidOptionsFileIsRewrittenThenLoaded) {
  test::FakeSaveDevice card;
  Make(&card);
  card.Put(SD::kOptions, 0, 7);
  scores.InsertRaceTime(2, 40000, 1, u"MINE", true);
  flow->StartLoadOptions(false);
  Tick();
  EXPECT_EQ(flow->GetResult(), SF::kOk);
  SaveSlotInfo info;
  ASSERT_TRUE(card.GetSlotInfo(SD::kOptions, 0, &info));
  EXPECT_TRUE(info.valid);
  EXPECT_EQ(scores.Race(2, 0).time, 40000);
}

// The card's prompts: each status waits for its buttons.
TEST_F(SaveFlowTest, ACardsPromptsAnswerTheButtons) {
  test::FakeSaveDevice card;
  Make(&card);
  auto waiting = [&] {
    for (int i = 0; i < 5; ++i) flow->Update();
    return flow->GetState() == SF::kSaveProfile;
  };

  // Changed: Y gives up, START asks again, X clears the card's error and
  // after a second writes.
  card.state = SD::kChanged;
  flow->StartSaveProfile(0);
  EXPECT_TRUE(waiting());
  Press(SF::kButtonY);
  EXPECT_EQ(TakeEnds(), (Ends{{kSaved, SF::kOk}}));
  EXPECT_FALSE(card.Has(SD::kPlayer, 0));
  flow->StartSaveProfile(0);
  EXPECT_TRUE(waiting());
  Press(SF::kButtonStart);
  EXPECT_TRUE(waiting());
  Press(SF::kButtonX);
  EXPECT_TRUE(waiting());
  EXPECT_EQ(card.clears, 1);
  card.state = SD::kReady;
  EXPECT_TRUE(waiting()) << "a second to settle";
  now += SF::kSettleMs;
  Tick();
  EXPECT_EQ(TakeEnds(), (Ends{{kSaved, SF::kOk}}));
  EXPECT_TRUE(card.Has(SD::kPlayer, 0));

  // Full: SELECT turns autosave off, after which a save is skipped.
  card.state = SD::kNotEnoughSpace;
  flow->StartSaveProfile(1);
  EXPECT_TRUE(waiting());
  Press(SF::kButtonSelect);
  EXPECT_EQ(profile->Career().autosaveEnabled, 0);
  flow->StartSaveProfile(1);
  Tick(3);
  EXPECT_EQ(TakeEnds(), (Ends{{kSaved, SF::kOk}, {kSaved, SF::kOk}}));
  EXPECT_FALSE(card.Has(SD::kPlayer, 1));

  // A write the disk has no room for asks as a full card does: START
  // tries again (still full, it asks again), and writes once there is room.
  profile->Career().autosaveEnabled = 1;
  card.fullOnCommit = true;
  flow->StartSaveProfile(1);
  EXPECT_TRUE(waiting());
  EXPECT_EQ(flow->SavePromptStatus(), SF::kNotEnoughSpace);
  card.fullOnCommit = false;
  Press(SF::kButtonStart);
  EXPECT_TRUE(waiting());
  EXPECT_EQ(flow->SavePromptStatus(), SF::kNotEnoughSpace);
  card.state = SD::kReady;
  Press(SF::kButtonStart);
  Tick();
  EXPECT_EQ(TakeEnds(), (Ends{{kSaved, SF::kOk}}));
  EXPECT_EQ(flow->SavePromptStatus(), SF::kDeviceOk);
  EXPECT_TRUE(card.Has(SD::kPlayer, 1));
  card.files.erase({SD::kPlayer, 1});

  // Unformatted: START writes once the card answers, with autosave on.
  card.state = SD::kUnformatted;
  flow->StartSaveProfile(1);
  EXPECT_TRUE(waiting());
  card.state = SD::kReady;
  Press(SF::kButtonStart);
  Tick();
  EXPECT_EQ(TakeEnds(), (Ends{{kSaved, SF::kOk}}));
  EXPECT_TRUE(card.Has(SD::kPlayer, 1));
  EXPECT_EQ(profile->Career().autosaveEnabled, 1);
  // SELECT leaves the card alone from then on: the next save asks again.
  card.state = SD::kUnformatted;
  flow->StartSaveProfile(2);
  EXPECT_TRUE(waiting());
  Press(SF::kButtonSelect);
  EXPECT_EQ(TakeEnds(), (Ends{{kSaved, SF::kOk}}));
  card.state = SD::kReady;
  flow->StartSaveProfile(2);
  EXPECT_TRUE(waiting());
  EXPECT_FALSE(card.Has(SD::kPlayer, 2));
}

TEST_F(SaveFlowTest, TheDeviceCheckAtStartUp) {
  test::FakeSaveDevice card;
  Make(&card);
  card.state = SD::kChanged;
  flow->StartCheckDevice();
  for (int i = 0; i < 5; ++i) flow->Update();
  EXPECT_EQ(flow->GetState(), SF::kCheckDevice) << "the prompt waits";
  card.clearFails = true;
  Press(SF::kButtonX);
  for (int i = 0; i < 3; ++i) flow->Update();
  EXPECT_EQ(flow->GetState(), SF::kCheckDevice) << "an error waits for SELECT";
  card.clearFails = false;
  card.state = SD::kReady;
  Press(SF::kButtonSelect);
  Tick();
  EXPECT_EQ(flow->GetResult(), SF::kOk);
  EXPECT_TRUE(flow->SaveInfoValid());
  // Later checks end at once.
  card.state = SD::kChanged;
  flow->StartCheckDevice();
  EXPECT_LT(Tick(), 5);
}

TEST_F(SaveFlowTest, TheSlotListThroughTheScripts) {
  Make();
  // Six cups won, three events not played.
  for (int32_t cup = 1; cup <= 3; ++cup) {
    profile->SetCupPosition(1, cup, 1);
    profile->SetCupPosition(2, cup, 1);
  }
  profile->Career().money = 9000;
  flow->StartSaveProfile(0);
  Tick();
  pc.Refresh();
  SaveRecord* record = pc.OpenForWrite(SD::kPlayer, 4, u"OTHER");
  ASSERT_TRUE(FillPlayerSave(*profile, *record));
  record->buffer[0] = 0x47;
  ASSERT_TRUE(record->Commit());
  flow->RegisterScriptTable(L);
  HostTest::Run(R"(
    Save.UpdateSaveGameInfo()
    while Save.UpdateSaveFlow() do end
    local a, b = Save.GetSaveGameInfo(0), Save.GetSaveGameInfo(4)
    mine = string.format("%s %d %d %d %d %d %s", ConvertFromWString(a.name), a.money, a.progress, a.cups_completed, a.current_car,
                         a.slot, tostring(a.valid))
    other = string.format("%s %d %d %d %d %s", ConvertFromWString(b.name), b.money, b.car, b.slot, b.cups_completed, tostring(b.valid))
    empty = tostring(Save.GetSaveGameInfo(1)) .. tostring(Save.GetSaveGameInfo(99))
    when = tostring(string.find(a.time, "^%d%d%d%d%-%d%d%-%d%d %d%d:%d%d$") ~= nil)
    counts = string.format("%d %d %d %d", Save.GetNumSlots(), Save.GetNumExistingSaves(), Save.GetNumFreeSlots(),
                           Save.GetNumUsableSlots())
    local d = Save.GetSaveDeviceInfo()
    space = string.format("%d %d %d %d", d.freespace, d.usedspace, d.minrecommended, d.requiredspace)
    constants = string.format("%d %d %d %d", Save.SAVEFLOW_CHECKSAVEDEVICE, Save.SAVEFLOW_USER_BACK,
                              Save.SAVE_DEVICE_UNFORMATTED, Save.SAVE_DEVICE_NOT_AVAILABLE)
    deleted = tostring(Save.DeleteSave(4)) .. tostring(Save.DeleteSave(4)) .. Save.GetLastError()
  )");
  Expect({{"mine", "PLAYER 9000 80 6 -1 0 true"},
          {"other", "EMPTY SLOT 0 0 4 1 nil"},
          {"empty", "nilnil"},
          {"when", "true"},
          {"counts", "8 2 6 8"},
          {"space", "999999 0 0 0"},
          {"constants", "6 2 4 3"},
          {"deleted", "truefalse1"}});
}

TEST_F(SaveFlowTest, DataRequestsLoadAndSaveInOneGo) {
  Make();
  flow->RegisterScriptTable(L);
  profile->Career().money = 321;
  scores.InsertRaceTime(3, 30000, 1, u"DATA", true);
  HostTest::Run(R"(
    Save.RefreshSaves()
    saved = Save.SavePlayerData(-1)
    status = Save.GetSaveStatus()
  )");
  Expect({{"saved", "0"}, {"status", "4"}});
  for (int i = 0; i < 3; ++i) flow->UpdateDataRequest();
  EXPECT_EQ(flow->DataRequest(), SF::kSaved);
  EXPECT_TRUE(Exists("player001.sav"));
  EXPECT_TRUE(Exists("options.sav"));
  profile->Career().money = 0;
  scores.Reset();
  HostTest::Run(R"(
    Save.ResetSaveState()
    loaded = Save.LoadPlayerData(0)
    system = Save.LoadSystemData()
    missing = Save.LoadPlayerData(5) .. " " .. Save.GetSaveStatus()
  )");
  Expect({{"loaded", "0"}, {"system", "0"}, {"missing", "0 3"}});
  EXPECT_EQ(scores.Race(3, 0).time, 30000);
  // The profile load was replaced by the failed open before its step.
  EXPECT_EQ(profile->Career().money, 0);
  flow->LoadPlayerData(0);
  flow->UpdateDataRequest();
  EXPECT_EQ(flow->DataRequest(), SF::kLoaded);
  EXPECT_EQ(profile->Career().money, 321);
  EXPECT_EQ(flow->SaveSystemData(), SD::kNoError);
  EXPECT_EQ(flow->DataRequest(), SF::kRequestNone);
}

// Formatting a card clears its error, then refreshes it once it is idle.
TEST_F(SaveFlowTest, FormattingACard) {
  test::FakeSaveDevice card;
  card.busyTicks = 1;
  Make(&card);
  flow->RegisterScriptTable(L);
  for (const bool fails : {false, true}) {
    card.clearFails = fails;
    const int refreshes = card.refreshes;
    HostTest::Run("Save.ResetSaveState() Save.FormatMemoryCard()");
    EXPECT_EQ(flow->DataRequest(), SF::kFormatting);
    flow->UpdateDataRequest();
    EXPECT_EQ(flow->DataRequest(), SF::kFormatting) << "busy";
    flow->UpdateDataRequest();
    EXPECT_EQ(flow->DataRequest(), fails ? SF::kFormatFailed : SF::kFormatted);
    EXPECT_EQ(card.refreshes, refreshes + (fails ? 0 : 1));
  }
}

}  // namespace
}  // namespace vv
