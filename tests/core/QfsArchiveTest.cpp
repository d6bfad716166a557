/*
 * Drives the archive writer and reader end to end: archives are built in memory or written to a
 * temporary folder, added to a manager, and their files read back through streams and compared
 * with the input. A stream comes from the manager's OpenFile, is read forwards, and gives its slot
 * back with Close. Tests with a local QfsManager stand apart from one another. Those that go
 * through MountArchive or MountArchiveList share one process-wide manager, so they take it down
 * before they end; otherwise its archives would still be mounted for the next test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "QfsTestSupport.h"
#include "core/ArchiveFileStream.h"
#include "core/File.h"
#include "core/LittleEndian.h"
#include "core/QfsFormat.h"
#include "core/QfsManager.h"

namespace vv {
namespace {

using test::Compressible;
using test::HandMadeArchive;
using test::FatalText;
using test::Noise;
using test::ReadToEnd;
using test::TempDir;
using test::WriteArchive;

// The hash picks a bucket of the directory, so these values are part of the file format: in the
// hand-made archive the pair for "a/b" lies at byte 20 + 8 * 976 = 7828. A changed hash would look
// in the wrong bucket of existing archives.
TEST(QfsFormat, HashesNamesAsTheArchivesDo) {
  EXPECT_EQ(qfs::HashName("a/b", 3), 976u);
  EXPECT_EQ(qfs::HashName("data/x.txt", 10), 921u);
  EXPECT_EQ(qfs::HashName("", 0), 0u);
}

TEST(QfsFormat, BlockTeaRoundTripsAndDependsOnTheKey) {
  std::vector<uint32_t> plain(2000), words;
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint32_t>(i * 0x01000193u);
  // The cipher works on a block of whole 32-bit words and needs at least two of them, hence 2 as
  // the smallest size; 2000 covers a long block.
  for (size_t n : {2u, 3u, 7u, 2000u}) {
    words.assign(plain.begin(), plain.begin() + n);
    qfs::BlockTeaEncipher(words.data(), n, qfs::kArchiveKey);
    EXPECT_NE(words[0], plain[0]);
    qfs::BlockTeaDecipher(words.data(), n, qfs::kArchiveKey);
    EXPECT_TRUE(std::equal(words.begin(), words.end(), plain.begin())) << n;
  }
  // Deciphering with a wrong key reports nothing, it just yields other words. A reader has to
  // notice from the contents.
  const uint32_t other[4] = {1, 2, 3, 4};
  words = plain;
  qfs::BlockTeaEncipher(words.data(), words.size(), qfs::kArchiveKey);
  qfs::BlockTeaDecipher(words.data(), words.size(), other);
  EXPECT_NE(words, plain);
}

TEST(QfsArchive, ReadsAndWritesTheFormatByteForByte) {
  TempDir dir;
  std::string error;
  // The name goes in as "A\\B" and comes out as the stored "a/b": case and slash direction are
  // settled by the writer, before the name is hashed or packed.
  EXPECT_EQ(BuildQfsArchive({{"A\\B", "hi!", 0}}, {}, error), HandMadeArchive());
  EXPECT_EQ(error, "");

  QfsManager manager;
  manager.AddArchive(dir.Write("hand.qfs", HandMadeArchive()).c_str());
  // Lookups fold names the same way as the writer, so each of these spellings reaches the one
  // entry. Reading in pieces of 2 splits the 3 bytes into 2 and 1.
  for (const char* name : {"a/b", "A\\B", "A/b"}) {
    ArchiveFileStream* s = manager.OpenFile(name, kOpenRead);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(ReadToEnd(*s, 2), "hi!");
    s->Close();
  }
  // Near misses have to give null, not a neighbour: another last letter, the same letters swapped,
  // a longer name, and the folder alone.
  EXPECT_EQ(manager.OpenFile("a/c", kOpenRead), nullptr);
  EXPECT_EQ(manager.OpenFile("b/a", kOpenRead), nullptr);
  EXPECT_EQ(manager.OpenFile("a/bb", kOpenRead), nullptr);
  EXPECT_EQ(manager.OpenFile("a", kOpenRead), nullptr);

  // Enciphered, the same directory reads the same.
  std::string enciphered = BuildQfsArchive({{"a/b", "hi!", 0}}, {.compress = false, .encrypt = true}, error);
  // The top bit of the word at byte 8 marks an enciphered directory; the other bits still hold
  // 8060, where the directory ends. A reader has to mask the bit off before using the size.
  EXPECT_EQ(LoadLE32(reinterpret_cast<const unsigned char*>(enciphered.data()) + 8), 0x80000000u | 8060);
  // The compared range runs from byte 16 to 16 + 8044 = 8060. The file data behind it is not
  // enciphered, so "hi!" can be read as it is.
  EXPECT_NE(enciphered.substr(16, 8044), HandMadeArchive().substr(16, 8044));
  EXPECT_EQ(enciphered.substr(8060), "hi!");
  manager.AddArchive(dir.Write("enc.qfs", enciphered).c_str());
  // Both archives now hold "a/b". Getting the second one shows that its directory was deciphered
  // and searched, since a failed lookup there would have fallen back to the first.
  EXPECT_EQ(manager.FindFile("a/b").archive, manager.Archives()[1].get());
}

TEST(QfsArchive, RoundTripsStoredCompressedAndEncipheredFiles) {
  // The sizes matter to the check on compression below: only the two compressible files, of 100000
  // and 3 * 32768 + 5 = 98309 bytes, are longer than the 70001 bytes of noise.
  std::vector<QfsInputFile> files = {
      {"Data/Empty.txt", "", 0},
      {"data/small.ini", "x = 1\n", 0},
      {"data/cars/car_1/big.bin", Compressible(100000, 1), 0},  // over a cache block
      {"data/cars/car_1/noise.bin", Noise(70001, 2), 0},       // does not compress: stored
      {"data/global/many.qed", Compressible(3 * 32768 + 5, 3), 0},
  };
  for (QfsWriteOptions options : {QfsWriteOptions{false, false}, QfsWriteOptions{true, false},
                                  QfsWriteOptions{false, true}, QfsWriteOptions{true, true}}) {
    SCOPED_TRACE(testing::Message() << "compress " << options.compress << " encrypt " << options.encrypt);
    TempDir dir;
    QfsManager manager;
    manager.AddArchive(WriteArchive(dir, "a.qfs", files, options).c_str());
    EXPECT_EQ(manager.Archives()[0]->IsEnciphered(), options.encrypt);
    for (const QfsInputFile& f : files) {
      // The first size takes any of these files in one call; the second cuts the larger ones at
      // points that do not line up with 16 KB buffers or 32 KB blocks.
      for (size_t chunk : {size_t(1) << 20, size_t(7001)}) {
        ArchiveFileStream* s = manager.OpenFile(f.name.c_str(), kOpenRead);
        ASSERT_NE(s, nullptr) << f.name;
        EXPECT_EQ(s->GetSize(), static_cast<int64_t>(f.data.size()));
        // Only what zlib makes smaller is stored compressed.
        EXPECT_EQ(s->Entry().compressed, options.compress && f.data.size() > 70001);
        EXPECT_TRUE(ReadToEnd(*s, chunk) == f.data) << f.name;
        EXPECT_EQ(s->Tell(), static_cast<int64_t>(f.data.size()));
        EXPECT_TRUE(f.data.empty() || s->AtEnd());
        // Each option set opens ten streams in turn, while a manager allows three at once, so
        // leaving out this call would end in a fatal error at the fourth open.
        s->Close();
      }
    }
    auto entries = manager.Archives()[0]->Entries();
    ASSERT_EQ(entries.size(), files.size());
    EXPECT_EQ(manager.OpenFileCount(), 0);
  }
}

// Reads of a buffer's size or more go straight to the caller, smaller ones
// through the buffer (16 KB for stored data; for compressed data fills of 16
// KB doubling up to 256 KB); any mix of the two gives the file's bytes in
// order.
TEST(QfsArchive, EveryPatternOfReadSizesGivesTheSameBytes) {
  // Half noise, so the compressed data spans several cache blocks; a small
  // file first, so no entry's data starts on a block boundary. The long file
  // takes several whole fills of the staging buffer.
  const std::string mixed = Compressible(50000, 1) + Noise(70000, 2) + Compressible(80003, 3);
  const std::string noise = Noise(150001, 4);
  const std::string longer = Compressible(700001, 5) + Noise(90000, 6);
  TempDir dir;
  QfsManager manager;
  manager.AddArchive(WriteArchive(dir, "p.qfs",
                                  {{"d/a", "odd start", 0},
                                   {"d/mixed", mixed, 0},
                                   {"d/noise", noise, 0},
                                   {"d/long", longer, 0}},
                                  {true, false})
                         .c_str());
  const std::vector<std::vector<size_t>> patterns = {
      {size_t(1) << 20},         // the whole file in one call, asking for more than it has
      {16384},                   // whole buffers only
      {100, 3 * 16384, 7},       // a buffer's rest, then whole buffers from mid-buffer
      {16383, 16385},            // every read straddles a buffer
      {40000, 1, 70000, 16384},  // large reads of no particular size between small ones
      {65536},                   // the common large read, through growing fills
      {262143, 262145, 5},       // around a whole staging buffer
  };
  for (const char* name : {"d/mixed", "d/noise", "d/long"}) {
    for (const auto& pattern : patterns) {
      SCOPED_TRACE(testing::Message() << name << " first read " << pattern[0]);
      ArchiveFileStream* s = manager.OpenFile(name, kOpenRead);
      ASSERT_NE(s, nullptr);
      // Makes sure both paths are really exercised: should the writer store "d/mixed"
      // uncompressed, the patterns would pass without touching the inflating code.
      EXPECT_EQ(s->Entry().compressed, std::string(name) != "d/noise");
      const std::string& want = std::string(name) == "d/mixed" ? mixed : std::string(name) == "d/long" ? longer : noise;
      std::string got;
      for (size_t i = 0;; ++i) {
        // The pattern repeats until a read returns 0, so a short one such as {16384} still covers
        // the whole file.
        size_t ask = pattern[i % pattern.size()];
        std::string piece(ask, '\0');
        size_t n = s->Read(piece.data(), ask);
        // A read is short only at the end of the file. With 65536 on the 200003 bytes of "d/mixed"
        // the results are three full reads, then 3395, then 0. This has to be an ASSERT: a wrong
        // count that never reached 0 would keep the loop going for ever.
        ASSERT_EQ(n, std::min(ask, want.size() - got.size()));
        if (n == 0) break;
        got.append(piece, 0, n);
        ASSERT_EQ(s->Tell(), int64_t(got.size()));
      }
      EXPECT_TRUE(got == want);
      s->Close();
    }
  }
}

// A refusal returns an empty string and puts the reason in error, so callers have to test the
// result before writing it to disk.
TEST(QfsArchive, WriterRefusesNamesItCannotStore) {
  std::string error;
  EXPECT_EQ(BuildQfsArchive({{"rootfile", "x", 0}}, {}, error), "");
  EXPECT_EQ(error, "a file must lie in a folder: rootfile");
  // The two spellings differ as typed but fold to the same stored name, and the message shows that
  // folded name.
  EXPECT_EQ(BuildQfsArchive({{"A/B", "x", 0}, {"a\\b", "y", 0}}, {}, error), "");
  EXPECT_EQ(error, "two files named a/b");
  EXPECT_EQ(BuildQfsArchive({{"a/" + std::string(600, 'x'), "x", 0}}, {}, error), "");
  EXPECT_EQ(error.substr(0, 15), "name too long: ");
  // An empty archive is still an archive.
  TempDir dir;
  QfsManager manager;
  manager.AddArchive(WriteArchive(dir, "empty.qfs", {}).c_str());
  EXPECT_FALSE(manager.HasFile("a/b"));
}

TEST(QfsArchive, SeeksOnlyForwards) {
  TempDir dir;
  std::string data = Compressible(50000, 4);
  for (bool compress : {false, true}) {
    QfsManager manager;
    manager.AddArchive(WriteArchive(dir, "s.qfs", {{"d/f", data, 0}}, {compress, false}).c_str());
    ArchiveFileStream* s = manager.OpenFile("d/f", kOpenRead);
    char c;
    // Seek returns the position reached, not the one asked for, so a refused or shortened move
    // shows only in the result. The one-byte read after it moves on to 20001, which is why the two
    // backward seeks report that number.
    EXPECT_EQ(s->Seek(20000, kSeekStart), 20000);
    s->Read(&c, 1);
    EXPECT_EQ(c, data[20000]);
    EXPECT_EQ(s->Seek(5, kSeekStart), 20001);  // backwards: no effect
    EXPECT_EQ(s->Seek(-3, kSeekCurrent), 20001);
    EXPECT_EQ(s->Seek(999, kSeekCurrent), 21000);
    s->Read(&c, 1);
    EXPECT_EQ(c, data[21000]);
    // From the end, the distance is given as a positive number: 50000 - 10 = 49990.
    EXPECT_EQ(s->Seek(10, kSeekBackFromEnd), 49990);
    EXPECT_EQ(s->Seek(1000000, kSeekCurrent), 50000);  // stops at the end
    EXPECT_TRUE(s->AtEnd());
    EXPECT_EQ(s->Read(&c, 1), 0u);
    s->Close();
  }
}

TEST(QfsManager, LaterArchivesWinAndTheFileLayerReadsThem) {
  TempDir dir;
  std::string first = WriteArchive(dir, "base.qfs", {{"data/x.txt", "base", 0}, {"data/only.txt", "only", 0}});
  // The patch spells the name in another case and is both compressed and enciphered, so overriding
  // has to work between archives of different kinds.
  std::string patch = WriteArchive(dir, "patch.qfs", {{"Data/X.txt", "patched", 0}}, {true, true});
  std::string onDisk = dir.Write("data/disk.txt", "disk");
  MountArchive(first.c_str());
  MountArchive(patch.c_str());

  // Holds at most 64 bytes, enough for the short texts here; the string is then cut to the count
  // that Read returns.
  auto readAll = [](const char* path, uint32_t flags = kOpenRead | kOpenBinary) {
    File f(path, flags);
    std::string out(64, '\0');
    out.resize(f.Read(out.data(), out.size()));
    return out;
  };
  EXPECT_EQ(readAll("DATA\\X.TXT"), "patched");
  EXPECT_EQ(readAll("data/only.txt"), "only");
  EXPECT_TRUE(FileExists("Data\\Only.txt", 0));
  // While archives are mounted, a plain lookup does not fall back to the disk: the file is there,
  // yet it does not exist for this call, and opening it is fatal. Only kOpenDiskOnly goes round
  // the archives.
  EXPECT_FALSE(FileExists(onDisk.c_str(), 0));
  EXPECT_EQ(FatalText([&] { File f(onDisk.c_str(), kOpenRead); }),
            "File '" + onDisk + "' not found from the file system!");
  EXPECT_EQ(readAll(onDisk.c_str(), kOpenRead | kOpenDiskOnly), "disk");

  // A null name takes the manager down. With none in place, the same path opens from the disk
  // again without kOpenDiskOnly.
  MountArchive(nullptr);
  EXPECT_EQ(ArchiveManager::Instance(), nullptr);
  EXPECT_EQ(readAll(onDisk.c_str()), "disk");
}

TEST(QfsManager, OpensAtMostThreeFiles) {
  TempDir dir;
  QfsManager manager;
  manager.AddArchive(WriteArchive(dir, "a.qfs", {{"d/1", "1", 0}, {"d/2", "2", 0}, {"d/3", "3", 0}}).c_str());
  ArchiveFileStream* a = manager.OpenFile("d/1", kOpenRead);
  ArchiveFileStream* b = manager.OpenFile("d/2", kOpenRead);
  ArchiveFileStream* c = manager.OpenFile("d/1", kOpenRead);  // the same file twice is two opens
  EXPECT_EQ(manager.OpenFileCount(), 3);
  EXPECT_TRUE(a != b && b != c && a != c);
  EXPECT_EQ(FatalText([&] { manager.OpenFile("d/3", kOpenRead); }), "QfsManager: exceeded the limit of open files.");
  // All three slots are still taken here, so the name is looked up before the limit is checked; a
  // missing file gives null even when the manager is full.
  EXPECT_EQ(manager.OpenFile("d/none", kOpenRead), nullptr);  // not found is not a failure
  b->Close();
  b->Close();  // a second close changes nothing
  EXPECT_EQ(manager.OpenFileCount(), 2);
  // The closed stream object is handed out again for another file. A pointer kept after Close may
  // therefore come to stand for somebody else's file, and closing it then would close theirs.
  EXPECT_EQ(manager.OpenFile("d/3", kOpenRead), b);
  char ch;
  b->Read(&ch, 1);
  EXPECT_EQ(ch, '3');
}

TEST(QfsManager, ReadsTheCopyNearestAfterTheCurrentBlock) {
  TempDir dir;
  // Data in rounds: "d/a", "d/big"; then the second copies; then the third
  // copy of "d/a".
  std::string f = Noise(1000, 5), big = Noise(5 * 32768, 6);
  QfsManager manager;
  // The last number of an input file asks for extra copies: 2 here means three copies of "d/a" in
  // all.
  manager.AddArchive(WriteArchive(dir, "c.qfs", {{"d/a", f, 2}, {"d/big", big, 0}}).c_str());
  const QfsArchive& archive = *manager.Archives()[0];
  QfsEntry entry = *archive.FindEntry("d/a");
  ASSERT_EQ(entry.extraCopies, 2u);
  const std::string bytes = test::ReadWholeFile(dir / "c.qfs");
  const auto* image = reinterpret_cast<const unsigned char*>(bytes.data());
  // The first copy's offset is a field of the entry itself; the others follow as 32-bit words from
  // byte 24 of the entry, whose own place in the archive is entry.at.
  const uint32_t copies[3] = {entry.offset, LoadLE32(image + entry.at + 24), LoadLE32(image + entry.at + 28)};
  ASSERT_TRUE(copies[0] < copies[1] && copies[1] < copies[2]);
  EXPECT_EQ(archive.NearestCopy(entry, 0), copies[0]);
  // The nearest copy is the first one at or after the given position, never one slightly before
  // it: one byte past the first copy already leads to the second, while a position exactly on a
  // copy keeps that copy.
  EXPECT_EQ(archive.NearestCopy(entry, copies[0] + 1), copies[1]);
  EXPECT_EQ(archive.NearestCopy(entry, copies[1]), copies[1]);
  EXPECT_EQ(archive.NearestCopy(entry, copies[2] + 1), copies[0]);  // all before: the lowest

  // Reading "d/big" leaves the cache between the first and second copies
  // of "d/a": the second is read.
  ArchiveFileStream* b = manager.OpenFile("d/big", kOpenRead);
  EXPECT_EQ(ReadToEnd(*b, 65536), big);
  b->Close();
  ArchiveFileStream* s = manager.OpenFile("d/a", kOpenRead);
  // The choice is already made when the file has been opened, before a byte is read.
  EXPECT_EQ(s->DataOffset(), copies[1]);
  EXPECT_EQ(ReadToEnd(*s, 100), f);
}

TEST(QfsManager, PrefetchJumpsTheReadAheadToTheNextFile) {
  TempDir dir;
  // "d/a" then 4 blocks of "d/b" then "d/c": after the last block of "d/a"
  // the read-ahead goes on into "d/b" unless "d/c" is announced.
  std::string a = Noise(40000, 1), b = Noise(4 * 32768, 2), c = Noise(1000, 3);
  for (bool announce : {false, true}) {
    QfsManager manager;
    manager.AddArchive(WriteArchive(dir, "p.qfs", {{"d/a", a, 0}, {"d/b", b, 0}, {"d/c", c, 0}}).c_str());
    const QfsArchive* archive = manager.Archives()[0].get();
    QfsEntry ea = *archive->FindEntry("d/a"), ec = *archive->FindEntry("d/c");
    // Offsets shifted right by 15 are numbers of 32768-byte blocks. "d/c" has to start beyond the
    // block after "d/a", or both outcomes would name the same block. Were "d/a" at 8100 and the
    // files packed without gaps, it would end in block 1 and "d/c" would start at 179172, in block
    // 5.
    ASSERT_TRUE(ea.offset < ec.offset && (ec.offset >> 15) > ((ea.offset + ea.storedSize - 1) >> 15) + 1);
    ArchiveFileStream* s = manager.OpenFile("d/a", kOpenRead);
    // The announcement comes before "d/a" is read, so that it is known by the time the read-ahead
    // leaves that file's last block.
    if (announce) manager.PrefetchFile("d/c", 1);
    EXPECT_EQ(ReadToEnd(*s, 4096), a);
    uint32_t lastOfA = (ea.offset + ea.storedSize - 1) >> 15;
    EXPECT_EQ(manager.ReadAheadBlock().second, announce ? ec.offset >> 15 : lastOfA + 1);
    s->Close();
    s = manager.OpenFile("d/c", kOpenRead);
    // The announcement only steers the read-ahead; the bytes of "d/c" are right with or without
    // it.
    EXPECT_EQ(ReadToEnd(*s, 4096), c);
  }
}

TEST(QfsManager, AsynchronousReadsStayInTheCallersBuffer) {
  TempDir dir;
  std::string data = Noise(5000, 7), packed = Compressible(5000, 8);
  QfsManager manager;
  manager.AddArchive(WriteArchive(dir, "q.qfs", {{"d/raw", data, 0}, {"d/zip", packed, 0}}, {true, false}).c_str());
  ArchiveFileStream* s = manager.OpenFile("d/raw", kOpenRead);
  // The 16 extra bytes are a guard: they show whether a read rounded up inside spills over the
  // 1000 bytes asked for.
  std::string buffer(1000 + 16, '#');
  s->ReadAsync(buffer.data(), 100, 1000);  // rounded to 2,048 inside, not here
  // ReadAsync by itself only queues, as the cancelled read below shows; the buffer may be relied
  // on once this returns true.
  EXPECT_TRUE(s->IsAsyncDone());
  EXPECT_EQ(buffer.substr(0, 1000), data.substr(100, 1000));
  EXPECT_EQ(buffer.substr(1000), std::string(16, '#'));

  // Up to the end of the file, and never past it.
  std::string tail(300, '#');
  // A size of 0 means up to the end of the file: 5000 - 4900 = 100 bytes. The later request for
  // 500 bytes at 4990 is cut to the 10 that are left.
  s->ReadAsync(tail.data(), 4900, 0);
  EXPECT_TRUE(s->IsAsyncDone());
  EXPECT_EQ(tail.substr(0, 100), data.substr(4900));
  EXPECT_EQ(tail.substr(100), std::string(200, '#'));
  tail.assign(300, '#');
  s->ReadAsync(tail.data(), 4990, 500);
  EXPECT_TRUE(s->IsAsyncDone());
  EXPECT_EQ(tail.substr(0, 10), data.substr(4990));
  EXPECT_EQ(tail.substr(10), std::string(290, '#'));

  // A cancelled read never writes.
  std::string untouched(100, '#');
  s->ReadAsync(untouched.data(), 0, 100);
  s->CancelAsync();
  // A cancelled read does not count as done, so a loop that polls for completion would never end
  // after a cancel.
  EXPECT_FALSE(s->IsAsyncDone());
  EXPECT_FALSE(manager.HasPendingReads());
  EXPECT_EQ(untouched, std::string(100, '#'));

  // Closing cancels too; a queued read is finished before the next plain one.
  s->ReadAsync(untouched.data(), 0, 100);
  s->Close();
  EXPECT_EQ(untouched, std::string(100, '#'));

  ArchiveFileStream* z = manager.OpenFile("d/zip", kOpenRead);
  ASSERT_TRUE(z->Entry().compressed);
  // An asynchronous read names a position in the file, which for stored data is a plain distance
  // into the archive; compressed data has no such direct place, and the request is fatal.
  EXPECT_EQ(FatalText([&] { z->ReadAsync(buffer.data(), 0, 10); }),
            "QFS: cannot read compressed file <d/zip> asynchronously.");
}

TEST(QfsManager, QueuedReadsCompleteBeforeAFileRead) {
  TempDir dir;
  std::string data = Noise(3000, 9);
  MountArchive(WriteArchive(dir, "q.qfs", {{"d/raw", data, 0}, {"d/other", "other", 0}}).c_str());
  {
    File raw("d/raw", kOpenRead);
    std::string buffer(3000, '\0');
    raw.GetStream()->ReadAsync(buffer.data(), 0, 0);
    File other("d/other", kOpenRead);
    char c[5];
    // This plain read of another file is what finishes the queue: nothing has asked the raw stream
    // whether it is done, yet its buffer is full afterwards.
    other.Read(c, 5);
    EXPECT_EQ(buffer, data);
    EXPECT_FALSE(ArchiveManager::Instance()->HasPendingReads());
    EXPECT_TRUE(raw.GetStream()->IsAsyncDone());
  }
  // The inner scope has destroyed both File objects by now, so neither outlives the manager its
  // stream came from.
  ShutdownFileSystem();
}

TEST(QfsManager, CallsThePageLoadHookWhileReading) {
  TempDir dir;
  // Static, so the hook can count without a capture; it is reset because a static keeps its value
  // if the test is run again in the same process.
  static int calls;
  calls = 0;
  SetPageLoadHook([] { ++calls; });
  QfsManager manager;
  manager.AddArchive(WriteArchive(dir, "h.qfs", {{"d/f", Noise(100000, 1), 0}}).c_str());
  ArchiveFileStream* s = manager.OpenFile("d/f", kOpenRead);
  ReadToEnd(*s, 4096);
  // The hook is global and would go on counting in later tests.
  SetPageLoadHook(nullptr);
  // 100000 bytes cannot fit in three blocks of 32768 (98304), so at least four have to be loaded.
  EXPECT_GE(calls, 4);
}

TEST(MountArchiveList, MountsEveryNamedArchiveAndNothingElse) {
  TempDir dir;
  std::string a = WriteArchive(dir, "a.qfs", {{"d/a", "a", 0}, {"d/x", "from a", 0}});
  std::string b = WriteArchive(dir, "b.qfs", {{"d/b", "b", 0}, {"d/x", "from b", 0}});
  struct Case {
    std::string text;
    int mounted;
  } cases[] = {
      {a + "\n" + b, 2},
      {a + "\n" + b + "\n", 2},
      {a + "\r\n\r\n" + b + "\r\n", 2},
      {"\n\n  \n" + a + "\n", 1},
      {"", 0},
  };
  for (const Case& c : cases) {
    std::string list = dir.Write("Filesystem", c.text);
    EXPECT_EQ(MountArchiveList(list.c_str()), c.mounted) << c.text;
    // An empty list creates no manager at all, so null stands for 0 archives here.
    auto* manager = dynamic_cast<QfsManager*>(ArchiveManager::Instance());
    EXPECT_EQ(manager ? static_cast<int>(manager->Archives().size()) : 0, c.mounted);
    if (c.mounted == 2) {
      // "d/x" is in both archives; the one named later in the list wins, as with archives mounted
      // one by one.
      File f("d/x", kOpenRead);
      char text[6];
      f.Read(text, 6);
      EXPECT_EQ(std::string(text, 6), "from b");
    }
    // Without this the archives of one case would add to those of the next and spoil its count.
    ShutdownFileSystem();
  }
  // Has to come before the file "patch" is written below, as it relies on there being none.
  EXPECT_EQ(MountArchiveList((dir / "patch").c_str()), 0);  // no list: nothing to mount

  std::string bad = dir.Write("patch", a + "\nmissing.qfs\n");
  EXPECT_EQ(FatalText([&] { MountArchiveList(bad.c_str()); }), "Failed to open QFS archive: missing.qfs");
  ShutdownFileSystem();
  // The message has to carry all 300 characters, so a long line is neither cut nor split into two
  // names.
  std::string tooLong = dir.Write("long", std::string(300, 'x') + "\n");
  EXPECT_EQ(FatalText([&] { MountArchiveList(tooLong.c_str()); }), "Failed to open QFS archive: " + std::string(300, 'x'));
  ShutdownFileSystem();
}

// A pipe with no writer would hold the start for ever and a device would
// never end its reads: a list naming one, or a folder, is refused naming it,
// and the pipe is never waited on.
TEST(MountArchiveList, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  const std::string pipe = dir / "pipe.qfs";
  // If the pipe were not created, the name would merely be missing and fail with a different
  // message.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& name : {pipe, std::string("/dev/zero"), std::string("/dev/null"), dir.Path()}) {
    // A good archive comes first, so the refusal is shown to work partway through a list as well;
    // the shutdown after it clears whatever was mounted.
    const std::string list = dir.Write("patch", WriteArchive(dir, "a.qfs", {{"d/a", "a", 0}}) + "\n" + name + "\n");
    EXPECT_EQ(FatalText([&] { MountArchiveList(list.c_str()); }), "QFS archive is not a regular file: " + name);
    ShutdownFileSystem();
  }
}

}  // namespace
}  // namespace vv
