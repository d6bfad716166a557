/*
 * Tests the file layer from path clean-up through paged disk streams to File and the whole-file
 * readers on top. Disk tests write a known byte pattern into a temporary folder and compare what
 * comes back, so a read from the wrong page or offset shows up. Archive tests mount a fake
 * manager, which then answers reads in place of the disk unless an open asks for the disk alone.
 * The mounted manager is shared by the whole process, so those tests call ShutdownFileSystem to
 * put later opens back on the disk.
 */
#include "core/File.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FakeArchives.h"
#include "FatalTrap.h"
#include "TempDir.h"
#include "core/DiskFile.h"
#include "core/FilePath.h"

namespace vv {
namespace {

using test::ReadWholeFile;
using test::TempDir;

// Bytes that differ at every position, so a read from the wrong place shows.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // i * 7 alone repeats after 256 bytes, which would make every 16384-byte page identical. The i /
  // 251 term shifts the sequence a little every 251 bytes, so the same offset in two neighbouring
  // pages holds different values.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// Mode 0 turns separators into '/', and the non-zero modes tried here, 1 and 7, into '\\'. The
// return value is the length of the written path without its NUL.
TEST(NormalizePath, LowersCaseAndTurnsSeparators) {
  struct Case {
    const char* in;
    int mode;
    const char* out;
  } cases[] = {
      {"Data\\Menu\\A.TGA", 0, "data/menu/a.tga"},
      {"Data\\Menu\\A.TGA", 1, "data\\menu\\a.tga"},
      {"Data/Menu/A.TGA", 1, "data\\menu\\a.tga"},
      {"Data/Menu/A.TGA", 7, "data\\menu\\a.tga"},
      {"", 0, ""},
      {"x_Y-9\xC4", 0, "x_y-9\xC4"},  // only ASCII letters change
  };
  for (const Case& c : cases) {
    char out[kMaxPath];
    EXPECT_EQ(NormalizePath(c.in, out, sizeof out, c.mode), static_cast<int>(std::strlen(c.out))) << c.in;
    EXPECT_STREQ(out, c.out);
  }
}

TEST(NormalizePath, RefusesAPathThatDoesNotFit) {
  char out[8];
  // Seven characters and the NUL fill the 8 bytes exactly. One more character gives -1 and an
  // empty string rather than a cut path, which might name another file.
  EXPECT_EQ(NormalizePath("1234567", out, sizeof out, 0), 7);
  EXPECT_EQ(NormalizePath("12345678", out, sizeof out, 0), -1);
  EXPECT_STREQ(out, "");
}

class DiskFileTest : public ::testing::Test {
 protected:
  // Keeps the written bytes in data_ for comparison. A second call in the same test overwrites
  // both data_ and the same f.bin, so finish with the earlier stream first.
  std::unique_ptr<DiskFile> OpenPattern(size_t size, uint32_t flags) {
    data_ = Pattern(size);
    std::string path = dir_.Write("f.bin", data_);
    return OpenDiskFile(path.c_str(), flags);
  }
  TempDir dir_;
  std::string data_;
};

TEST_F(DiskFileTest, ReadsAcrossPages) {
  auto f = OpenPattern(40000, kOpenRead);
  ASSERT_TRUE(f);
  std::string buffer(20000, '\0');
  f->Seek(10000, kSeekStart);
  EXPECT_EQ(f->Read(buffer.data(), buffer.size()), 20000u);
  EXPECT_EQ(buffer, data_.substr(10000, 20000));
  // Pages are 16384 bytes, so 10000 to 29999 starts in page 0 and ends in page 1, the one that
  // stays loaded.
  EXPECT_EQ(f->LoadedPage(), 1);
  EXPECT_EQ(f->Tell(), 30000);
  // Backwards to an earlier page and on again.
  f->Seek(5, kSeekStart);
  // Page 0 was replaced by page 1 above, so this read has to load it again before going on.
  EXPECT_EQ(f->Read(buffer.data(), 20000), 20000u);
  EXPECT_EQ(buffer, data_.substr(5, 20000));
}

TEST_F(DiskFileTest, ReadsAreCutAtTheEndWhateverTheFlags) {
  for (uint32_t flags : {kOpenRead, kOpenRead | kOpenCutAtEnd, kOpenRead | kOpenBinary | kOpenRandomAccess}) {
    auto f = OpenPattern(40000, flags);
    char buffer[16] = {};
    f->Seek(39995, kSeekStart);
    // 39995 + 10 would pass the end at 40000, so 5 bytes come back. Reading again at the end, or
    // from a position beyond it, gives 0 and no error.
    EXPECT_EQ(f->Read(buffer, 10), 5u) << flags;
    EXPECT_EQ(std::string(buffer, 5), data_.substr(39995));
    EXPECT_EQ(f->Read(buffer, 10), 0u);
    f->Seek(50000, kSeekStart);
    EXPECT_EQ(f->Read(buffer, 10), 0u);
  }
}

TEST_F(DiskFileTest, SeekFromEachOrigin) {
  auto f = OpenPattern(100, kOpenRead | kOpenRandomAccess);
  EXPECT_FALSE(f->AtEnd());
  EXPECT_EQ(f->Seek(0, kSeekBackFromEnd), 100);
  EXPECT_TRUE(f->AtEnd());
  // The offset counts backwards from the end, so a positive 10 lands on 100 - 10 = 90.
  EXPECT_EQ(f->Seek(10, kSeekBackFromEnd), 90);
  EXPECT_EQ(f->Seek(-20, kSeekCurrent), 70);
  // 70 - 200 would be negative; the position stops at 0.
  EXPECT_EQ(f->Seek(-200, kSeekCurrent), 0);
  // A seek from the start returns 0 instead of the new position, unlike the other two origins. Use
  // Tell to learn where it went.
  EXPECT_EQ(f->Seek(33, kSeekStart), 0);
  EXPECT_EQ(f->Tell(), 33);
  EXPECT_EQ(f->GetSize(), 100);

  auto empty = OpenPattern(0, kOpenRead);
  empty->Seek(0, kSeekBackFromEnd);
  // An empty file does not report its end even though position and size are both 0, so a loop that
  // waits for AtEnd alone would not stop on one.
  EXPECT_FALSE(empty->AtEnd());
}

TEST_F(DiskFileTest, ASequentialSeekReadsThePagesItSkips) {
  int loads = 0;
  // The hook's lambda captures nothing, so it reaches the local count through a static pointer.
  static int* counter;
  counter = &loads;
  SetPageLoadHook([] { ++*counter; });
  auto f = OpenPattern(5 * 16384, kOpenRead);
  char c;
  f->Read(&c, 1);
  // The one-byte read left the position at 1, so this goes to 3 * 16384 + 6, in page 3. Pages 1
  // and 2 are loaded on the way, which with page 0 makes 4 loads.
  f->Seek(3 * 16384 + 5, kSeekCurrent);
  EXPECT_EQ(f->LoadedPage(), 3);
  EXPECT_EQ(loads, 4);
  f->Read(&c, 1);
  EXPECT_EQ(c, data_[3 * 16384 + 6]);

  auto random = OpenPattern(5 * 16384, kOpenRead | kOpenRandomAccess);
  random->Read(&c, 1);
  random->Seek(3 * 16384, kSeekCurrent);
  // With random access the seek just moves the position; page 0 stays loaded until a read needs
  // another.
  EXPECT_EQ(random->LoadedPage(), 0);
  // The hook must go before the test returns, since it writes through a pointer to a local
  // variable.
  SetPageLoadHook(nullptr);
}

TEST_F(DiskFileTest, ReadAsyncReadsAtOnce) {
  auto f = OpenPattern(30000, kOpenRead);
  std::string buffer(30000, '\0');
  // A length of 0 asks for the whole file, here 30000 bytes; the second call gives an offset and a
  // length of its own.
  f->ReadAsync(buffer.data(), 0, 0);
  EXPECT_TRUE(f->IsAsyncDone());
  EXPECT_EQ(buffer, data_);
  f->ReadAsync(buffer.data(), 20000, 100);
  EXPECT_EQ(buffer.substr(0, 100), data_.substr(20000, 100));
}

TEST(File, WritesThenReadsBackThroughTheDisk) {
  TempDir dir;
  std::string path = dir / "Out.BIN";
  std::string data = Pattern(70000);  // over one write piece and several pages
  {
    // The inner scope closes the file, so its contents are complete on disk before they are read
    // back.
    File out(path.c_str(), kOpenWrite | kOpenBinary);
    EXPECT_EQ(out.Write(data.data(), data.size()), data.size());
    out.Seek(3, kSeekStart);
    out.Write("XYZ", 3);
    // Opening for writing adds the random-access flag by itself, though the caller did not pass
    // it.
    EXPECT_EQ(out.Flags(), kOpenWrite | kOpenBinary | kOpenRandomAccess);
  }
  data.replace(3, 3, "XYZ");
  // Disk names are lower case.
  EXPECT_EQ(ReadWholeFile(dir / "out.bin"), data);

  File in(path.c_str(), kOpenRead | kOpenBinary);
  std::string back(data.size(), '\0');
  // Asks for 10 bytes more than the buffer holds; this relies on the read being cut at the file's
  // end.
  EXPECT_EQ(in.Read(back.data(), back.size() + 10), data.size());
  EXPECT_EQ(back, data);
  EXPECT_FALSE(in.IsInArchive());
}

TEST(File, FindsDiskNamesIgnoringCase) {
  TempDir dir;
  dir.Write("Data/Menu/A.tga", "abc");
  std::filesystem::create_directory(dir / "SaveGame");

  for (const char* name : {"Data/Menu/A.tga", "data\\menu\\a.TGA", "DATA/MENU/A.TGA"}) {
    std::string path = dir / name;
    EXPECT_TRUE(FileExists(path.c_str(), 0)) << name;
    ASSERT_NE(LastFoundPath(), nullptr);
    // The lookup reports the spelling found on disk, not the one asked for. A failed lookup resets
    // it to null, as checked further down.
    EXPECT_EQ(std::string(LastFoundPath()), dir / "Data/Menu/A.tga");
    File f(path.c_str(), kOpenRead);
    char buffer[3];
    EXPECT_EQ(f.Read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");
  }
  EXPECT_FALSE(FileExists((dir / "Data/Menu/B.tga").c_str(), 0));
  EXPECT_EQ(LastFoundPath(), nullptr);

  // "SaveGame" and "Savegame" are one folder.
  {
    // The existing SaveGame folder is matched without regard to case and reused; otherwise saves
    // would be spread over two folders. The backslash counts as a separator as well.
    File out((dir / "Savegame\\device.cfg").c_str(), kOpenWrite);
    out.Write("cfg", 3);
  }
  EXPECT_EQ(ReadWholeFile(dir / "SaveGame/device.cfg"), "cfg");
  EXPECT_FALSE(std::filesystem::exists(dir / "Savegame"));
}

TEST(File, FailuresAreFatal) {
  TempDir dir;
  std::string missing = dir / "No/Such.File";
  // The message shows the path in the lower-cased form that was tried last. Opening for writing
  // fails in the same way, because the missing folder is not created.
  EXPECT_FATAL(File(missing.c_str(), kOpenRead), "Cannot open file: " + dir.Path() + "/no/such.file");
  EXPECT_FATAL(File(missing.c_str(), kOpenWrite), "Cannot open file: " + dir.Path() + "/no/such.file");
  // A folder is not a file.
  EXPECT_FATAL(File(dir.Path().c_str(), kOpenRead), "Cannot open file: " + dir.Path());

  // Paths are bounded: an over-long one is refused, never copied.
  std::string tooLong = dir / std::string(kMaxPath, 'a');
  EXPECT_FATAL(File(tooLong.c_str(), kOpenRead), "Cannot open file: " + tooLong);
  EXPECT_FALSE(FileExists(tooLong.c_str(), 0));
}

TEST(File, LoadsPalettes) {
  TempDir dir;
  std::string bytes(768, '\0');
  bytes[0] = 0x10, bytes[1] = 0x20, bytes[2] = 0x30;
  bytes[765] = char(0xFF), bytes[766] = 0x01, bytes[767] = char(0x80);
  uint32_t colours[256];
  LoadPalette(dir.Write("p.pal", bytes).c_str(), colours);
  // A palette is 256 entries of three bytes, put together as 0xFFRRGGBB: 10 20 30 gives
  // 0xFF102030. Entry 255 starts at byte 765.
  EXPECT_EQ(colours[0], 0xFF102030u);
  EXPECT_EQ(colours[1], 0xFF000000u);
  EXPECT_EQ(colours[255], 0xFFFF0180u);

  // A short file leaves the rest opaque black, and says so.
  testing::internal::CaptureStderr();
  LoadPalette(dir.Write("short.pal", "\x01\x02\x03\x04").c_str(), colours);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("short.pal: 4 of a palette's 768 bytes"), std::string::npos);
  EXPECT_EQ(colours[0], 0xFF010203u);
  // The fourth byte is the red of entry 1; its missing green and blue count as 0.
  EXPECT_EQ(colours[1], 0xFF040000u);
  EXPECT_EQ(colours[2], 0xFF000000u);
}

// An archive manager that holds one file, to check what the file layer asks
// of it.
class FakeArchives : public ArchiveManager {
 public:
  // The entry is a member of the manager, so the file layer must not delete it. Close just records
  // that it was called.
  struct Entry : DiskFile {
    bool closed = false;
    void Close() override { closed = true; }
  };
  Stream* OpenFile(const char* path, uint32_t) override {
    opened = path;
    // The comparison is case-sensitive, so the path has to arrive here exactly as the caller wrote
    // it.
    return std::string(path) == "Data/Cars/X.ini" ? &entry : nullptr;
  }
  bool HasFile(const char* path) override { return std::string(path) == "Data/Cars/X.ini"; }
  // Counts down one per call and turns false on reaching 0: from 3 it answers true, true, false. A
  // caller that waits for queued reads therefore leaves pending at 0.
  bool HasPendingReads() override { return pending > 0 && --pending > 0; }

  Entry entry;
  std::string opened;
  int pending = 0;
};

TEST(File, ReadsFromTheArchivesWhileTheyAreMounted) {
  TempDir dir;
  std::string onDisk = dir.Write("Data/Cars/X.ini", "disk");
  FakeArchives* archives = test::MountFakeArchives<FakeArchives>();

  {
    File f("Data/Cars/X.ini", kOpenRead | kOpenBinary);
    EXPECT_TRUE(f.IsInArchive());
    EXPECT_EQ(f.Path(), "Data/Cars/X.ini");
    EXPECT_EQ(f.GetStream(), &archives->entry);
    archives->pending = 3;
    // A read of no bytes still waits for the queue, which makes the wait visible on its own.
    f.Read(nullptr, 0);
    EXPECT_EQ(archives->pending, 0);  // queued reads are drained first
  }
  EXPECT_TRUE(archives->entry.closed);  // closed, not deleted

  // No fall-back to the disk for reads.
  EXPECT_FATAL(File(onDisk.c_str(), kOpenRead), "File '" + onDisk + "' not found from the file system!");
  EXPECT_TRUE(FileExists("Data/Cars/X.ini", 0));
  EXPECT_FALSE(FileExists(onDisk.c_str(), 0));

  // Disk-only opens and writes go to the disk.
  EXPECT_TRUE(FileExists(onDisk.c_str(), kOpenDiskOnly));
  // Cleared so that an empty string after the next open proves the archives were not asked.
  archives->opened.clear();
  File disk(onDisk.c_str(), kOpenRead | kOpenDiskOnly | kOpenBinary);
  EXPECT_FALSE(disk.IsInArchive());
  EXPECT_EQ(archives->opened, "");
  char buffer[4];
  EXPECT_EQ(disk.Read(buffer, 4), 4u);

  ShutdownFileSystem();
  EXPECT_EQ(ArchiveManager::Instance(), nullptr);
  // The same open that was fatal above now succeeds, since with no manager mounted reads go to the
  // disk.
  EXPECT_FALSE(File(onDisk.c_str(), kOpenRead).IsInArchive());
}

// An archive entry that claims a size of its own, to check how the whole-file
// reader treats a stream whose size is unknown or larger than its bytes.
class ClaimedSizeArchives : public ArchiveManager {
 public:
  struct Entry : DiskFile {
    std::string bytes;
    int64_t size = 0;
    size_t bytesAsked = 0;
    // Keeps no position, so each call copies from the first byte. The request is counted before it
    // is cut to the available bytes, so bytesAsked shows what the reader tried to get.
    size_t Read(void* buffer, size_t n) override {
      bytesAsked += n;
      n = std::min(n, bytes.size());
      std::memcpy(buffer, bytes.data(), n);
      return n;
    }
    int64_t GetSize() const override { return size; }
    void Close() override {}
  };
  Stream* OpenFile(const char* path, uint32_t) override { return std::string(path) == "a.bin" ? &entry : nullptr; }
  bool HasFile(const char* path) override { return std::string(path) == "a.bin"; }
  bool HasPendingReads() override { return false; }
  Entry entry;
};

TEST(ReadWholeFile, ReadsEveryByteOrReportsWhyNot) {
  ClaimedSizeArchives::Entry& entry = test::MountFakeArchives<ClaimedSizeArchives>()->entry;
  struct Case {
    const char* bytes;
    int64_t size;
    bool ok;
  } cases[] = {
      {"abc", 3, true},
      {"", 0, true},
      {"abc", -1, false},  // a stream that cannot tell its size
      {"abc", 4, false},   // reads short
  };
  for (const Case& c : cases) {
    entry.bytes = c.bytes;
    entry.size = c.size;
    // Starts with two stale bytes, so a failed read that left the output untouched would be
    // noticed.
    std::vector<uint8_t> bytes{1, 2};
    std::string error;
    // The vv:: is needed: the using-declaration above makes the plain name mean the test helper.
    EXPECT_EQ(vv::ReadWholeFile("a.bin", kOpenBinary, &bytes, &error), c.ok) << c.size;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.ok ? c.bytes : "") << c.size;
    EXPECT_EQ(error, c.ok ? "" : "Cannot read the whole of file: a.bin") << c.size;
  }
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(vv::ReadWholeFile("b.bin", 0, &bytes, &error));
  EXPECT_EQ(error, "File 'b.bin' not found from the file system!");
  // The same message as the line before, but ReadRequiredFile treats it as fatal instead of
  // returning false.
  EXPECT_FATAL(ReadRequiredFile("b.bin", 0), "File 'b.bin' not found from the file system!");
  // The last case left three bytes with a claimed size of 4; matching the two again lets the
  // required read succeed.
  entry.size = 3;
  EXPECT_EQ(ReadRequiredFile("a.bin", 0).size(), 3u);
  ShutdownFileSystem();
}

// A file larger than its reader's limit is told from its size: not a byte
// of it is read, nor memory taken for it (a settings file of hundreds of
// megabytes was read whole before it was refused).
TEST(ReadWholeFile, RefusesAFileOverItsLimitBeforeReadingIt) {
  ClaimedSizeArchives::Entry& entry = test::MountFakeArchives<ClaimedSizeArchives>()->entry;
  entry.bytes = "abcd";
  struct Case {
    int64_t size;
    uint64_t limit;
    bool ok;
    const char* error;
  } cases[] = {
      {4, 4, true, ""},
      {4, 3, false, "a.bin is 4 bytes, more than the 3 it may have"},
      {int64_t(1) << 41, 65536, false, "a.bin is 2199023255552 bytes, more than the 65536 it may have"},
      {0, 0, true, ""},
  };
  for (const Case& c : cases) {
    entry.size = c.size;
    entry.bytesAsked = 0;
    std::vector<uint8_t> bytes{1, 2};
    std::string error;
    // The limit is inclusive: 4 bytes pass a limit of 4 and fail one of 3.
    EXPECT_EQ(vv::ReadWholeFile("a.bin", 0, &bytes, &error, c.limit), c.ok) << c.size;
    EXPECT_EQ(error, c.error);
    // No bytes asked for on a refusal proves that the size was checked before reading began.
    EXPECT_EQ(entry.bytesAsked, c.ok ? size_t(c.size) : 0u) << c.size;
    EXPECT_EQ(bytes.size(), c.ok ? size_t(c.size) : 0u);
  }
  ShutdownFileSystem();

  // On disk: a sparse file of 2 TiB, which no machine could read whole.
  TempDir dir;
  const std::string path = dir.Write("huge.cfg", "");
  // Growing the file this way sets its size without writing 2 TiB of data.
  std::filesystem::resize_file(path, uint64_t(1) << 41);
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(vv::ReadWholeFile(path.c_str(), kOpenDiskOnly, &bytes, &error, 65536));
  EXPECT_EQ(error, path + " is 2199023255552 bytes, more than the 65536 it may have");
}

TEST(ReadWholeFile, ReadsFromDiskAndReportsAMissingFileWithoutEnding) {
  TempDir dir;
  const std::string data = Pattern(70000);  // more than one disk page
  std::string path = dir.Write("Big.Bin", data);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(vv::ReadWholeFile((dir / "BIG.bin").c_str(), kOpenBinary, &bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), data);

  std::string error;
  EXPECT_FALSE(vv::ReadWholeFile((dir / "none.bin").c_str(), kOpenDiskOnly, &bytes, &error));
  // The vector still held the 70000 bytes of the successful read, so this shows that a failure
  // empties it.
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(error, "Cannot open file: " + dir.Path() + "/none.bin");
  EXPECT_FALSE(vv::ReadWholeFile(dir.Path().c_str(), 0, &bytes));  // a folder
}

}  // namespace
}  // namespace vv
