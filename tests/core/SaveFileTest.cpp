// Saves replace a file whole or not at all: a failure part-way, a killed
// process or a target that cannot be replaced leaves what was there.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "core/SaveFile.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using test::ReadWholeFile;
using test::TempDir;

bool Save(const std::string& path, const std::string& bytes) {
  return SaveFile(path, bytes.data(), bytes.size(), "the test file");
}

// Nothing but the expected names in the folder: no temporary file is left.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SaveFile, ReplacesTheFileAndCreatesItsFolder) {
  TempDir dir;
  const std::string path = dir / "Savegame/options.cfg";
  ASSERT_TRUE(Save(path, "first"));
  ASSERT_TRUE(Save(path, "second, longer"));
  EXPECT_EQ(ReadWholeFile(path), "second, longer");
  EXPECT_EQ(Names(dir / "Savegame"), std::vector<std::string>{"options.cfg"});
  // A folder spelt in another case is the same folder.
  ASSERT_TRUE(Save(dir / "SAVEGAME/options.cfg", "third"));
  EXPECT_EQ(ReadWholeFile(path), "third");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"Savegame"});
}

TEST(SaveFile, FollowsALinkAndKeepsThePermissions) {
  TempDir dir;
  const std::string real = dir.Write("elsewhere/options.cfg", "old");
  ::chmod(real.c_str(), 0600);
  fs::create_directories(dir / "Savegame");
  fs::create_symlink("../elsewhere/options.cfg", dir / "Savegame/options.cfg");
  ASSERT_TRUE(Save(dir / "Savegame/options.cfg", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "Savegame/options.cfg"));
  EXPECT_EQ(ReadWholeFile(real), "new");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A secret is its owner's alone, new or over a file everyone could read;
// a shared save over it keeps what the file allows.
TEST(SaveFile, ASecretIsWrittenForItsOwnerAlone) {
  TempDir dir;
  const auto mode = [](const std::string& path) { return fs::status(path).permissions() & fs::perms::all; };
  const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
  const std::string fresh = dir / "Savegame/secret.dat";
  ASSERT_TRUE(SaveFile(fresh, "token", 5, "the test secret", SaveMode::kSecret));
  EXPECT_EQ(mode(fresh), owner);
  const std::string open = dir.Write("Savegame/open.dat", "old");
  ::chmod(open.c_str(), 0644);
  ASSERT_TRUE(SaveFile(open, "token", 5, "the test secret", SaveMode::kSecret));
  EXPECT_EQ(ReadWholeFile(open), "token");
  EXPECT_EQ(mode(open), owner);
  ASSERT_TRUE(Save(open, "plain"));
  EXPECT_EQ(mode(open), owner);
  EXPECT_EQ(Names(dir / "Savegame"), (std::vector<std::string>{"open.dat", "secret.dat"}));
}

TEST(SaveFile, TargetsThatCannotBeReplacedAreReportedAndLeftAlone) {
  struct Case {
    const char* what;
    void (*prepare)(const TempDir& dir);
  } cases[] = {
      {"a folder in its place", [](const TempDir& d) { fs::create_directories(d / "Savegame/options.cfg/inside"); }},
      {"a link into a missing folder",
       [](const TempDir& d) {
         fs::create_directories(d / "Savegame");
         fs::create_symlink(d / "gone/options.cfg", d / "Savegame/options.cfg");
       }},
      {"a link to itself",
       [](const TempDir& d) {
         fs::create_directories(d / "Savegame");
         fs::create_symlink("options.cfg", d / "Savegame/options.cfg");
       }},
      {"a file in place of the folder", [](const TempDir& d) { d.Write("Savegame", "not a folder"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.prepare(dir);
    const std::vector<std::string> before = Names(dir.Path());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Save(dir / "Savegame/options.cfg", "settings"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("the test file cannot be saved to " + dir / "Savegame/options.cfg"), std::string::npos) << said;
    EXPECT_EQ(Names(dir.Path()), before);
    if (fs::is_directory(dir / "Savegame")) {
      EXPECT_EQ(Names(dir / "Savegame"), std::vector<std::string>{"options.cfg"});
    }
  }
}

// A file-size limit makes the write fail part-way, as a full disk does.
TEST(SaveFile, AWriteFailingPartWayKeepsThePreviousFile) {
  TempDir dir;
  const std::string path = dir.Write("Savegame/device.cfg", std::string(172, 'o'));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string big(10000, 'n');
    ::_exit(Save(path, big) ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(ReadWholeFile(path), std::string(172, 'o'));
  EXPECT_EQ(Names(dir / "Savegame"), std::vector<std::string>{"device.cfg"});
}

// A process killed at any point of its saves leaves one whole version.
TEST(SaveFile, AKilledSaveLeavesAWholeFile) {
  TempDir dir;
  const std::string path = dir / "Savegame/options.cfg";
  const std::string a(3000, 'a'), b(7000, 'b');
  ASSERT_TRUE(Save(path, a));
  std::mt19937 random(26);
  for (int round = 0; round < 120; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) Save(path, i % 2 ? a : b);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const std::string now = ReadWholeFile(path);
    ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
  // The temporary files the killed games left are cleared by the next save.
  ASSERT_TRUE(Save(path, a));
  EXPECT_EQ(Names(dir / "Savegame"), std::vector<std::string>{"options.cfg"});
}

// Two games started in one folder, each saving from two threads at once:
// every save succeeds and the file is always one of them whole.
TEST(SaveFile, TwoGamesSavingIntoOneFolderLoseNoSave) {
  TempDir dir;
  const std::string path = dir / "Savegame/options.cfg";
  const std::string versions[4] = {std::string(5000, 'a'), std::string(9000, 'b'), std::string(700, 'c'),
                                   std::string(12000, 'd')};
  ASSERT_TRUE(Save(path, versions[0]));
  pid_t children[2];
  for (int game = 0; game < 2; ++game) {
    children[game] = ::fork();
    ASSERT_GE(children[game], 0);
    if (children[game] == 0) {
      std::atomic<int> failed{0};
      auto saver = [&](const std::string& bytes) {
        for (int i = 0; i < 150; ++i)
          if (!Save(path, bytes)) ++failed;
      };
      std::thread other(saver, versions[2 * game + 1]);
      saver(versions[2 * game]);
      other.join();
      ::_exit(failed > 0 ? 3 : 0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
  }
  const std::string now = ReadWholeFile(path);
  EXPECT_TRUE(std::find(std::begin(versions), std::end(versions), now) != std::end(versions)) << now.size();
  EXPECT_EQ(Names(dir / "Savegame"), std::vector<std::string>{"options.cfg"});
}

}  // namespace
}  // namespace vv
