// The PC's save device on a folder of its own: slots found by name
// ignoring case, exact file sizes, the header, and a commit that replaces
// the file whole.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "TempDir.h"
#include "career/HighScoreManager.h"
#include "career/PcSaveDevice.h"
#include "core/LittleEndian.h"

namespace vv {
namespace {

using SD = SaveDevice;

// Each test works in a temporary folder, because the device keeps its files in Savegame under the
// working folder. A device knows nothing until Refresh has read that folder. After that a save is
// opened for writing, its payload filled in and the record committed, and the commit updates the
// device's own list of slots. Files are also placed or changed behind the device's back to see
// what it accepts.
class PcSaveDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
  }
  // Goes back before the members are destroyed, so the temporary folder is no longer the working
  // folder when it is removed.
  void TearDown() override { std::filesystem::current_path(previous); }

  // A file of `size` bytes whose first header word is `format`.
  void Put(const std::string& name, size_t size, uint32_t format = SD::kFormatId) {
    // Everything after the first word stays zero, which is enough for a slot to be found; the size
    // must be at least the four bytes of that word.
    std::string bytes(size, '\0');
    StoreLE32(reinterpret_cast<uint8_t*>(bytes.data()), format);
    dir.Write("Savegame/" + name, bytes);
  }

  test::TempDir dir;
  std::filesystem::path previous;
};

// Until the first Refresh a write is refused as not ready, even though the folder would take it.
TEST_F(PcSaveDeviceTest, AnEmptyFolderHasEveryPlayerSlotFree) {
  PcSaveDevice device;
  EXPECT_EQ(device.DeviceState(), SD::kNotRefreshed);
  EXPECT_EQ(device.OpenForWrite(SD::kPlayer, 0, u"A"), nullptr) << "not ready before a refresh";
  EXPECT_EQ(device.LastError(), SD::kNotReady);
  device.Refresh();
  EXPECT_EQ(device.DeviceState(), SD::kReady);
  EXPECT_EQ(device.GetNumFreeSlots(SD::kPlayer), 8);
  EXPECT_EQ(device.GetNumExistingSaves(SD::kOptions), 0);
  // A player file has 16384 bytes, and the header takes 96 of them.
  EXPECT_EQ(device.GetPayloadSize(SD::kPlayer), 16288u);
  SaveRecord* record = device.OpenFirstFreeForWrite(SD::kPlayer, u"ANNA");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->slot, 0);
  record->payload[0] = 24;
  EXPECT_TRUE(record->Commit());
  record->Close();
  // Slots count from 0 and file names from 1, so slot 0 is player001.
  EXPECT_EQ(std::filesystem::file_size(dir / "Savegame/player001.sav"), 16384u);
  EXPECT_TRUE(device.IsSlotUsed(SD::kPlayer, 0)) << "without a Refresh";
  EXPECT_EQ(device.GetNumFreeSlots(SD::kPlayer), 7);
}

// One file per rule: a name in capitals, a number past the eight slots, a wrong options name, one
// byte too few, one too many, a header marked unused, and less than a header.
TEST_F(PcSaveDeviceTest, SlotsAreFoundByNameAndExactSize) {
  Put("PLAYER003.SAV", 16384);
  Put("player009.sav", 16384);
  Put("options001.sav", 131072);
  Put("player001.sav", 16383);
  Put("player002.sav", 16385);
  Put("player004.sav", 16384, SD::kUnusedFormatId);
  Put("player005.sav", 40);
  PcSaveDevice device;
  device.Refresh();
  EXPECT_TRUE(device.IsSlotUsed(SD::kPlayer, 2));
  EXPECT_FALSE(device.IsSlotUsed(SD::kPlayer, 3)) << "header word 1 means free";
  EXPECT_FALSE(device.IsSlotUsed(SD::kPlayer, 4)) << "shorter than a header";
  EXPECT_FALSE(device.IsSlotUsed(SD::kOptions, 0));
  // These are slots 0, 1 and 2: a file of the wrong size still occupies its slot and is only
  // refused when it is opened for reading.
  EXPECT_EQ(device.GetNumExistingSaves(SD::kPlayer), 3);
  EXPECT_NE(device.OpenForRead(SD::kPlayer, 2), nullptr);
  for (const int32_t slot : {0, 1, 4, 7, 8}) {
    // Clears the error of the round before, so that kFailed must come from this open.
    device.ClearError();
    EXPECT_EQ(device.OpenForRead(SD::kPlayer, slot), nullptr) << slot;
    EXPECT_EQ(device.LastError(), SD::kFailed) << slot;
  }
  // A listed file that went away is a failed read too.
  std::filesystem::remove(dir / "Savegame/PLAYER003.SAV");
  EXPECT_EQ(device.OpenForRead(SD::kPlayer, 2), nullptr);
  EXPECT_EQ(device.LastError(), SD::kFailed);
}

// The name field has 32 units, the last one for the terminator, so 40 letters are cut to 31.
TEST_F(PcSaveDeviceTest, TheHeaderKeepsThirtyOneUnitsOfTheName) {
  PcSaveDevice device;
  device.Refresh();
  const std::u16string longName(40, u'N');
  SaveRecord* record = device.OpenForWrite(SD::kOptions, 0, longName);
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(record->Commit());
  SaveSlotInfo info;
  ASSERT_TRUE(device.GetSlotInfo(SD::kOptions, 0, &info));
  EXPECT_TRUE(info.valid);
  EXPECT_EQ(info.name, std::u16string(31, u'N'));
  EXPECT_EQ(info.value, 2000);
  const std::string bytes = test::ReadWholeFile(dir / "Savegame/options.sav");
  ASSERT_EQ(bytes.size(), 131072u);
  // The name starts at byte 4, so 31 units end at 66, where its terminator stands. D0 07 in
  // little-endian order is the 2000 read above. The length is given because the text contains
  // zeros.
  EXPECT_EQ(bytes.substr(66, 10), std::string("\0\0\0\0\x01\x01\xD0\x07\0\0", 10));
  EXPECT_FALSE(device.GetSlotInfo(SD::kPlayer, 0, &info));
  // A record can be committed once; a second write needs a new OpenForWrite.
  EXPECT_FALSE(device.Commit(*record)) << "nothing left to write";
  EXPECT_EQ(device.LastError(), SD::kNothingToWrite);
}

// Fixes the options file byte by byte: the header, then the high-score block at the start of the
// payload, then zeros. Writing the loaded tables again must give the same file, so nothing in it
// may depend on when it was saved.
TEST_F(PcSaveDeviceTest, TheDefaultOptionsFileAndItsRoundTrip) {
  PcSaveDevice device;
  device.Refresh();
  SaveRecord* record = device.OpenForWrite(SD::kOptions, 0, u"Options");
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(HighScoreManager().Write(record->payload, record->payloadSize), HighScoreManager::kBlockBytes);
  ASSERT_TRUE(record->Commit());
  record->Close();
  const std::string file = test::ReadWholeFile(dir / "Savegame/options.sav");
  ASSERT_EQ(file.size(), 131072u);
  struct Mark {
    size_t at;
    const char* bytes;
  } const marks[] = {
      {0, "\x92\0\0\0"},         {4, "O\0p\0t\0i\0o\0n\0s\0\0\0"}, {68, "\0\0\x01\x01"},
      {72, "\xD0\x07\0\0"},       {96, "####"},                                {100, "\x98\x49\x5F\x01"},
      {2564, "\xCC\xA4\xAF\x4B"}, {26820, "\x02\x02\x02\x02"},
  };
  for (const Mark& m : marks) {
    // The name mark covers seven letters and the terminator, two bytes each.
    const size_t n = m.at == 4 ? 16 : 4;
    EXPECT_EQ(file.substr(m.at, n), std::string(m.bytes, n)) << m.at;
  }
  EXPECT_EQ(file.find_first_not_of('\0', 26824), std::string::npos) << "zeros after the block";

  HighScoreManager loaded;
  record = device.OpenForRead(SD::kOptions, 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(loaded.Read(record->payload, record->payloadSize), HighScoreManager::kBlockBytes);
  record->Close();
  record = device.OpenForWrite(SD::kOptions, 0, u"Options");
  ASSERT_NE(record, nullptr);
  loaded.Write(record->payload, record->payloadSize);
  ASSERT_TRUE(record->Commit());
  EXPECT_EQ(test::ReadWholeFile(dir / "Savegame/options.sav"), file) << "write, read, write";
}

// The child commits without pause and is killed at a different moment each round, after 2 to 17
// milliseconds. SIGKILL cannot be caught, so no clean-up runs, and the file must still be either
// the old or the new one in full.
TEST_F(PcSaveDeviceTest, AKilledCommitLeavesOneWholeFile) {
  // There is a whole file from the start, so the size check also holds when the child dies before
  // its first commit.
  Put("player001.sav", 16384);
  for (int round = 0; round < 6; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      PcSaveDevice device;
      device.Refresh();
      for (;;) {
        SaveRecord* record = device.OpenForWrite(SD::kPlayer, 0, u"CHILD");
        // _exit ends the child on the spot; a plain return would let it carry on with the test run
        // it copied from its parent.
        if (!record) _exit(1);
        record->Commit();
      }
    }
    usleep(useconds_t(2000 + round * 3000));
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, so that nothing writes while the file is measured.
    waitpid(child, &status, 0);
    EXPECT_EQ(std::filesystem::file_size(dir / "Savegame/player001.sav"), 16384u) << round;
  }
  PcSaveDevice device;
  device.Refresh();
  EXPECT_NE(device.OpenForRead(SD::kPlayer, 0), nullptr);
}

// A disk with no room: the save folder on a small memory file system of a
// mount namespace of the test's own (a child process, root only). The
// write that does not fit leaves the device full, a refresh on the still
// full disk keeps it so, and once there is room the same write goes
// through. The child's exit code names the first step that went wrong.
TEST_F(PcSaveDeviceTest, AFullDiskMakesTheDeviceFullUntilThereIsRoom) {
  // A mount needs an existing folder, and the child mounts by the relative name, which the working
  // folder resolves.
  std::filesystem::create_directories(dir / "Savegame");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Marking the mounts private keeps the small disk from showing up outside the child. Its 8 KB
    // cannot hold a player file of 16 KB. Code 77 means that the set-up was not permitted, which
    // the parent turns into a skip.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("velvane-full", "Savegame", "tmpfs", 0, "size=8k") != 0)
      _exit(77);
    PcSaveDevice device;
    device.Refresh();
    if (device.DeviceState() != SD::kReady) _exit(1);
    SaveRecord* record = device.OpenForWrite(SD::kPlayer, 0, u"FULL");
    // The open still succeeds, as the device has not met the lack of room yet; the commit is what
    // finds it.
    if (!record || record->Commit()) _exit(2);
    if (device.LastError() != SD::kFailed || device.DeviceState() != SD::kNotEnoughSpace) _exit(3);
    device.Refresh();
    // The failed write must not leave a partial file that would make the slot look used.
    if (device.DeviceState() != SD::kNotEnoughSpace || device.IsSlotUsed(SD::kPlayer, 0)) _exit(4);
    if (device.OpenForWrite(SD::kPlayer, 0, u"FULL")) _exit(5);
    // The remount enlarges the same disk in place. The device learns of the room only through the
    // Refresh that follows.
    if (mount("velvane-full", "Savegame", "tmpfs", MS_REMOUNT, "size=1m") != 0) _exit(6);
    device.Refresh();
    if (device.DeviceState() != SD::kReady) _exit(7);
    record = device.OpenForWrite(SD::kPlayer, 0, u"ROOM");
    if (!record || !record->Commit() || !device.IsSlotUsed(SD::kPlayer, 0)) _exit(8);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // An exit code exists only if the child ended by itself, so a crash is ruled out before the code
  // is read.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace of our own (not root?)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed";
}

}  // namespace
}  // namespace vv
