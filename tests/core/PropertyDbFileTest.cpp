/*
 * Tests loading and writing the binary property database against a 72-byte image laid out by hand.
 * The image holds a 12-byte header, two 20-byte table records at bytes 12 and 32, the name "A" at
 * 52, and a property block at 54. The loader works on a global database: a load replaces the
 * current one, and a refused load leaves none. The later tests take the same bytes through a file
 * on disk and through a mounted archive.
 */
#include "core/PropertyDbFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FatalTrap.h"
#include "PropertyDbTestUtil.h"
#include "QfsTestSupport.h"
#include "TempDir.h"
#include "core/QfsManager.h"
#include "core/PropertyDb.h"

namespace vv {
namespace {

// A root without a name or properties, and its child "A" with the property
// X = int(7), laid out as the writer lays it out.
const std::vector<uint8_t> kTwoTables = {
    0x50, 0x44, 0x42, 0x1A, 0x00, 0x02, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // magic, version, count
    // root: class word, parent 0, child +1, sibling 0, 0 properties, no name, no block
    0, 0, 0, 0, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
    // A: parent -1, no child or sibling, 1 property, name at +20, block at +22
    0, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x14, 0, 0, 0, 0x16, 0, 0, 0,
    'A', 0,
    // X: name at +16, PROPTYPE_INT of 4 bytes, no mapped storage, 7
    0x10, 0, 0, 0, 0x06, 0x04, 0x00, 0x00, 0, 0, 0, 0, 0x07, 0x00, 0x00, 0x00,
    'X', 0,
};

class PropertyDbFileTest : public ::testing::Test {
 protected:
  // The database is global, so it is freed after each test to keep tables from reaching the next
  // one.
  void TearDown() override { FreePropertyDb(); }
};

TEST_F(PropertyDbFileTest, WriterAndLoaderAgreeWithHandMadeBytes) {
  EXPECT_EQ(test::CompileDb("A = { X = int(7) }"), kTwoTables);
  ASSERT_TRUE(LoadPropertyDbImage(kTwoTables));
  EXPECT_EQ(PropertyDbTableCount(), 2);
  EXPECT_STREQ(GetPropertyDb()->GetName(), "");
  // Table and property names are found regardless of case: the image stores "A" and "X".
  EXPECT_EQ(GetPropertyDb()->GetTable("a")->GetInt("x"), 7);
}

TEST_F(PropertyDbFileTest, LoadsARootAlone) {
  const std::vector<uint8_t> rootOnly = {0x50, 0x44, 0x42, 0x1A, 0x00, 0x02, 0, 0, 1, 0, 0, 0,
                                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(LoadPropertyDbImage(rootOnly));
  EXPECT_EQ(GetPropertyDb()->GetNumChildren(), 0);
  EXPECT_EQ(GetPropertyDb()->GetNumProperties(), 0);
}

TEST_F(PropertyDbFileTest, RefusesCorruptFilesWhole) {
  struct Patch {
    size_t at;
    uint8_t value;
  };
  struct Case {
    const char* what;
    std::vector<Patch> patches;
    size_t size;  // 0: the whole file
    const char* error;
  };
  // Patches use absolute byte positions in kTwoTables. Table 1 starts at 32, so 36 is its parent
  // link, 40 its sibling link, 44 its name offset and 48 its block offset. In the property at 54,
  // byte 58 is the type, 59 the size, 61 the flags, and 66 to 69 the value. For example, size 8 at
  // byte 59 makes the data end at 66 + 8 = 74, past the 72 bytes. A table count of 4 needs 12 + 4
  // * 20 = 92 bytes, while 3 would still fit exactly.
  const std::vector<Case> cases = {
      {"short header", {}, 11, "shorter than its header"},
      {"magic", {{0, 'Q'}}, 0, "not a property database"},
      {"version 0x201", {{4, 0x01}}, 0, "unsupported version"},
      {"no tables", {{8, 0}}, 0, "no root table"},
      {"more tables than bytes", {{8, 4}}, 0, "tables outside the file"},
      {"too many tables", {{9, 0x80}}, 0, "too many tables"},
      {"name past the end", {{44, 0xFF}}, 0, "table 1: name outside the file"},
      {"name without its NUL", {}, 71, "table 1 property 0: name outside the file"},
      {"block past the end", {{48, 0x40}}, 0, "table 1: property block outside the file"},
      {"property header cut", {}, 60, "table 1 property 0: header outside the file"},
      {"data past the end", {{59, 8}}, 0, "table 1 property 0: data outside the file"},
      {"unknown type", {{58, 14}}, 0, "table 1 property 0: unknown type 14"},
      {"mapping flags in the file", {{61, PROP_ARRAY_PTR}}, 0, "table 1 property 0: unknown flags 2"},
      {"partial element", {{58, PROPTYPE_VECTOR2}}, 0, "table 1 property 0: size is not a whole number of elements"},
      {"text without NUL", {{58, PROPTYPE_STRING}, {67, 1}, {68, 1}, {69, 1}}, 0, "table 1 property 0: text without its NUL"},
      {"wide text without NUL", {{58, PROPTYPE_WSTRING}, {68, 1}}, 0, "table 1 property 0: wide text without its NUL"},
      {"reference past the tables", {{58, PROPTYPE_TABLEREF}}, 0, "table 1 property 0: reference to a missing table"},
      {"negative reference", {{58, PROPTYPE_TABLEREF}, {66, 0xFF}, {67, 0xFF}}, 0, "table 1 property 0: reference to a missing table"},
      {"child link past the tables", {{18, 5}}, 0, "table 0: link outside the file"},
      {"parent link wrong", {{36, 0}, {37, 0}}, 0, "table 1: parent link does not match"},
      {"sibling loop", {{40, 0xFF}, {41, 0xFF}}, 0, "table 0: linked twice"},
      {"root with a parent", {{16, 1}}, 0, "the root table has a parent"},
      {"table outside the tree", {{18, 0}}, 0, "tables outside the tree"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = kTwoTables;
    // Patches are applied before the cut, so their positions refer to the full image.
    for (const Patch& p : c.patches) bytes[p.at] = p.value;
    if (c.size) bytes.resize(c.size);
    ASSERT_TRUE(LoadPropertyDbImage(kTwoTables));  // a database is current before each case
    std::string error;
    EXPECT_FALSE(LoadPropertyDbImage(bytes, &error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    // The database loaded just before must be gone too: a refused file does not leave the old
    // tables in use.
    EXPECT_EQ(GetPropertyDb(), nullptr) << c.what;
  }
}

TEST_F(PropertyDbFileTest, RefusesTreesDeeperThanTheWalkAllows) {
  // Builds one table inside another, depth levels below the root. Each children vector receives a
  // single element, so the pointer t is not invalidated by a later insertion. The writer accepts
  // both depths; the limit belongs to the loader.
  auto chain = [](int depth) {
    DbTable root;
    DbTable* t = &root;
    for (int i = 0; i < depth; ++i) {
      t->children.emplace_back().name = "T";
      t = &t->children.back();
    }
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(WritePropertyDb(root, &bytes, &error)) << error;
    return bytes;
  };
  EXPECT_TRUE(LoadPropertyDbImage(chain(kMaxPropertyDbDepth)));
  std::string error;
  EXPECT_FALSE(LoadPropertyDbImage(chain(kMaxPropertyDbDepth + 1), &error));
  EXPECT_EQ(error, "tables nested too deeply");
}

TEST_F(PropertyDbFileTest, LoadingAgainFreesTheFirstDatabaseAndItsRuntimeTables) {
  ASSERT_TRUE(LoadPropertyDbImage(kTwoTables));
  // Both figures are taken before the runtime table is added, so getting them again after the
  // second load shows that its block and its texts were given back.
  size_t heapFree = GetPropertyDbHeap().FreeBytes();
  size_t poolUsed = GetFixedStringPool().Used();
  float field = 3;
  // An entry with a null name ends the mapping; offset 0 is counted from the address passed to
  // AddMappedTable, here &field.
  const PropertyMapping mapping[] = {{"F", MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0), 0}, {nullptr, 0, 0}};
  GetPropertyDb()->AddMappedTable("A.Runtime", mapping, TABLE_RUNTIME, &field);
  EXPECT_LT(GetPropertyDbHeap().FreeBytes(), heapFree);

  ASSERT_TRUE(LoadPropertyDbImage(test::CompileDb("B = { Y = float(1) }")));
  EXPECT_EQ(GetPropertyDbHeap().FreeBytes(), heapFree);
  EXPECT_EQ(GetFixedStringPool().Used(), poolUsed);
  EXPECT_FALSE(GetPropertyDb()->HasTable("A"));
  EXPECT_FLOAT_EQ(GetPropertyDb()->GetTable("B")->GetFloat("Y"), 1);
  EXPECT_FLOAT_EQ(field, 3);  // mapped fields keep their values

  UnloadPropertyDatabase();
  EXPECT_EQ(GetPropertyDb(), nullptr);
  EXPECT_EQ(PropertyDbTableCount(), 0);
}

TEST_F(PropertyDbFileTest, LoadsTheFileFromDiskOrFailsWithTheMessage) {
  test::TempDir dir;
  std::string good(kTwoTables.begin(), kTwoTables.end());
  std::string path = dir.Write("data/Database/Velvane2.db", good);
  LoadBinaryDatabase(path.c_str());
  ASSERT_NE(GetPropertyDb(), nullptr);
  EXPECT_EQ(GetPropertyDb()->GetTable("A")->GetInt("X"), 7);

  std::string newer = good;
  newer[4] = 0x01;  // version 0x201
  std::string newerPath = dir.Write("newer.db", newer);
  // The fatal text names just the path; an unsupported version, a cut file and a missing one read
  // the same. The detailed reason comes from LoadPropertyDbImage.
  EXPECT_FATAL(LoadBinaryDatabase(newerPath.c_str()), "Failed to load binary database '" + newerPath + "'!");
  EXPECT_EQ(GetPropertyDb(), nullptr);

  // 40 bytes hold the header and the root, 12 + 20 = 32, but cut the second table record after 8
  // bytes.
  std::string cutPath = dir.Write("cut.db", good.substr(0, 40));
  EXPECT_FATAL(LoadBinaryDatabase(cutPath.c_str()), "Failed to load binary database '" + cutPath + "'!");
  std::string missing = dir / "missing.db";
  EXPECT_FATAL(LoadBinaryDatabase(missing.c_str()), "Failed to load binary database '" + missing + "'!");
}

TEST_F(PropertyDbFileTest, ReadsFromTheArchivesWhileTheyAreMounted) {
  test::TempDir dir;
  MountArchive(test::WriteArchive(dir, "game.qfs",
                                  {{kPropertyDbPath, std::string(kTwoTables.begin(), kTwoTables.end()), 0}},
                                  {true, true}).c_str());
  LoadBinaryDatabase(kPropertyDbPath);
  // This runs before the ASSERT, which returns from the test on failure and would otherwise skip
  // it, leaving the archive mounted for later tests.
  MountArchive(nullptr);
  ASSERT_NE(GetPropertyDb(), nullptr);
  EXPECT_EQ(GetPropertyDb()->GetTable("A")->GetInt("X"), 7);
}

}  // namespace
}  // namespace vv
