// Extracting an archive writes its files under the chosen folder and nowhere
// else; names that could lead outside are refused by the packer, by extract
// and by the game's lookups; a damaged entry leaves no file behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QfsTestSupport.h"
#include "core/QfsExtract.h"
#include "core/QfsManager.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Every path under the folder, relative to it.
std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    paths.push_back(fs::relative(e.path(), folder).generic_string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(QfsExtract, WritesEveryFileUnderTheFolder) {
  TempDir dir;
  const std::string big = test::Compressible(100000, 3);
  const std::string archive = test::WriteArchive(dir, "good.qfs", {{"data/a.txt", "hello", 0}, {"data/sub/b.bin", big, 1}},
                                                 QfsWriteOptions{true, true});
  std::string error;
  ASSERT_TRUE(ExtractQfsArchive(archive, dir / "out", error)) << error;
  EXPECT_EQ(Tree(dir / "out"), (std::vector<std::string>{"data", "data/a.txt", "data/sub", "data/sub/b.bin"}));
  EXPECT_EQ(test::ReadWholeFile(dir / "out/data/sub/b.bin"), big);
}

TEST(QfsExtract, NamesThatLeadOutsideAreRefusedEverywhere) {
  const std::string names[] = {"../x/evil.txt", "/abs/evil.txt", "data/../../evil.txt", "data//evil.txt",
                               "data/./evil.txt", "data/evil.txt/", "data/ev\x01il.txt", "data/c:evil.txt",
                               "data/..\\..\\evil.txt"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // The packer refuses it, naming it.
    std::string error;
    EXPECT_EQ(BuildQfsArchive({{name, "evil", 0}}, {}, error), "");
    EXPECT_NE(error.find(qfs::PrintableName(name)), std::string::npos) << error;

    // An archive made by other means: extract refuses it before writing
    // anything, and the game never finds the entry.
    TempDir dir;
    const std::string archive = dir.Write("hostile.qfs", test::ArchiveWithNames({{"data/fine.txt", "fine"}, {name, "evil"}}));
    error.clear();
    EXPECT_FALSE(ExtractQfsArchive(archive, dir / "out/inner", error));
    EXPECT_NE(error.find("\"" + qfs::PrintableName(name) + "\""), std::string::npos) << error;
    EXPECT_EQ(std::find_if(error.begin(), error.end(), [](char c) { return c < 0x20 || c == 0x7F; }), error.end());
    EXPECT_EQ(Tree(dir.Path()), std::vector<std::string>{"hostile.qfs"});
    QfsManager manager;
    manager.AddArchive(archive.c_str());
    EXPECT_TRUE(manager.HasFile("data/fine.txt"));
    EXPECT_FALSE(manager.HasFile(name.c_str()));
  }
}

TEST(QfsExtract, ALinkInTheFolderDoesNotLeadTheFilesOutside) {
  TempDir dir;
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "out/data");
  const std::string archive = test::WriteArchive(dir, "good.qfs", {{"data/a.txt", "hello", 0}});
  std::string error;
  EXPECT_FALSE(ExtractQfsArchive(archive, dir / "out", error));
  EXPECT_NE(error.find("data/a.txt"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST(QfsExtract, DamagedEntriesLeaveNoFileBehind) {
  TempDir dir;
  // Listed, but in no bucket its name leads to: it cannot be opened.
  {
    const std::string archive = dir.Write("unopenable.qfs", test::ArchiveWithNames({{"Data/Upper.txt", "x"}}));
    std::string error;
    EXPECT_FALSE(ExtractQfsArchive(archive, dir / "out1", error));
    EXPECT_NE(error.find("\"Data/Upper.txt\" is corrupt"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir / "out1"));
  }
  // Compressed data that zlib refuses: the archive's fatal error, and the
  // file begun for it is gone.
  {
    std::string bytes;
    {
      std::string error;
      bytes = BuildQfsArchive({{"data/a.txt", test::Compressible(50000, 1), 0}}, QfsWriteOptions{true, false}, error);
    }
    const std::string archive = dir.Write("badzlib.qfs", bytes);
    uint32_t at = QfsArchive::Open(archive.c_str())->Entries()[0].second.offset;
    bytes[at] = 0;  // no zlib header
    dir.Write("badzlib.qfs", bytes);
    std::string error;
    const std::string fatal = test::FatalText([&] { ExtractQfsArchive(archive, dir / "out2", error); });
    EXPECT_NE(fatal.find("ZLib error"), std::string::npos) << fatal;
    EXPECT_FALSE(fs::exists(dir / "out2"));
  }
}

// An extract that fails at a later entry leaves nothing of the earlier ones,
// and what the folder held before stays as it was.
TEST(QfsExtract, AFailureLeavesTheFolderAsItWas) {
  const std::string tooLong = "data/" + std::string(300, 'n') + ".txt";  // over the system's 255
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    const char* before;  // a file the folder holds already, or null
    const char* says;
  } cases[] = {
      {"a file and a folder of one name", {{"data/a.txt", "a"}, {"data/b", "file"}, {"data/b/c.txt", "c"}}, nullptr,
       "data/b"},
      {"a name over the system's limit", {{"data/a.txt", "a"}, {tooLong, "long"}}, nullptr, "File name too long"},
      {"a file in the folder where a folder is due", {{"data/a.txt", "a"}, {"keep/x/y.txt", "y"}}, "keep/x",
       "keep/x is not a folder"},
      {"a folder in the folder where a file is due", {{"data/a.txt", "a"}, {"keep/x", "y"}}, "keep/x/old.txt",
       "a folder stands there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> entries = c.entries;
    const std::string archive = dir.Write("a.qfs", test::ArchiveWithNames(entries));
    std::vector<std::string> before;
    if (c.before) {
      dir.Write(std::string("out/") + c.before, "old");
      before = Tree(dir / "out");
    }
    std::string error;
    EXPECT_FALSE(ExtractQfsArchive(archive, dir / "out", error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_NE(error.find("nothing was extracted"), std::string::npos) << error;
    if (c.before) {
      EXPECT_EQ(Tree(dir / "out"), before);
      EXPECT_EQ(test::ReadWholeFile(dir / (std::string("out/") + c.before)), "old");
    } else {
      EXPECT_FALSE(fs::exists(dir / "out"));
    }
  }
}

// Into a folder that holds files already: the archive's files join them,
// replacing those of the same name, and the extract's own folder is gone.
TEST(QfsExtract, JoinsWhatTheFolderHolds) {
  TempDir dir;
  dir.Write("out/data/a.txt", "old a");
  dir.Write("out/data/mine.txt", "mine");
  const std::string archive = test::WriteArchive(dir, "good.qfs", {{"data/a.txt", "new a", 0}, {"data/sub/b.txt", "b", 0}});
  std::string error;
  ASSERT_TRUE(ExtractQfsArchive(archive, dir / "out", error)) << error;
  EXPECT_EQ(Tree(dir / "out"),
            (std::vector<std::string>{"data", "data/a.txt", "data/mine.txt", "data/sub", "data/sub/b.txt"}));
  EXPECT_EQ(test::ReadWholeFile(dir / "out/data/a.txt"), "new a");
}

TEST(QfsExtract, NamesArePrintedWithTheirControlBytesEscaped) {
  EXPECT_EQ(qfs::PrintableName("data/a.txt"), "data/a.txt");
  EXPECT_EQ(qfs::PrintableName("data/\\x1b[2J\x1b[2Jev\x7fil\n\xC3\xA9"),
            "data/\\\\x1b[2J\\x1b[2Jev\\x7fil\\x0a\\xc3\\xa9");
}

}  // namespace
}  // namespace vv
