// Files read from several threads at once (the menus read on the file
// layer's worker while the main thread reads too), and the worker's read.
// The archives' block cache, stream pool and each thread's last found path
// are shared state: every byte read is checked against what the file
// holds, so a read served from another thread's block or stream shows.

#include "core/BackgroundFileRead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "QfsTestSupport.h"
#include "TempDir.h"
#include "core/File.h"
#include "core/QfsManager.h"

namespace vv {
namespace {

using test::TempDir;
using test::WriteArchive;

// The bytes of file `n`: different in every file and at every place (a
// small generator per file), so that no misplaced block can match.
std::string Contents(int n, size_t size) {
  std::string s(size, '\0');
  uint32_t x = 0x9E3779B9u * uint32_t(n + 1);
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Runs of a byte let the compressed archive's files shrink.
    s[i] = char(i % 64 < 16 ? n : int(x & 0xFF));
  }
  return s;
}

struct Expected {
  std::string name;
  std::string bytes;
};

class BackgroundFileReadTest : public testing::Test {
 protected:
  void SetUp() override {
    // Sizes around and across the 32 KB blocks and the 16 KB pages; one
    // archive stored, one compressed.
    const size_t sizes[] = {100, 20000, 32768, 70001, 200000, 400000};
    std::vector<QfsInputFile> stored, packed;
    for (int i = 0; i < 12; ++i) {
      Expected e{"data/f" + std::to_string(i) + ".bin", Contents(i, sizes[i % 6])};
      (i < 6 ? stored : packed).push_back({e.name, e.bytes, 0});
      files.push_back(std::move(e));
    }
    MountArchive(WriteArchive(dir, "stored.qfs", stored).c_str());
    MountArchive(WriteArchive(dir, "packed.qfs", packed, {true, false}).c_str());
  }
  void TearDown() override { MountArchive(nullptr); }

  TempDir dir;
  std::vector<Expected> files;
};

// Two threads read every file again and again, whole and in small pieces,
// and ask about disk files of their own: each gets exactly its own bytes
// and its own found path.
TEST_F(BackgroundFileReadTest, TwoThreadsReadTheArchivesAtOnceAndEachGetsItsOwnBytes) {
  dir.Write("disk/one.txt", "1");
  dir.Write("disk/two.txt", "2");
  std::atomic<int> wrong{0}, wrongPath{0};
  auto reader = [&](int t) {
    const std::string own = dir / (t == 0 ? "disk/one.txt" : "disk/two.txt");
    std::vector<uint8_t> bytes;
    for (int round = 0; round < 6; ++round)
      for (size_t k = 0; k < files.size(); ++k) {
        // The two threads go through the files in opposite orders, so they
        // pull the block cache between archives and places.
        const Expected& e = files[t == 0 ? k : files.size() - 1 - k];
        if (!ReadWholeFile(e.name.c_str(), kOpenRead, &bytes) || std::string(bytes.begin(), bytes.end()) != e.bytes)
          ++wrong;
        File file(e.name.c_str(), kOpenRead);
        std::string piece(777, '\0'), all;
        while (size_t n = file.Read(piece.data(), piece.size())) all.append(piece, 0, n);
        if (all != e.bytes) ++wrong;
        if (!FileExists(own.c_str(), kOpenDiskOnly) || !LastFoundPath() || LastFoundPath() != own) ++wrongPath;
      }
  };
  std::thread first(reader, 0), second(reader, 1);
  first.join();
  second.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(wrongPath.load(), 0);
  auto* manager = dynamic_cast<QfsManager*>(ArchiveManager::Instance());
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->OpenFileCount(), 0);
}

// The worker's read runs while the main thread reads the same archives;
// a new start forgets the read under way and a missing file comes back as
// the file layer's message, never as the end of the program.
TEST_F(BackgroundFileReadTest, TheWorkersReadEndsBesideTheMainThreadsReads) {
  BackgroundFileRead read;
  std::vector<uint8_t> bytes, mine;
  std::string error;
  for (size_t k = 0; k < files.size(); ++k) {
    read.Start(files[k].name, kOpenRead, std::move(bytes));
    const Expected& other = files[files.size() - 1 - k];
    ASSERT_TRUE(ReadWholeFile(other.name.c_str(), kOpenRead, &mine));
    EXPECT_EQ(std::string(mine.begin(), mine.end()), other.bytes);
    read.Wait();
    ASSERT_TRUE(read.Finished());
    ASSERT_TRUE(read.Take(&bytes, &error)) << error;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), files[k].bytes) << files[k].name;
    EXPECT_FALSE(read.Pending());
  }

  read.Start(files[4].name, kOpenRead);
  read.Start(files[1].name, kOpenRead);
  read.Wait();
  ASSERT_TRUE(read.Take(&bytes, &error));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), files[1].bytes);

  read.Start("data/missing.bin", kOpenRead);
  read.Wait();
  EXPECT_FALSE(read.Take(&bytes, &error));
  EXPECT_EQ(error, "File 'data/missing.bin' not found from the file system!");

  // On the caller's thread the read has ended as it starts.
  BackgroundFileRead::SetReadOnCaller(true);
  read.Start(files[2].name, kOpenRead);
  EXPECT_TRUE(read.Finished());
  BackgroundFileRead::SetReadOnCaller(false);
  ASSERT_TRUE(read.Take(&bytes, &error));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), files[2].bytes);
}

}  // namespace
}  // namespace vv
